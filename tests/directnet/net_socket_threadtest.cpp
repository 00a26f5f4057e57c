// The socket wrappers: name resolution that never reads a zero-padded group as octal, a taken
// port that leaves nothing open, the bounded read, and a receive thread that anyone reaching the
// port cannot stop and that Close ends at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "direct_fixtures.h"
#include "directnet/net_socket.h"

namespace net_socket_threadtest {
namespace {

using direct_fixtures::Loopback;
using direct_fixtures::LoopbackSockets;
using direct_fixtures::OpenDescriptors;
using direct_fixtures::WaitUntil;

// A socket whose loop keeps what arrives and counts what it skips.
class RecordingSocket : public net::CUDPSocket2 {
 public:
  ~RecordingSocket() override { Close(); }
  int ReceiveLoop() override {
    net::CUDPReadData data;
    data.Init();
    while (true) {
      looping.store(true);
      const int code = data.Receive(*this);
      if (code == kInterrupted) return 0;
      std::lock_guard<std::mutex> lock(mutex);
      if (code == kReceived) {
        datagrams.emplace_back(data.buffer.begin(), data.buffer.begin() + data.length);
      } else {
        ++skipped[code];
      }
    }
  }
  size_t Received() {
    std::lock_guard<std::mutex> lock(mutex);
    return datagrams.size();
  }
  std::atomic<bool> looping{false};
  std::mutex mutex;
  std::vector<std::string> datagrams;
  int skipped[6] = {};
};

TEST(SocketWrappers, ResolveHostAddress) {
  struct Case {
    const char* name;
    const char* address;  // nullptr: refused with -65530
  };
  const Case cases[] = {{"192.168.001.010", "192.168.1.10"},
                        {"127.000.000.001", "127.0.0.1"},
                        {"localhost", "127.0.0.1"},
                        {"255.255.255.255", nullptr},
                        {"1.2.3", nullptr},
                        {"010.1.1", nullptr},
                        {"1.2.3.4.5", nullptr},
                        {"", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t a = 0xDEADBEEF;
    const int r = net::ResolveHostAddress(c.name, &a);
    if (c.address == nullptr) {
      EXPECT_EQ(r, -65530);
      EXPECT_EQ(a, 0xDEADBEEFu);
    } else {
      EXPECT_EQ(r, 0);
      in_addr in{a};
      EXPECT_STREQ(inet_ntoa(in), c.address);
    }
  }
}

TEST(SocketWrappers, ATakenPortFailsAndLeavesNothingOpen) {
  LoopbackSockets sockets;
  net::CUDPSocket first;
  ASSERT_EQ(net::UDPSocketCraete(first, 0, sockets), 0);
  const int before = OpenDescriptors();
  net::CUDPSocket second;
  EXPECT_EQ(net::UDPSocketCraete(second, first.LocalPort(), sockets), -65527);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(first.Close(), 1);
}

// A port announced before its socket is opened: the factory hands over the socket it bound.
TEST(SocketWrappers, AReservedPortIsHandedOver) {
  LoopbackSockets sockets;
  const uint16_t port = sockets.Reserve(SOCK_DGRAM);
  net::CUDPSocket s;
  ASSERT_EQ(net::UDPSocketCraete(s, port, sockets), 0);
  EXPECT_EQ(s.LocalPort(), port);
  EXPECT_EQ(sockets.OpenCount(), 1u);
  EXPECT_EQ(s.Close(), 1);
}

TEST(SocketWrappers, ReadIsBoundedByTheReceivedLength) {
  net::CUDPReadData data;
  const uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
  data.SetData(bytes, sizeof(bytes), Loopback(1));
  uint32_t v = 0;
  EXPECT_EQ(data.ReadU32(&v), 1);
  EXPECT_EQ(v, 0x04030201u);
  EXPECT_EQ(data.ReadU32(&v), 0);
  EXPECT_EQ(data.position, 4);
  uint8_t three[3];
  EXPECT_EQ(data.Read(three, 3), 1);
  EXPECT_EQ(data.Read(three, 1), 0);
}

TEST(SocketWrappers, CloseTwiceGivesZeroTheSecondTime) {
  LoopbackSockets sockets;
  RecordingSocket s;
  ASSERT_EQ(net::UDPSocketCraete(s, 0, sockets), 0);
  ASSERT_EQ(s.StartUDPRecvThread(), 0);
  EXPECT_EQ(s.Close(), 1);
  EXPECT_EQ(s.Close(), 0);
  net::CUDPSocket plain;
  EXPECT_EQ(plain.Close(), 0);
}

// A loop blocked in its receive ends when Close asks, however often it is restarted.
TEST(SocketWrappers, CloseEndsABlockedReceiveThreadAtOnce) {
  constexpr auto kGiveUp = std::chrono::seconds(120);
  LoopbackSockets sockets;
  std::vector<std::chrono::nanoseconds> times;
  for (int i = 0; i < 50; ++i) {
    RecordingSocket s;
    ASSERT_EQ(net::UDPSocketCraete(s, 0, sockets), 0);
    ASSERT_EQ(s.StartUDPRecvThread(), 0);
    // Timed from a loop that is waiting: a thread still starting up on a busy machine says
    // nothing about Close.
    ASSERT_TRUE(WaitUntil([&] { return s.looping.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Each Close returns: a receive blocked without a wake-up would hang it for ever, which only
    // the give-up ends, far beyond any wake-up; the watchdog then frees the loop with datagrams.
    std::mutex closeMutex;
    std::condition_variable closeCv;
    bool closed = false, hung = false;
    auto watchdog = std::async(std::launch::async, [&, port = s.LocalPort()] {
      std::unique_lock<std::mutex> lock(closeMutex);
      if (closeCv.wait_for(lock, kGiveUp, [&] { return closed; })) return;
      hung = true;
      const int sender = LoopbackSockets::Bind(SOCK_DGRAM, 0, "127.0.0.1");
      const sockaddr_in to = Loopback(port);
      do ::sendto(sender, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
      while (!closeCv.wait_for(lock, std::chrono::milliseconds(10), [&] { return closed; }));
      ::close(sender);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.Close(), 1);
    times.push_back(std::chrono::steady_clock::now() - start);
    {
      std::lock_guard<std::mutex> lock(closeMutex);
      closed = true;
    }
    closeCv.notify_all();
    watchdog.get();
    EXPECT_FALSE(hung) << "Close did not wake the blocked receive, round " << i;
  }
  // Woken, not waiting out a period of its own: the median stays under 100 ms, some thousand
  // times a wake-up's cost, even when a loaded machine delays a wake-up now and then.
  std::sort(times.begin(), times.end());
  EXPECT_LT(times[times.size() / 2], std::chrono::milliseconds(100));
  EXPECT_EQ(sockets.OpenCount(), 0u);
}

TEST(SocketWrappers, EmptyAndOversizedDatagramsAreSkippedNotAnEnd) {
  LoopbackSockets sockets;
  RecordingSocket s;
  ASSERT_EQ(net::UDPSocketCraete(s, 0, sockets), 0);
  ASSERT_EQ(s.StartUDPRecvThread(), 0);
  const int sender = LoopbackSockets::Bind(SOCK_DGRAM, 0, "127.0.0.1");
  const sockaddr_in to = Loopback(s.LocalPort());
  auto send = [&](const std::string& bytes) {
    ::sendto(sender, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  };
  send("");
  send(std::string(3000, 'x'));
  send("next");
  send(std::string(net::CUDPReadData::kBufferSize, 'f'));  // exactly the buffer: kept
  ASSERT_TRUE(WaitUntil([&] { return s.Received() == 2; }));
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    EXPECT_EQ(s.datagrams[0], "next");
    EXPECT_EQ(s.datagrams[1].size(), net::CUDPReadData::kBufferSize);
    EXPECT_EQ(s.skipped[net::CUDPSocket::kEmpty], 1);
    EXPECT_EQ(s.skipped[net::CUDPSocket::kOversized], 1);
  }
  ::close(sender);
  EXPECT_EQ(s.Close(), 1);
}

}  // namespace
}  // namespace net_socket_threadtest
