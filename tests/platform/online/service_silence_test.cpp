// The client's count of the lobby service's silence: only the time its I/O thread ran counts, a
// process that stood still asks the service at once on its return, and the service is lost after
// 15 s of silence while it ran. Driven with the time points the I/O thread would hand in: a turn
// every 50 ms, a stop as one long gap between two turns.
#include "platform/online/net/service_silence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace vt::online::net {
namespace {

using Clock = ServiceSilence::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kTurn(50);  // the I/O thread's longest wait between two turns
constexpr milliseconds kRoundTrip(20);
const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

// What the service does after the game's return.
enum class After {
  Nothing,     // not a word (gone, or too slow)
  Backlog,     // what it sent meanwhile is read at the return, before the turn
  PingAnswer,  // the ping sent at the return is answered, a round trip later, and nothing after
};

struct Return {
  Clock::time_point back;                 // the first turn after the stop
  bool askedAtReturn = false;             // a ping went out at that turn
  std::optional<Clock::time_point> lost;  // the turn at which the service was called lost
};

// Counts afresh at kStart; turns every 50 ms without an answer for `before`; the next turn comes
// `gap` later; then turns every 50 ms for 40 s, pinging whenever a ping is due, with the service
// doing `after`. Stops at the turn that calls the service lost.
Return Drive(Clock::duration before, Clock::duration gap, After after) {
  ServiceSilence s;
  s.restart(kStart);
  Clock::time_point t = kStart;
  while (t - kStart < before) {
    t += kTurn;
    s.turn(t);
    EXPECT_FALSE(s.lost());
    if (s.pingDue(t)) s.pinged(t);
  }
  Return run;
  run.back = t + gap;
  std::optional<Clock::time_point> answerAt;
  if (after == After::Backlog) answerAt = run.back;
  for (t = run.back; t - run.back <= seconds(40); t += kTurn) {
    if (answerAt && *answerAt <= t) {
      s.heard(*answerAt);
      answerAt.reset();
    }
    s.turn(t);
    if (s.lost()) {
      run.lost = t;
      break;
    }
    if (s.pingDue(t)) {
      if (t == run.back) {
        run.askedAtReturn = true;
        if (after == After::PingAnswer) answerAt = t + kRoundTrip;
      }
      s.pinged(t);
    }
  }
  return run;
}

// The stop of a game in a room: the silence it had before, the stop's length, what the service
// did on its return, and when the service is called lost, counted from the return. A bound is held
// from both sides: the turn that calls it lost is the first at or after the moment the running
// silence reaches 15 s.
TEST(ServiceSilence, AStopCountsForNothingAndTheServiceIsAskedAtOnceOnTheReturn) {
  struct Row {
    const char* name;
    Clock::duration before, gap;
    After after;
    bool askedAtReturn;
    Clock::duration lostAfterReturn;  // the running silence reaches 15 s this long after the return
  };
  const Row rows[] = {
      // The fault: 13 s stopped after 4 s of silence took the service for lost at the return,
      // whatever came after; the service had heard the game 17 s before, within its 20 s.
      {"a 13 s stop late in the ping period, nothing after", seconds(4), seconds(13), After::Nothing, true,
       seconds(11)},
      {"a 13 s stop late in the ping period, the ping answered", seconds(4), seconds(13), After::PingAnswer,
       true, seconds(15) + kRoundTrip},
      {"a 13 s stop late in the ping period, the backlog read first", seconds(4), seconds(13), After::Backlog,
       true, seconds(15)},
      {"a stop at the edge of the service's bound", milliseconds(4900), milliseconds(14900), After::Nothing,
       true, milliseconds(10100)},
      // Past the service's bound the service closes, which the connection reads; a service that
      // says nothing at all is lost after 15 s of running silence all the same.
      {"a 30 s stop, nothing after", seconds(2), seconds(30), After::Nothing, true, seconds(13)},
      // Where a late turn ends and a standstill begins, 10.5 s into the silence (the last ping
      // went 0.5 s before the gap: only a standstill asks at once).
      {"a late turn of 950 ms counts", milliseconds(10500), milliseconds(950), After::Nothing, false,
       milliseconds(4500 - 950)},
      {"a gap of 1 s is a standstill", milliseconds(10500), seconds(1), After::Nothing, true,
       milliseconds(4500)},
      {"a late turn that ends the 15 s calls the service lost on its return", milliseconds(14100),
       milliseconds(950), After::Nothing, false, milliseconds(0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Return run = Drive(row.before, row.gap, row.after);
    EXPECT_EQ(run.askedAtReturn, row.askedAtReturn);
    ASSERT_TRUE(run.lost.has_value());
    const Clock::time_point due = run.back + row.lostAfterReturn;
    EXPECT_GE(*run.lost, due);
    EXPECT_LT(*run.lost, due + kTurn);
  }
}

// A machine that starves the game again and again: the stops never add up to a lost service, and
// the service is asked after each of them.
TEST(ServiceSilence, RepeatedStandstillsCountOnlyTheRunningTimeBetweenThem) {
  ServiceSilence s;
  s.restart(kStart);
  Clock::time_point t = kStart;
  int asked = 0;
  for (int stop = 0; stop < 10; ++stop) {
    t += seconds(5);  // stood still
    s.turn(t);
    if (s.pingDue(t)) {
      ++asked;
      s.pinged(t);
    }
    for (int i = 0; i < 4; ++i) {  // 200 ms of running
      t += kTurn;
      s.turn(t);
      EXPECT_FALSE(s.pingDue(t));
    }
  }
  EXPECT_EQ(asked, 10);
  EXPECT_EQ(s.silence(), milliseconds(2000));
  EXPECT_FALSE(s.lost());
  // From here on nothing but running time: lost once it makes the rest of the 15 s.
  const Clock::time_point due = t + seconds(13);
  while (!s.lost()) {
    t += kTurn;
    s.turn(t);
  }
  EXPECT_GE(t, due);
  EXPECT_LT(t, due + kTurn);
}

// While the service answers, a ping goes out a period after the last one, not a turn earlier, and
// the service is never lost.
TEST(ServiceSilence, PingsGoAPeriodApartWhileTheServiceAnswers) {
  ServiceSilence s;
  s.restart(kStart);
  Clock::time_point lastPing = kStart;
  int pings = 0;
  for (Clock::time_point t = kStart + kTurn; t - kStart <= seconds(60); t += kTurn) {
    s.turn(t);
    ASSERT_FALSE(s.lost());
    if (s.pingDue(t)) {
      EXPECT_EQ(t - lastPing, seconds(5));
      lastPing = t;
      ++pings;
      s.pinged(t);
      s.heard(t + kRoundTrip);
    }
  }
  EXPECT_EQ(pings, 12);
}

}  // namespace
}  // namespace vt::online::net
