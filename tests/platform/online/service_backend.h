// The conformance suite's service backend: an in-thread lobby service on 127.0.0.1 with a port
// of its own (support/reserved_port.h) and a temporary database, and NetPlatform clients that log in to it. A
// frame drains every client's two queues, then waits out the rest of a paced 1/60 s, so rows that count
// frames count real time as they do in the game. A row's wait for an answer or an event waits for it, however
// late a loaded machine lets the service and the clients run.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lobbyd/admin_commands.h"
#include "lobbyd/service.h"
#include "platform/online/net/net_platform.h"
#include "platform/online/world.h"
#include "support/give_up.h"
#include "support/reserved_port.h"

namespace vt::online::test {

class ServiceBackend final : public World {
 public:
  // The service's settings: the game's own unless a test lowers them.
  explicit ServiceBackend(std::optional<lobbyd::LobbydConfig> config = std::nullopt)
      : config_(std::move(config)) {
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("vt-service-backend-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    std::filesystem::create_directories(dir_);
    if (port_.number() == 0) ADD_FAILURE() << "no port outside the system's ephemeral range is free";
    startService(port_.address());
    nextFrame_ = std::chrono::steady_clock::now();
  }
  ~ServiceBackend() override {
    for (auto& u : users_) u->shutdown();
    users_.clear();
    service_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string name() const override { return "service"; }

  Platform& addUser(const UserOptions& options) override {
    net::NetOptions o;
    o.port = port_.number();
    o.name = options.name;
    o.country = options.country;
    o.region = options.region;
    // A fixed seed per user of the world: the same user after a restart.
    o.seed.fill(0);
    o.seed[0] = static_cast<uint8_t>(users_.size() + 1);
    o.seed[1] = 0x5A;
    o.udpBlocked = udpBlocked_;
    // Voice comes from speak(), never from the machine's capture devices.
    o.scriptedMicrophone = true;
    users_.push_back(std::make_unique<net::NetPlatform>(std::move(o)));
    net::NetPlatform& p = *users_.back();
    waitFor([&] { return p.identity().loggedOn(); });
    return p;
  }

  void step() override {
    using std::chrono::steady_clock;
    constexpr auto kFrame = std::chrono::microseconds(16667);
    // Frames follow a fixed schedule, so that they count real time as the clients' bounds do: a
    // frame that ran late (a loaded machine) is made up by shorter ones. Time spent between
    // frames (a login, an admin call) is not frame time: the schedule starts afresh after it.
    const auto entry = steady_clock::now();
    if (entry - lastStepEnd_ > kFrame) nextFrame_ = entry;
    // Each scripted microphone hears this frame's share of its script, as a real one would.
    const size_t heard = (frames_ + 1) * kVoiceRate / 60 - frames_ * kVoiceRate / 60;
    ++frames_;
    for (auto& [user, script] : microphones_) {
      const size_t n = std::min(heard, script.size());
      if (n == 0) continue;
      const std::vector<int16_t> samples(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(n));
      script.erase(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(n));
      user->feedMicrophone(samples);
    }
    for (auto& u : users_) {
      if (beforeDrain) beforeDrain(*u);
      events_ += u->runCallbacks();
      events_ += u->runVerifierCallbacks();
    }
    nextFrame_ += kFrame;
    std::this_thread::sleep_until(nextFrame_);
    lastStepEnd_ = steady_clock::now();
  }

  // Waits for what the row waits for, whatever the frames it would take on a simulated backend:
  // gives up once no result or event reached any user for kQuiet, or at the last resort
  // (kLastResortTimes times that).
  bool runUntil(const std::function<bool()>& done, int) override {
    const std::chrono::microseconds start = now();
    std::chrono::microseconds movedAt = start;
    uint64_t seen = events_;
    while (!done()) {
      if (events_ != seen) {
        seen = events_;
        movedAt = now();
      }
      if (now() - movedAt > kQuiet || now() - start > vt::test::kLastResortTimes * kQuiet) return done();
      step();
    }
    return true;
  }
  // Far above what an answer takes on a loaded machine, and above the longest bound a call ends
  // at by itself (60 s): a wait for an answer that never comes ends with the call's own result.
  static constexpr std::chrono::seconds kQuiet{120};

  std::chrono::microseconds now() const override {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  // A client's I/O thread that wakes for a bound, and the test thread that drains what it queued,
  // each wait for a core on a loaded machine (a load of 30 on 8 cores, or two cores shared with
  // busy loops); a second covers both with room, and is a fraction of the shortest bound a row
  // checks (10 s), so a call that ended at another call's bound still fails its row.
  std::chrono::microseconds schedulingMargin() const override { return std::chrono::seconds(1); }

  void setServerTime(uint32_t t) override {
    service_->setServerTime(t);
    waitFor([&] {
      for (auto& u : users_)
        if (u->identity().loggedOn() && u->utils().serverTime() != t) return false;
      return true;
    });
  }
  // Admin operations return once the service's loop has run them: what a client asks next is
  // answered after them.
  void makeFriends(Platform& a, Platform& b) override {
    const UserId ia = a.identity().selfId(), ib = b.identity().selfId();
    service_->admin([&](lobbyd::AdminOps& ops) { ops.addFriends(ia, ib); });
  }
  // The cloud switch reaches a client with its login answer: the service's switch, then a new
  // login.
  void setCloud(Platform& u, bool on) override {
    auto& p = Net(u);
    const int logins = p.logins();
    const UserId id = p.identity().selfId();
    service_->admin([&](lobbyd::AdminOps& ops) { ops.setCloud(id, on); });
    service_->kick(p.identity().selfId());
    waitFor([&] { return p.logins() > logins && p.identity().loggedOn(); });
  }
  // Through the admin line, as an operator types it.
  BoardHandle addBoard(const std::string& name) override {
    BoardHandle board = 0;
    service_->admin([&](lobbyd::AdminOps& ops) {
      if (lobbyd::RunAdminLine(ops, "board add " + name) == "ok") board = ops.findBoard(name);
    });
    return board;
  }
  void setQuota(Platform& u, uint64_t bytes) override {
    const UserId id = u.identity().selfId();
    service_->admin([&](lobbyd::AdminOps& ops) { ops.setQuota(id, bytes); });
  }
  bool chooseInvitee(Platform& from, UserId to) override { return Net(from).chooseInvitee(to); }
  // The service can only withhold answers, so a failed call ends Timeout at its own bound: rows
  // ask for no other result here.
  void failNext(Platform& u, int calls, Result result) override {
    EXPECT_EQ(result, Result::Timeout) << "the service fails calls only by withholding the answer";
    withhold(u, calls, false);
  }
  void dropAnswers(Platform& u, int calls) override { withhold(u, calls, true); }
  // A crash of the user's game: its connection ends and it never comes back. Returns once the
  // service has seen it go, as a simulated world's does, so that what a row asks next of the
  // service (an invitation to the user, say) does not race the service's read of the close.
  void disconnect(Platform& u) override {
    const uint64_t open = service_->counters().connectionsOpen;
    Net(u).shutdown();
    EXPECT_TRUE(waitFor([&] { return service_->counters().connectionsOpen < open; }));
  }
  // Queued on the user's scripted microphone: each frame hears 1/60 s of it.
  void speak(Platform& u, std::span<const int16_t> samples) override {
    std::deque<int16_t>& script = microphones_[&Net(u)];
    script.insert(script.end(), samples.begin(), samples.end());
  }
  // A new service on the same file and port; the clients log on again by themselves. The port
  // stays the backend's while the service is down: it is outside the range port-0 binds get
  // theirs from, and no other test picks it, however many clients and services start meanwhile.
  // (Clients that learnt a new port would not log on as the game's do, on the address they were
  // given.)
  bool restartService(int downFrames) override {
    service_.reset();
    const bool loggedOff = waitFor([&] {
      for (auto& u : users_)
        if (u->identity().loggedOn()) return false;
      return true;
    });
    for (int i = 0; i < downFrames; ++i) std::this_thread::sleep_for(std::chrono::microseconds(16667));
    startService(port_.address());
    return loggedOff;
  }

  lobbyd::Service& service() { return *service_; }
  // The service's database file (benchmarks fill large boards through a store of their own).
  std::filesystem::path databasePath() const { return dir_ / "service.db"; }
  net::NetPlatform& user(size_t i) { return *users_[i]; }
  // Clients added from now on send no datagrams, as behind a firewall that blocks UDP.
  void blockUdp(bool blocked) { udpBlocked_ = blocked; }

  // Polls `done` until it holds; false after `bound`, by default a give-up limit far above what a
  // log-in or a service's answer takes on a loaded machine.
  template <class Done>
  static bool waitFor(Done done, std::chrono::milliseconds bound = std::chrono::milliseconds(60000)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  void withhold(Platform& u, int calls, bool act) {
    const UserId id = u.identity().selfId();
    ASSERT_TRUE(
        service_->admin([&](lobbyd::AdminOps& ops) { ASSERT_TRUE(ops.withholdAnswers(id, calls, act)); }));
  }
  static net::NetPlatform& Net(Platform& p) { return static_cast<net::NetPlatform&>(p); }
  void startService(const std::string& listen) {
    lobbyd::ServiceOptions o;
    o.listen = listen;
    o.db = (dir_ / "service.db").string();
    o.testMode = true;
    if (config_) o.config = *config_;
    service_ = std::make_unique<lobbyd::Service>(o);
    std::string error;
    if (!service_->start(&error)) ADD_FAILURE() << "the service did not start: " << error;
  }
  std::optional<lobbyd::LobbydConfig> config_;
  std::filesystem::path dir_;
  vt::test::ReservedPort port_;
  std::unique_ptr<lobbyd::Service> service_;
  bool udpBlocked_ = false;
  std::vector<std::unique_ptr<net::NetPlatform>> users_;
  std::chrono::steady_clock::time_point nextFrame_;
  std::chrono::steady_clock::time_point lastStepEnd_;
  uint64_t frames_ = 0;
  uint64_t events_ = 0;  // results and events drained, all users together
  std::map<net::NetPlatform*, std::deque<int16_t>> microphones_;
};

}  // namespace vt::online::test
