// The small step machines of the UDP channel's set-up, held by the connection sequence: the
// reachability test's probing and receiving sides, the host's ping test, and the three-step
// start barrier. Socket-free: each Step reads the last TCP code (and the probe flag or the
// samples) the peer object keeps and sends through the peer object's functions.
//
// Step results: 0 running, 1 done, 2 failed, -1 a send failed.
#pragma once

#include <cstdint>

#include "directnet/net_control_codec.h"
#include "directnet/net_ping.h"

namespace net {

// What the step machines send through the peer object; each returns 0 or -65525. Plain
// function pointers with a context.
struct UdpTestIo {
  void* context = nullptr;
  int (*sendCode)(void* context, int32_t code) = nullptr;   // a plain TCP code
  int (*sendProbe)(void* context) = nullptr;                // UDP type 4
  int (*sendPing)(void* context, int32_t index) = nullptr;  // UDP type 5 with the index
  int (*sendPingResult)(void* context, const PingResultMessage& result) = nullptr;  // TCP code 25
  int (*sendBarrierStep)(void* context, int32_t step) = nullptr;  // TCP code 28, queued as the own step too
  // The barrier's first step done: the peer object clears the input-ended flag, both key-list
  // counts and the last code.
  void (*onBarrierStarted)(void* context) = nullptr;
};

// CUDPTestSend: the side that probes. Waits for code 18, sends the probe and code 21, then code
// 20 is success, 19 sends 22 and waits for 18 again, 23 is failure.
class CUDPTestSend {
 public:
  void Reset() { state_ = 0; }
  int Step(int32_t lastCode, const UdpTestIo& io);
  int State() const { return state_; }

 private:
  int state_ = 0;
};

// CUDPTestRecv: the side that listens. Sends 18, waits for 21; a probe seen gives 20 (success);
// every 2,000 ms without one counts a try: the fifth sends 23 (failure), the others 19 and wait
// for 22 before 18 goes again.
class CUDPTestRecv {
 public:
  static constexpr uint64_t kTryNs = 2'000'000'000;
  static constexpr int kTries = 5;

  void Reset() {
    state_ = 0;
    tries_ = 0;
  }
  int Step(int32_t lastCode, bool probeSeen, uint64_t nowNs, const UdpTestIo& io);
  int Tries() const { return tries_; }

 private:
  int state_ = 0;
  int tries_ = 0;
  uint64_t tryStartNs_ = 0;
};

// CUDPPingTestSend, host only: ten pings 32 ms apart, then up to 1,000 ms for their replies; at
// least 8 samples give the result (code 25 with sum, half, margin, level and the samples), else
// the series repeats with the samples kept; after six series, or for a margin without a level,
// code 26 and failure.
class CUDPPingTestSend {
 public:
  static constexpr uint64_t kSpacingNs = 32'000'000;
  static constexpr uint64_t kReplyWaitNs = 1'000'000'000;
  static constexpr int kPings = 10;
  static constexpr int kMinSamples = 8;
  static constexpr int kRepeats = 5;

  void Reset();
  int Step(const PingSamples& samples, uint32_t rowSelector, uint64_t nowNs, const UdpTestIo& io);
  const PingTestResult& Result() const { return result_; }
  int Series() const { return series_ + 1; }

 private:
  int state_ = 0;
  int sent_ = 0;
  int series_ = 0;
  bool anySent_ = false;
  uint64_t lastPingNs_ = 0;
  PingTestResult result_;
};

// CNetVSStartGameAdjustManager: steps 1, 2 and 3 on both sides in order.
class CNetVSStartGameAdjustManager {
 public:
  void Reset() { state_ = 0; }
  int Step(StartBarrierQueues& queues, const UdpTestIo& io);
  int State() const { return state_; }

 private:
  int state_ = 0;
};

}  // namespace net
