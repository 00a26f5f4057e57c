// The intrusive lists of the online layer: nodes carry their own links and no list owns memory.
#pragma once

#include <cstdint>

class QZ_ListNode {
 public:
  virtual ~QZ_ListNode() = default;
  // Both null while the node is in no list.
  QZ_ListNode* next = nullptr;
  QZ_ListNode* prev = nullptr;
};

// A doubly linked list from head to tail.
class QZ_LooseList {
 public:
  virtual ~QZ_LooseList() = default;  // frees nothing: the nodes belong to whoever added them
  QZ_ListNode* Head() const { return head_; }
  QZ_ListNode* Tail() const { return tail_; }
  // Links an unlinked node in front of `before`, or at the tail when `before` is null.
  void InsertBefore(QZ_ListNode* node, QZ_ListNode* before);
  // Unlinks the node and clears its links: 1. A null node, or one that is neither the head nor
  // linked to a neighbour (it is in no list), gives 0 and leaves the list as it was.
  int Remove(QZ_ListNode* node);

 private:
  QZ_ListNode* head_ = nullptr;
  QZ_ListNode* tail_ = nullptr;
};

// A circle of nodes through their links, entered at the current node.
class QZ_LooseRingList {
 public:
  virtual ~QZ_LooseRingList() = default;  // frees nothing
  QZ_ListNode* Current() const { return current_; }
  uint32_t Count() const { return count_; }
  // Links an unlinked node in just before the current node (the last to come round).
  void PushBack(QZ_ListNode* node);
  // Takes the current node out and moves on to its next: null on an empty ring.
  QZ_ListNode* PopFront();

 private:
  QZ_ListNode* current_ = nullptr;
  uint32_t count_ = 0;
};
