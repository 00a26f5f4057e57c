// The intrusive lists of the online layer.
#include "online/qz_lists.h"

void QZ_LooseList::InsertBefore(QZ_ListNode* node, QZ_ListNode* before) {
  QZ_ListNode* after = before != nullptr ? before->prev : tail_;
  node->prev = after;
  node->next = before;
  if (after != nullptr) {
    after->next = node;
  } else {
    head_ = node;
  }
  if (before != nullptr) {
    before->prev = node;
  } else {
    tail_ = node;
  }
}

int QZ_LooseList::Remove(QZ_ListNode* node) {
  if (node == nullptr) return 0;
  // An unlinked node belongs to the list only as its one node: any other unlinked node is not in
  // it, and removing it changes nothing (emptying the list here would lose every node in it).
  if (node->next == nullptr && node->prev == nullptr) {
    if (node != head_) return 0;
    head_ = tail_ = nullptr;
    return 1;
  }
  if (node->next != nullptr) node->next->prev = node->prev;
  if (node->prev != nullptr) node->prev->next = node->next;
  if (node == head_) head_ = node->next;
  if (node == tail_) tail_ = node->prev;
  node->next = node->prev = nullptr;
  return 1;
}

void QZ_LooseRingList::PushBack(QZ_ListNode* node) {
  if (current_ == nullptr) {
    node->next = node->prev = node;
    current_ = node;
  } else {
    node->next = current_;
    node->prev = current_->prev;
    current_->prev->next = node;
    current_->prev = node;
  }
  ++count_;
}

QZ_ListNode* QZ_LooseRingList::PopFront() {
  if (current_ == nullptr || count_ == 0) return nullptr;
  QZ_ListNode* node = current_;
  if (count_ == 1) {
    current_ = nullptr;
  } else {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    current_ = node->next;
  }
  node->next = node->prev = nullptr;
  --count_;
  return node;
}
