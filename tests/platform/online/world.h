// The conformance suite's view of a world of users, whatever backend runs it. A frame drains
// every user's two queues, then lets the world move on.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/online/platform.h"
#include "platform/online/sim/sim_world.h"

namespace vt::online::test {

using sim::UserOptions;

class World {
 public:
  virtual ~World() = default;
  virtual std::string name() const = 0;
  virtual Platform& addUser(const UserOptions& options) = 0;
  // One frame.
  virtual void step() = 0;
  // Runs before a frame drains a user's queues: a harness whose users are game contexts makes the
  // user's context current, as the game's one context always is when its callbacks run. On a
  // backend with real I/O threads an event can arrive between the harness's own drain and the
  // frame's.
  std::function<void(Platform&)> beforeDrain;
  // Runs frames until done: what a row waits for (an answer, an event). A simulated backend runs
  // at most `maxFrames`, a bound the row holds it to. A real-time backend's frames are its wall
  // time, which a loaded machine stretches, and what it waits for comes when the service and
  // the clients get a core: it waits for the event, and gives up only once nothing has come for
  // a long while.
  virtual bool runUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames && !done(); ++i) step();
    return done();
  }
  void steps(int frames) {
    for (int i = 0; i < frames; ++i) step();
  }

  // The world's clock, on which the platforms measure their bounds: virtual time on a simulated
  // backend, the machine's monotonic clock on one that runs in real time.
  virtual std::chrono::microseconds now() const = 0;
  // How far past a bound, measured on now(), a real-time backend may be late for reasons that are
  // the machine's, not the platform's: on a loaded machine its threads wait for a core. Rows add
  // it to what they allow after a bound, never to what they ask before it.
  virtual std::chrono::microseconds schedulingMargin() const { return {}; }
  // Runs frames until done, or until the world's clock has moved on by `limit`.
  bool runFor(const std::function<bool()>& done, std::chrono::microseconds limit) {
    const std::chrono::microseconds start = now();
    while (!done()) {
      if (now() - start > limit) return done();
      step();
    }
    return true;
  }
  // Runs frames until the world's clock has moved on by more than `time`: a bound counted by the
  // service or a client on the same clock (a refill, a window of a minute) has then passed too,
  // however late the frames ran.
  void pass(std::chrono::microseconds time) {
    runFor([] { return false; }, time);
  }

  // Admin operations.
  virtual void setServerTime(uint32_t utcSeconds) = 0;
  virtual void makeFriends(Platform& a, Platform& b) = 0;
  virtual void setCloud(Platform& user, bool on) = 0;
  virtual void setQuota(Platform& user, uint64_t bytes) = 0;
  virtual bool chooseInvitee(Platform& from, UserId to) = 0;
  virtual void failNext(Platform& user, int calls, Result result) = 0;
  // The service acts on the user's next calls but their answers never arrive.
  virtual void dropAnswers(Platform& user, int calls) = 0;
  virtual void disconnect(Platform& user) = 0;
  // Queues 16 kHz samples on the user's scripted microphone.
  virtual void speak(Platform& user, std::span<const int16_t> samples) = 0;
  // The service goes down for `downFrames` frames and comes back with its store, without its
  // lobbies. True when every user was seen logged off by it: a client logs on again by itself as
  // soon as its back-off lets it, so after the call a real-time backend may already show it back.
  [[nodiscard]] virtual bool restartService(int downFrames) = 0;
  // A board beside the game's, for tests of paired and accumulating boards: its handle, 0 when
  // refused (a name of the game's boards).
  virtual BoardHandle addBoard(const std::string& name) = 0;
};

class SimBackend final : public World {
 public:
  explicit SimBackend(sim::WorldOptions options = {}) : world_(options) {}
  std::string name() const override { return "sim"; }
  Platform& addUser(const UserOptions& options) override {
    sim::SimPlatform& p = world_.addUser(options);
    users_.push_back(&p);
    return p;
  }
  void step() override {
    for (sim::SimPlatform* p : users_) {
      if (beforeDrain) beforeDrain(*p);
      p->runCallbacks();
      p->runVerifierCallbacks();
    }
    if (beforeWorldStep) beforeWorldStep();
    world_.step();
  }
  // Runs after the users' callbacks and before the world moves on (a harness settles the workers
  // its users' callbacks woke).
  std::function<void()> beforeWorldStep;
  std::chrono::microseconds now() const override { return std::chrono::microseconds(world_.nowUs()); }
  void setServerTime(uint32_t t) override { world_.setServerTime(t); }
  void makeFriends(Platform& a, Platform& b) override { world_.makeFriends(Sim(a), Sim(b)); }
  void setCloud(Platform& u, bool on) override { world_.setCloud(Sim(u), on); }
  void setQuota(Platform& u, uint64_t bytes) override { world_.setQuota(Sim(u), bytes); }
  bool chooseInvitee(Platform& from, UserId to) override { return world_.chooseInvitee(Sim(from), to); }
  void failNext(Platform& u, int calls, Result r) override { world_.failNext(Sim(u), calls, r); }
  void dropAnswers(Platform& u, int calls) override { world_.dropAnswers(Sim(u), calls); }
  void disconnect(Platform& u) override { world_.disconnect(Sim(u)); }
  void speak(Platform& u, std::span<const int16_t> samples) override { world_.speak(Sim(u), samples); }
  bool restartService(int downFrames) override {
    world_.restartService(downFrames);
    return std::none_of(users_.begin(), users_.end(),
                        [](sim::SimPlatform* u) { return u->identity().loggedOn(); });
  }
  BoardHandle addBoard(const std::string& name) override { return world_.addBoard(name); }

  sim::SimWorld& sim() { return world_; }

 private:
  static sim::SimPlatform& Sim(Platform& p) { return static_cast<sim::SimPlatform&>(p); }
  sim::SimWorld world_;
  std::vector<sim::SimPlatform*> users_;
};

using WorldFactory = std::function<std::unique_ptr<World>()>;

}  // namespace vt::online::test
