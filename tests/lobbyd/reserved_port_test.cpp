// The ports tests restart services on (support/reserved_port.h): outside the range the system
// gives port-0 binds from, held by one test process at a time, and the service's again after a
// restart.
#include "support/reserved_port.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "lobbyd/raw_client.h"

namespace vt::lobbyd {
namespace {

using testing::LocalOptions;
using testing::RawClient;
using testing::Running;
using testing::SeedOf;
using vt::test::ReservedPort;

// Another test process holds one while this one takes two: the three differ, and none is in the
// system's range. Each holder probes the same ports from the same end, so without the claim the
// later ones would take the first one's port, which nothing binds until its service starts.
TEST(ReservedPorts, LieOutsideTheSystemsRangeAndHaveOneHolderAtATime) {
  int first = 0, last = 0;
  FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fscanf(f, "%d %d", &first, &last), 2);
  std::fclose(f);
  int taken[2], release[2];
  ASSERT_EQ(::pipe(taken), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    ::close(taken[0]);
    ::close(release[1]);
    const ReservedPort port;
    const uint16_t number = port.number();
    char end = 0;
    const bool told = ::write(taken[1], &number, sizeof number) == sizeof number;
    // Held until the test lets go (or ends: the pipe then reads its end).
    (void)!::read(release[0], &end, 1);
    ::_exit(told ? 0 : 1);
  }
  ASSERT_GT(other, 0);
  ::close(taken[1]);
  ::close(release[0]);
  uint16_t others = 0;
  ASSERT_EQ(::read(taken[0], &others, sizeof others), static_cast<ssize_t>(sizeof others));
  const ReservedPort a, b;
  std::set<uint16_t> numbers;
  for (const uint16_t n : {others, a.number(), b.number()}) {
    SCOPED_TRACE(n);
    EXPECT_NE(n, 0);
    EXPECT_TRUE(n < first || n > last) << "inside " << first << "-" << last;
    numbers.insert(n);
  }
  EXPECT_EQ(numbers.size(), 3u);
  ::close(release[1]);
  int status = -1;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_EQ(status, 0);
  ::close(taken[0]);
}

// The reservation leaves the port itself to the service: it starts on it, and starts again on it
// once the first has stopped, and serves.
TEST(ReservedPorts, AServiceStartsAndStartsAgainOnOne) {
  const ReservedPort port;
  ASSERT_NE(port.number(), 0);
  ServiceOptions o = LocalOptions();
  o.listen = port.address();
  for (const char* start : {"the first start", "the start after a stop"}) {
    SCOPED_TRACE(start);
    Running service(o);
    ASSERT_EQ(service.port(), port.number());
    RawClient c(port.number());
    EXPECT_TRUE(c.login(SeedOf(1), "Alice"));
  }
}

}  // namespace
}  // namespace vt::lobbyd
