// The online layer's intrusive lists: unlinking from a loose list and taking from a ring.
#include "online/qz_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct NamedNode : QZ_ListNode {
  char name = '?';
};

// The names from head to tail, checked against the names from tail to head.
std::string ListNames(const QZ_LooseList& list) {
  std::string forward, backward;
  for (QZ_ListNode* n = list.Head(); n != nullptr; n = n->next) forward += static_cast<NamedNode*>(n)->name;
  for (QZ_ListNode* n = list.Tail(); n != nullptr; n = n->prev)
    backward.insert(0, 1, static_cast<NamedNode*>(n)->name);
  EXPECT_EQ(forward, backward);
  return forward;
}

TEST(QZLooseList, RemoveUnlinksOnlyNodesOfTheList) {
  struct Case {
    const char* names;  // the list, head first
    char remove;        // a name of the list, or '-' for a node of no list, '0' for null
    int result;
    const char* after;
  } cases[] = {
      {"abc", 'a', 1, "bc"}, {"abc", 'c', 1, "ab"},  {"abc", 'b', 1, "ac"},
      {"a", 'a', 1, ""},     {"abc", '-', 0, "abc"},  // a foreign node leaves the list whole
      {"a", '-', 0, "a"},    {"", '-', 0, ""},       {"abc", '0', 0, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.names << " remove " << c.remove);
    std::vector<NamedNode> nodes(4);
    QZ_LooseList list;
    for (int i = 0; c.names[i] != '\0'; ++i) {
      nodes[i].name = c.names[i];
      list.InsertBefore(&nodes[i], nullptr);
    }
    NamedNode& foreign = nodes[3];
    QZ_ListNode* target = c.remove == '0' ? nullptr : &foreign;
    for (int i = 0; c.names[i] != '\0'; ++i)
      if (c.names[i] == c.remove) target = &nodes[i];
    EXPECT_EQ(list.Remove(target), c.result);
    EXPECT_EQ(ListNames(list), c.after);
    if (target != nullptr) {
      EXPECT_EQ(target->next, nullptr);
      EXPECT_EQ(target->prev, nullptr);
    }
  }
}

TEST(QZLooseList, InsertBeforeKeepsBothDirections) {
  NamedNode a, b, c;
  a.name = 'a', b.name = 'b', c.name = 'c';
  QZ_LooseList list;
  list.InsertBefore(&b, nullptr);
  list.InsertBefore(&a, &b);  // new head
  list.InsertBefore(&c, nullptr);
  EXPECT_EQ(ListNames(list), "abc");
}

TEST(QZLooseRingList, PopFrontTakesTheCurrentNodeAndMovesOn) {
  struct Case {
    int nodes;
    const char* popped;  // in order, until the ring is empty
  } cases[] = {{0, ""}, {1, "a"}, {3, "abc"}};
  for (const auto& c : cases) {
    NamedNode nodes[3];
    QZ_LooseRingList ring;
    for (int i = 0; i < c.nodes; ++i) {
      nodes[i].name = static_cast<char>('a' + i);
      ring.PushBack(&nodes[i]);
    }
    std::string popped;
    while (QZ_ListNode* n = ring.PopFront()) {
      popped += static_cast<NamedNode*>(n)->name;
      EXPECT_EQ(n->next, nullptr);
      EXPECT_EQ(n->prev, nullptr);
      if (QZ_ListNode* current = ring.Current()) {
        // The ring stays closed round the nodes left.
        EXPECT_EQ(current->prev->next, current);
        EXPECT_EQ(current->next->prev, current);
        EXPECT_EQ(ring.Count() == 1, current->next == current);
      }
    }
    EXPECT_EQ(popped, c.popped);
    EXPECT_EQ(ring.Current(), nullptr);
    EXPECT_EQ(ring.Count(), 0u);
    EXPECT_EQ(ring.PopFront(), nullptr);
  }
}

TEST(QZLooseRingList, PopFrontOfThreeLinksTheNeighbours) {
  NamedNode a, b, c;
  QZ_LooseRingList ring;
  ring.PushBack(&a);
  ring.PushBack(&b);
  ring.PushBack(&c);
  EXPECT_EQ(ring.PopFront(), &a);
  EXPECT_EQ(ring.Current(), &b);
  EXPECT_EQ(ring.Count(), 2u);
  EXPECT_EQ(b.next, &c);
  EXPECT_EQ(c.next, &b);
  EXPECT_EQ(b.prev, &c);
  EXPECT_EQ(c.prev, &b);
}

}  // namespace
