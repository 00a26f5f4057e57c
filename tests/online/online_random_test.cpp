// The online random source: four generators per online context, drawn from the current one.
#include "online/online_random.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/online/online_context.h"

namespace {

using vt::online::OnlineContext;

std::unique_ptr<OnlineContext> MakeContext() {
  return std::make_unique<OnlineContext>(vt::online::CreatePlatform({}));
}

class OnlineRandom : public ::testing::Test {
 protected:
  void TearDown() override { vt::online::SetCurrentContext(nullptr); }
};

TEST_F(OnlineRandom, FreshGeneratorsGiveTheStandardSequence) {
  auto context = MakeContext();
  vt::online::SetCurrentContext(context.get());
  ASSERT_EQ(AllocateRandomGenerators(), 1);
  ASSERT_NE(GetMt19937(), nullptr);
  EXPECT_EQ(DrawRandom32(), 3499211612u);  // MT19937 seeded with 5489
  uint32_t v = 0;
  for (int i = 1; i < 10000; ++i) v = DrawRandom32();
  EXPECT_EQ(v, 4123659995u);  // its 10,000th output
  // Making them again starts over; the 31-bit draw is the same output shifted by one.
  ASSERT_EQ(AllocateRandomGenerators(), 1);
  EXPECT_EQ(DrawRandom31(), static_cast<int32_t>(3499211612u >> 1));
}

TEST_F(OnlineRandom, EachContextDrawsFromItsOwnGenerators) {
  auto a = MakeContext(), b = MakeContext();
  for (OnlineContext* c : {a.get(), b.get()}) {
    vt::online::SetCurrentContext(c);
    ASSERT_EQ(AllocateRandomGenerators(), 1);
  }
  // Draws on one context leave the other's sequence where it was.
  vt::online::SetCurrentContext(a.get());
  std::vector<uint32_t> fromA;
  for (int i = 0; i < 5; ++i) fromA.push_back(DrawRandom32());
  vt::online::SetCurrentContext(b.get());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(DrawRandom32(), fromA[static_cast<size_t>(i)]) << i;
  vt::online::SetCurrentContext(a.get());
  EXPECT_NE(DrawRandom32(), fromA[0]);
}

TEST_F(OnlineRandom, WithoutGeneratorsOrAContextADrawStaysDefined) {
  vt::online::SetCurrentContext(nullptr);
  EXPECT_EQ(AllocateRandomGenerators(), 0);
  EXPECT_EQ(GetMt19937(), nullptr);
  DrawRandom32();  // no context: drawn from a fixed generator, nothing read from a context
  auto context = MakeContext();
  vt::online::SetCurrentContext(context.get());
  EXPECT_EQ(GetMt19937(), nullptr);
  EXPECT_EQ(DrawRandom32(), 3499211612u);  // made on first draw
  EXPECT_NE(GetMt19937(), nullptr);
}

}  // namespace
