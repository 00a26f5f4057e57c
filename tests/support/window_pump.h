// The window thread's part in the keyboard tests on Xvfb: the window's events dispatched and the
// calls queued for the window thread run, while keys typed by xdotool travel through the X
// server. A wait gives up once nothing it waits on has moved for a long while (no event reached
// the window, neither the X server nor the xdotool run used processor time or had a thread
// runnable, and, where the wait is on the test's logic thread, no frame of it began), so a
// machine loaded to many times its cores only makes the waits longer.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <tuple>

#include "platform/window_events.h"
#include "support/give_up.h"
#include "support/spawned_process.h"
#include "support/xvfb.h"

namespace vt::test {

class WindowPump {
 public:
  // `x`: the test's X server. `frames`: a count the test's logic thread moves at each frame.
  WindowPump(const XServer& x, const std::atomic<int>& frames) : x_(x), frames_(frames) {}

  // Pumps until `done` holds; false once nothing moved for `quiet`. `onLogic`: the wait is on the
  // logic thread (its frames count as progress; a wait on an event from the X server does not
  // count them, the logic thread running on while no event comes).
  bool Until(const std::function<bool()>& done, bool onLogic = false,
             std::chrono::milliseconds quiet = std::chrono::seconds(30)) {
    auto progress = [&] {
      const auto none = std::pair<int64_t, int64_t>{};
      return std::make_tuple(events_, ProgressOf(x_.pid()), xdo_ > 0 ? ProgressOf(xdo_) : none,
                             onLogic ? frames_.load() : 0);
    };
    auto pumped = [&] {
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, 1)) {
        ++events_;
        vt::platform::DispatchWindowEvent(e);
        while (SDL_PollEvent(&e)) ++events_, vt::platform::DispatchWindowEvent(e);
      }
      vt::platform::RunWindowThreadCalls();
      return done();
    };
    return WaitWhileProgressing(pumped, progress, quiet, {}, std::chrono::milliseconds(0));
  }

  // Runs `xdotool args` (shell words) and pumps until it has ended; false when it could not start
  // or stood still for the quiet time (then it is killed). Its exit status is its own: a focus
  // request may be refused by a server without a window manager, and the test then waits for the
  // focus itself.
  bool Xdo(const std::string& args) {
    SpawnedProcess xdo("/bin/sh", {"-c", "exec xdotool " + args + " >/dev/null 2>&1"});
    if (!xdo.started()) return false;
    xdo_ = xdo.pid();
    const bool ended = Until([&] { return !xdo.running(); });
    xdo_ = -1;
    return ended;
  }

 private:
  const XServer& x_;
  const std::atomic<int>& frames_;
  pid_t xdo_ = -1;
  int64_t events_ = 0;
};

}  // namespace vt::test
