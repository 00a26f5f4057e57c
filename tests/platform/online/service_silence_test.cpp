// The client's count of the lobby service's silence: only the time its I/O thread ran counts, a
// process that stood still asks the service at once on its return, and the service is lost after
// 15 s of silence while it ran, or after 60 s of silence on the wall clock once asked, however
// often the process stood still; the waits for an answer move on by the stops, 60 s at most.
// Driven with the time points the I/O thread would hand in: a turn every 50 ms, a stop as one long
// gap between two turns.
#include "platform/online/net/service_silence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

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
// the service is asked after each of them. (The whole course, 45 s, stays within the wall clock's
// minute, which would call the silent service lost whatever the running time.)
TEST(ServiceSilence, RepeatedStandstillsCountOnlyTheRunningTimeBetweenThem) {
  ServiceSilence s;
  s.restart(kStart);
  Clock::time_point t = kStart;
  int asked = 0;
  for (int stop = 0; stop < 10; ++stop) {
    t += seconds(3);  // stood still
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

// A course of stops and answers: the game turns every 50 ms and, after `before` of running, stands
// still `stop` after every `run` of running (`stops` times, or for the whole course when -1). The
// service answers every ping a round trip later, until `silentFrom` after the start: pings sent
// from then on get no answer. An answer is read before the game's first turn at or after it.
struct Course {
  Clock::duration before, stop, run;
  int stops;
  Clock::duration silentFrom;
};
constexpr Clock::duration kAlwaysAnswers = std::chrono::hours(24);

// The I/O thread's turns along a course, from kStart.
class Turns {
 public:
  explicit Turns(const Course& course)
      : course_(course), nextStop_(kStart + course.before), left_(course.stops) {}
  // Moves on to the next turn: a turn later, or a stop later.
  void next() {
    before_ = now_;
    if (left_ != 0 && now_ + kTurn > nextStop_) {
      now_ += course_.stop;
      nextStop_ = now_ + course_.run;
      lastReturn_ = now_;
      if (left_ > 0) --left_;
    } else {
      now_ += kTurn;
    }
  }
  Clock::time_point now() const { return now_; }
  Clock::time_point before() const { return before_; }          // the turn before this one
  Clock::time_point lastReturn() const { return lastReturn_; }  // the first turn after the last stop

 private:
  const Course course_;
  Clock::time_point now_ = kStart, before_ = kStart, lastReturn_ = kStart, nextStop_;
  int left_;
};

struct Outcome {
  std::optional<Clock::time_point> lost;  // the turn that called the service lost
  bool byWallClock = false;               // and whether the wall clock did, not the running time
  Clock::time_point turnBefore;           // the turn before that one
  Clock::time_point lastAnswer;           // the last answer read (the count's start when none)
  Clock::time_point lastReturn;
};

// Runs `course` for `length` from kStart, pinging whenever a ping is due; stops at the turn that
// calls the service lost.
Outcome Follow(const Course& course, Clock::duration length) {
  ServiceSilence s;
  s.restart(kStart);
  Outcome out;
  out.lastAnswer = kStart;
  std::vector<Clock::time_point> answers;  // when each answer comes, in order
  Turns turns(course);
  while (turns.now() - kStart < length) {
    turns.next();
    const Clock::time_point t = turns.now();
    out.turnBefore = turns.before();
    out.lastReturn = turns.lastReturn();
    while (!answers.empty() && answers.front() <= t) {
      s.heard(t);
      out.lastAnswer = t;
      answers.erase(answers.begin());
    }
    s.turn(t);
    if (s.lost()) {
      out.lost = t;
      out.byWallClock = s.lostInWallTime() && !s.lostInRunningTime();
      return out;
    }
    if (s.pingDue(t)) {
      s.pinged(t);
      if (t - kStart < course.silentFrom) answers.push_back(t + kRoundTrip);
    }
  }
  return out;
}

// The wall clock's bound beside the standstill rule, from both sides: where the service is lost,
// the turn that calls it so is the first at or after the bound (60 s after the last answer, or a
// ping period after the first ping since then, whichever is later), by the wall clock; an answered
// ping starts the 60 s again; a service that answers is never lost, however the game stands still.
TEST(ServiceSilence, AServiceSilentForAMinuteOfWallTimeIsLostHoweverOftenTheGameStoodStill) {
  enum class Lost { Never, AMinuteAfterTheLastAnswer, APingPeriodAfterTheReturn, AtTheReturn };
  struct Row {
    const char* name;
    Course course;
    Lost lost;
  };
  const Row rows[] = {
      // The games, each stopped and let go again and again while the service stood
      // stopped: too little running time to make 15 s of silence within minutes.
      {"stopped 1.2 s in every 1.3 s, the service silent",
       {seconds(2), milliseconds(1200), milliseconds(100), -1, seconds(0)},
       Lost::AMinuteAfterTheLastAnswer},
      {"stopped 1.2 s after every turn, the service silent",
       {seconds(2), milliseconds(1200), milliseconds(0), -1, seconds(0)},
       Lost::AMinuteAfterTheLastAnswer},
      {"stopped 1.5 s in every 1.75 s, the service silent from 20 s on",
       {seconds(2), milliseconds(1500), milliseconds(250), -1, seconds(20)},
       Lost::AMinuteAfterTheLastAnswer},
      {"starved 5 s after every 200 ms, the service silent from the start",
       {milliseconds(0), seconds(5), milliseconds(200), -1, seconds(0)},
       Lost::AMinuteAfterTheLastAnswer},
      // The service answers the ping of each return: its answer starts the minute again.
      {"stopped 1.2 s in every 1.3 s, the service answering",
       {seconds(2), milliseconds(1200), milliseconds(100), -1, kAlwaysAnswers},
       Lost::Never},
      // Each answer comes while the game stands still again, and is read at its next return.
      {"stopped 1.2 s after every turn, the service answering",
       {seconds(2), milliseconds(1200), milliseconds(0), -1, kAlwaysAnswers},
       Lost::Never},
      {"starved 3 s after every 10 s, the service answering",
       {seconds(1), seconds(3), seconds(10), -1, kAlwaysAnswers},
       Lost::Never},
      {"starved 5 s after every 50 ms, the service answering",
       {seconds(1), seconds(5), milliseconds(50), -1, kAlwaysAnswers},
       Lost::Never},
      {"stopped 13 s once, the service answering",
       {seconds(4), seconds(13), seconds(1), 1, kAlwaysAnswers},
       Lost::Never},
      // A stop past the minute. Asked only at the return, the service gets a ping period to answer;
      // asked before the stop and silent through it, it is lost at the return.
      {"stopped 70 s right after an answer, the service silent from then",
       {milliseconds(5100), seconds(70), seconds(100), 1, milliseconds(5100)},
       Lost::APingPeriodAfterTheReturn},
      {"stopped 70 s with a ping unanswered, the service silent",
       {milliseconds(5500), seconds(70), seconds(100), 1, seconds(0)},
       Lost::AtTheReturn},
  };
  constexpr Clock::duration kLength = seconds(300);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome out = Follow(row.course, kLength);
    if (row.lost == Lost::Never) {
      EXPECT_FALSE(out.lost.has_value())
          << "lost " << std::chrono::duration<double>(*out.lost - kStart).count() << " s into the course";
      continue;
    }
    if (!out.lost) {
      ADD_FAILURE() << "never lost";
      continue;
    }
    EXPECT_TRUE(out.byWallClock);
    Clock::time_point due = out.lastReturn;
    if (row.lost == Lost::AMinuteAfterTheLastAnswer) due = out.lastAnswer + seconds(60);
    if (row.lost == Lost::APingPeriodAfterTheReturn) due = out.lastReturn + seconds(5);
    EXPECT_GE(*out.lost, due);
    EXPECT_LT(out.turnBefore, due);
  }
}

// A wait for the service's answer moves on by each stop of the I/O thread, but by 60 s at most:
// a 10 s bound ends at the first turn at or after its start + 10 s + the stops' time, or + 60 s
// once the stops add up to more, however the game goes on standing still.
TEST(ServiceSilence, AWaitForAnAnswerMovesOnByTheStopsForAMinuteAtMost) {
  struct Row {
    const char* name;
    Course course;  // its service's answers play no part
    Clock::duration endsAfter;
  };
  const Row rows[] = {
      {"no stop", {seconds(100), {}, {}, 0, {}}, seconds(10)},
      {"stopped 13 s once", {seconds(4), seconds(13), seconds(100), 1, {}}, seconds(23)},
      {"stopped 1.2 s in every 1.3 s",
       {seconds(2), milliseconds(1200), milliseconds(100), -1, {}},
       seconds(70)},
      {"stopped 70 s once", {seconds(1), seconds(70), seconds(100), 1, {}}, seconds(70)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ServiceSilence s;
    s.restart(kStart);
    AnswerBound bound = AnswerBound::From(kStart, seconds(10));
    Turns turns(row.course);
    while (bound.at() > turns.now() && turns.now() - kStart < seconds(300)) {
      turns.next();
      bound.moveOn(s.turn(turns.now()));
    }
    const Clock::time_point due = kStart + row.endsAfter;
    EXPECT_GE(turns.now(), due);
    EXPECT_LT(turns.before(), due);
  }
}

}  // namespace
}  // namespace vt::online::net
