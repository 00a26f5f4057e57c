// The direct close handlers (see direct_close.h).
#include "directnet/direct_close.h"

#include "directnet/direct_net_set.h"

namespace net {

// A nonzero send result leaves state unchanged, so Step keeps doing nothing.
bool DirectSessionClose::RequestClose() {
  if (peer_.SendDisconnect() != 0) return false;
  state = 1;
  return true;
}

// MarkClosed comes before OnClosed, and only once PollClose reports 1.
void DirectSessionClose::Step() {
  if (state != 1) return;
  if (PollClose() != 1) return;
  MarkClosed();
  OnClosed();
}

int DirectSessionClose::PollClose() {
  // A gate that is not waiting counts as done at once, without closing the connection.
  if (peer_.BarrierGate() != kGateWaiting) return 1;
  const int32_t word = peer_.ConnectionWord();
  const bool ended = word == kConnectionPeerEnded || word == kConnectionBusy || word == kConnectionFatal;
  // No disconnect code, no ended link word and no lost peer: keep waiting.
  if (peer_.LastCode() != kCodeDisconnect && !ended && peer_.LostPeerFlag() != 1) return 0;
  peer_.CloseConnection();
  peer_.SetBarrierGate(kGateDone);
  return 1;
}

bool DirectSessionCloseEx::RequestClose() {
  // The timer starts before the send, so the limit runs from the request.
  timer_.Start(clock_);
  return DirectSessionClose::RequestClose();
}

int DirectSessionCloseEx::PollClose() {
  // Unsigned wrapping subtraction keeps this right across the millisecond wrap; at the limit it
  // reports done without closing the connection or setting the gate.
  if (timer_.Elapsed(clock_) >= kLimitMs) return 1;
  return DirectSessionClose::PollClose();
}

DirectSessionClose& DefaultDirectSessionClose() {
  static DirectSessionClose close(DefaultDirectNetSet().Peer());
  return close;
}

DirectSessionCloseEx& DefaultDirectSessionCloseEx() {
  static DirectSessionCloseEx close(DefaultDirectNetSet().Peer(), *DefaultDirectNetSet().Config().clock);
  return close;
}

}  // namespace net
