// The client's half of the lobby service's keep-alive: when to ping, and when the service counts
// as lost, judged on the time the game's I/O thread ran and bounded in wall time; and the bounds of
// the waits for the service's answers, which standstills move on as far as that wall bound.
#pragma once

#include <algorithm>
#include <chrono>

namespace vt::online::net {

namespace timing {
// The service closes a connection it has not heard from for 20 s. The client pings every 5 s and
// calls the service lost after 15 s without an answer: a game whose pings go out is never closed
// at the service's end while it takes the service for alive.
constexpr auto kPingEvery = std::chrono::seconds(5);
constexpr auto kPongLost = std::chrono::seconds(15);
// The I/O thread turns every 50 ms at the latest: a gap this long between two of its turns is time
// the process stood still (stopped, or starved by the machine).
constexpr auto kStandstill = std::chrono::seconds(1);
// What no standstill moves: a service that answered nothing for this long on the wall clock, though
// asked, is lost however little of that time the game ran (a game stopped and let go by turns,
// or starved again and again, would otherwise wait on a stopped service for ever). A wait for an
// answer moves on by the standstills no further than this either. An honest stop is far shorter:
// one this long is past the service's own bound, which closes the connection.
constexpr auto kWallBound = std::chrono::seconds(60);
}  // namespace timing

// The service's silence counted over the time the I/O thread ran, from the time points of its
// turns. A process that stood still heard nothing meanwhile, however alive the service was: the
// gap counts for nothing, and a ping goes out at once, so that on its return the game reads what
// the service sent or asks it before it calls it lost. A game that stood still for less than the
// service's bound less a ping period (15 s) is still logged on at the service and stays so; a
// longer stop ends at the service, which closes the connection, and the client reads that close.
// Beside that count, the wall clock: the service is also lost at a turn when it has answered
// nothing for kWallBound since its last answer (or the count's start) and the first ping sent
// since then has waited a ping period or more. What the service sent while the game stood still
// is read before the turn that judges it, so a service that answers is heard, and one asked only at
// the return from a long stop gets a ping period to answer.
class ServiceSilence {
 public:
  using Clock = std::chrono::steady_clock;

  // Counts afresh from `now` (a connection attempt's end, a login answered), which is also a
  // turn: the waits of a connection attempt are no standstill.
  void restart(Clock::time_point now);
  // A turn of the I/O thread at `now`: the running time since the last turn counts, unless the gap
  // is a standstill. Returns the gap when it is one (its other bounds move on by it), else zero.
  Clock::duration turn(Clock::time_point now);
  // The service answered at `now` (read on the I/O thread, before that thread's next turn).
  void heard(Clock::time_point now);
  // Whether a ping is due at `now`: a period after the last one, or at once after a standstill.
  bool pingDue(Clock::time_point now) const;
  void pinged(Clock::time_point now);
  // As of the last turn: the silence over the time the thread ran, the silence on the wall clock,
  // and how long the first ping since the last answer has waited (zero when none is waiting).
  Clock::duration silence() const { return silent_; }
  Clock::duration wallSilence() const { return wallSilent_; }
  Clock::duration askedFor() const { return askedFor_; }
  // Whether the service is lost, by its silence over the running time or on the wall clock.
  bool lost() const { return lostInRunningTime() || lostInWallTime(); }
  bool lostInRunningTime() const { return silent_ >= timing::kPongLost; }
  bool lostInWallTime() const { return wallSilent_ >= timing::kWallBound && askedFor_ >= timing::kPingEvery; }

 private:
  Clock::time_point lastTurn_{};
  Clock::time_point heardAt_{};
  Clock::time_point pingedAt_{};
  Clock::time_point askedAt_{};  // the first ping since the last answer, when asked_
  bool asked_ = false;
  Clock::duration silent_{};
  Clock::duration wallSilent_{};
  Clock::duration askedFor_{};
  bool pingNow_ = false;
};

// Where a wait for the service's answer ends (a request's, the login's, a ticket verdict's),
// counted as the silence is: each standstill of the I/O thread moves it on, since the answer may
// be read at the return, but by no more than kWallBound in all, so that a process that stands
// still again and again still stops waiting by its start + its own bound + kWallBound.
struct AnswerBound {
  using Clock = std::chrono::steady_clock;
  Clock::time_point begun{};
  Clock::duration bound{};
  Clock::duration moved{};  // by standstills, kWallBound at most

  static AnswerBound From(Clock::time_point begun, Clock::duration bound) { return {begun, bound, {}}; }
  // The wait ends at the first turn at or after this.
  Clock::time_point at() const { return begun + bound + moved; }
  void moveOn(Clock::duration stood) { moved = std::min<Clock::duration>(moved + stood, timing::kWallBound); }
};

}  // namespace vt::online::net
