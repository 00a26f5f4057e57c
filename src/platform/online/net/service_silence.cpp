// The client's count of the lobby service's silence over the time its I/O thread ran, and on the
// wall clock.
#include "platform/online/net/service_silence.h"

#include <algorithm>

namespace vt::online::net {

void ServiceSilence::restart(Clock::time_point now) {
  lastTurn_ = heardAt_ = pingedAt_ = now;
  silent_ = wallSilent_ = askedFor_ = Clock::duration::zero();
  asked_ = false;
  pingNow_ = false;
}

ServiceSilence::Clock::duration ServiceSilence::turn(Clock::time_point now) {
  const Clock::duration gap = now - lastTurn_;
  const Clock::time_point from = std::max(lastTurn_, heardAt_);
  lastTurn_ = now;
  // The wall clock's count goes on through any standstill.
  wallSilent_ = now - heardAt_;
  askedFor_ = asked_ ? now - askedAt_ : Clock::duration::zero();
  if (gap >= timing::kStandstill) {
    // Where in the gap the thread stood is unknown: none of it counts, and the service is asked
    // at once rather than judged on what it could not be heard saying.
    pingNow_ = true;
    return gap;
  }
  if (now > from) silent_ += now - from;
  return Clock::duration::zero();
}

void ServiceSilence::heard(Clock::time_point now) {
  heardAt_ = now;
  silent_ = Clock::duration::zero();
  asked_ = false;
}

bool ServiceSilence::pingDue(Clock::time_point now) const {
  return pingNow_ || now - pingedAt_ >= timing::kPingEvery;
}

void ServiceSilence::pinged(Clock::time_point now) {
  pingedAt_ = now;
  pingNow_ = false;
  if (!asked_) askedAt_ = now;
  asked_ = true;
}

}  // namespace vt::online::net
