// Game processes and their surroundings for end-to-end tests of the online layer: a game folder
// of its own per process, the headless game in its own process group, test profiles, ports on
// 127.0.0.1, and the lines of a report.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/online/net/profile.h"
#include "support/spawned_process.h"

namespace vt::online::game_processes {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline fs::path MakeGameFolder(const char* name = "game") {
  fs::path dir = fs::current_path() / name;
  fs::copy(VT_SAMPLE_DIR, dir, fs::copy_options::recursive);
  fs::remove(dir / "Vantorel.lock");
  fs::remove_all(dir / "System");
  return dir;
}

// The game, headless, in a process group of its own.
class Game : public vt::test::SpawnedProcess {
 public:
  explicit Game(const std::vector<std::string>& args)
      : SpawnedProcess(std::string(VT_BINARY_DIR) + "/vantorel", args,
                       {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"}) {}
};

template <class Done>
inline bool WaitFor(Done done, std::chrono::seconds bound) {
  const auto until = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A profile with a fixed key, written as the game writes profiles.
inline std::string WriteTestProfile(const char* name, const char* file = "online-profile.txt") {
  Profile p;
  p.name = name;
  for (size_t i = 0; i < p.secret.size(); ++i) p.secret[i] = static_cast<uint8_t>(0x40 + i);
  p.hasSecret = true;
  p.country = "JP";
  p.secret[0] = static_cast<uint8_t>(name[0]);  // one key per player
  const std::string path = (fs::current_path() / "profile" / file).string();
  EXPECT_TRUE(SaveProfile(path, p));
  return path;
}

// A port of 127.0.0.1 nobody listens on at the moment of asking.
inline uint16_t FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  uint16_t port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

inline bool Accepts(uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

inline std::vector<std::string> LinesWith(const std::string& text, const std::string& what) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.find(what) != std::string::npos) out.push_back(line);
    at = end + 1;
  }
  return out;
}

}  // namespace vt::online::game_processes
