// The reachability test, the ping test and the start barrier as step machines.
#include "directnet/net_udp_tests.h"

namespace net {

// Step machines for the UDP channel's set-up, each advanced by one Step call per frame. Each Step
// reads the last TCP code and either waits, moves to its next state or sends through UdpTestIo.
// The probing and listening sides answer each other's codes. The ping test sends pings and then
// reads the samples the peer object collects. The start barrier pops matching step numbers from
// both queues.
int CUDPTestSend::Step(int32_t lastCode, const UdpTestIo& io) {
  switch (state_) {
    case 0:
      if (lastCode == kCodeUdpTestStart) state_ = 1;
      return 0;
    case 1:
      // The probe and code 21 go in the same step; if either send fails, -1 is returned and the
      // state stays 1.
      if (io.sendProbe(io.context) != 0 || io.sendCode(io.context, kCodeUdpTestProbeSent) != 0) return -1;
      state_ = 2;
      return 0;
    case 2:
      if (lastCode == kCodeUdpTestReceived) return 1;
      if (lastCode == kCodeUdpTestFailed) return 2;
      if (lastCode == kCodeUdpTestNotYet) {
        if (io.sendCode(io.context, kCodeUdpTestAgain) != 0) return -1;
        // Back to waiting for code 18, which the listening side sends after it receives 22.
        state_ = 0;
      }
      return 0;
    default:
      return 0;
  }
}

int CUDPTestRecv::Step(int32_t lastCode, bool probeSeen, uint64_t nowNs, const UdpTestIo& io) {
  switch (state_) {
    case 0:
      tries_ = 0;
      if (io.sendCode(io.context, kCodeUdpTestStart) != 0) return -1;
      state_ = 1;
      return 0;
    case 1:
      if (lastCode == kCodeUdpTestProbeSent) {
        tryStartNs_ = nowNs;
        state_ = 2;
      }
      return 0;
    case 2:
      if (probeSeen) return io.sendCode(io.context, kCodeUdpTestReceived) != 0 ? -1 : 1;
      // tryStartNs_ is set when code 21 arrives, so each try measures 2 s from that point. tries_
      // runs 1 to 5, and the fifth timeout sends 23 instead of 19.
      if (nowNs - tryStartNs_ < kTryNs) return 0;
      if (++tries_ >= kTries) return io.sendCode(io.context, kCodeUdpTestFailed) != 0 ? -1 : 2;
      if (io.sendCode(io.context, kCodeUdpTestNotYet) != 0) return -1;
      state_ = 3;
      return 0;
    case 3:
      if (lastCode == kCodeUdpTestAgain) {
        if (io.sendCode(io.context, kCodeUdpTestStart) != 0) return -1;
        state_ = 1;
      }
      return 0;
    default:
      return 0;
  }
}

void CUDPPingTestSend::Reset() {
  state_ = 0;
  sent_ = 0;
  series_ = 0;
  anySent_ = false;
  lastPingNs_ = 0;
  result_ = {};
}

int CUDPPingTestSend::Step(const PingSamples& samples, uint32_t rowSelector, uint64_t nowNs,
                           const UdpTestIo& io) {
  switch (state_) {
    case 0:
      // The first ping of a reset goes at once; later ones need strictly more than 32 ms since the
      // last ping, including the first ping of a repeated series.
      if (anySent_ && nowNs - lastPingNs_ <= kSpacingNs) return 0;
      if (io.sendPing(io.context, sent_ + 1) != 0) return -1;
      anySent_ = true;
      lastPingNs_ = nowNs;
      // Each series sends indexes 1 to 10 again, and PingSamples keeps only the first sample per
      // index, so samples gather across series.
      if (++sent_ == kPings) state_ = 1;
      return 0;
    case 1:
      // Waiting ends with all ten samples present or 1 s after the last ping.
      if (samples.Present() == kPings || nowNs - lastPingNs_ >= kReplyWaitNs) state_ = 2;
      return 0;
    case 2:
      if (samples.Present() >= kMinSamples) {
        state_ = 3;
        return 0;
      }
      // series_ counts repeats from 0, so failure comes only after the sixth series ends with
      // fewer than 8 samples.
      if (series_ >= kRepeats) return io.sendCode(io.context, kCodePingFailed) != 0 ? -1 : 2;
      sent_ = 0;
      ++series_;
      state_ = 0;
      return 0;
    case 3: {
      result_ = ComputePingResult(samples.Samples(), rowSelector);
      if (!result_.ok) return io.sendCode(io.context, kCodePingFailed) != 0 ? -1 : 2;
      PingResultMessage m{result_.sum, result_.half, result_.margin, result_.level, samples.Samples()};
      return io.sendPingResult(io.context, m) != 0 ? -1 : 1;
    }
    default:
      return 0;
  }
}

int CNetVSStartGameAdjustManager::Step(StartBarrierQueues& queues, const UdpTestIo& io) {
  switch (state_) {
    case 0:
      if (io.sendBarrierStep(io.context, 1) != 0) return -1;
      state_ = 1;
      return 0;
    case 1:
    case 2:
    case 3: {
      // A step is popped from both queues before the next is sent; step 3 completing returns 1
      // without sending a step 4.
      if (!queues.BothHeadsAre(state_)) return 0;
      queues.PopBoth();
      if (state_ == 3) {
        state_ = 4;
        return 1;
      }
      // The callback runs only once both sides have finished step 1, and before step 2 is sent.
      if (state_ == 1 && io.onBarrierStarted) io.onBarrierStarted(io.context);
      ++state_;
      return io.sendBarrierStep(io.context, state_) != 0 ? -1 : 0;
    }
    default:
      return 1;
  }
}

}  // namespace net
