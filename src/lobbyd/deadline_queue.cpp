// DeadlineQueue: a binary heap with each key's place kept beside it, so a deadline moves or goes
// in O(log n) without searching.
#include "lobbyd/deadline_queue.h"

namespace vt::lobbyd {

void DeadlineQueue::place(size_t i, Entry e) {
  index_[e.key] = i;
  heap_[i] = e;
}

void DeadlineQueue::up(size_t i) {
  const Entry e = heap_[i];
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (!Before(e, heap_[parent])) break;
    place(i, heap_[parent]);
    i = parent;
  }
  place(i, e);
}

void DeadlineQueue::down(size_t i) {
  const Entry e = heap_[i];
  const size_t n = heap_.size();
  for (;;) {
    size_t child = 2 * i + 1;
    if (child >= n) break;
    if (child + 1 < n && Before(heap_[child + 1], heap_[child])) ++child;
    if (!Before(heap_[child], e)) break;
    place(i, heap_[child]);
    i = child;
  }
  place(i, e);
}

void DeadlineQueue::removeAt(size_t i) {
  index_.erase(heap_[i].key);
  const Entry last = heap_.back();
  heap_.pop_back();
  if (i == heap_.size()) return;
  heap_[i] = last;
  index_[last.key] = i;
  // The entry moved in may belong above or below its new place.
  if (i > 0 && Before(last, heap_[(i - 1) / 2])) {
    up(i);
  } else {
    down(i);
  }
}

void DeadlineQueue::schedule(Key key, int64_t at) {
  const Entry e{at, nextOrder_++, key};
  auto it = index_.find(key);
  if (it == index_.end()) {
    heap_.push_back(e);
    up(heap_.size() - 1);
    return;
  }
  const size_t i = it->second;
  const bool earlier = Before(e, heap_[i]);
  heap_[i] = e;
  if (earlier) {
    up(i);
  } else {
    down(i);
  }
}

void DeadlineQueue::bringForward(Key key, int64_t at) {
  auto it = index_.find(key);
  if (it != index_.end() && heap_[it->second].at <= at) return;
  schedule(key, at);
}

void DeadlineQueue::cancel(Key key) {
  auto it = index_.find(key);
  if (it != index_.end()) removeAt(it->second);
}

std::optional<int64_t> DeadlineQueue::deadlineOf(Key key) const {
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  return heap_[it->second].at;
}

std::optional<int64_t> DeadlineQueue::earliest() const {
  if (heap_.empty()) return std::nullopt;
  return heap_.front().at;
}

std::optional<DeadlineQueue::Key> DeadlineQueue::popDue(int64_t now) {
  if (heap_.empty() || heap_.front().at > now) return std::nullopt;
  const Key key = heap_.front().key;
  removeAt(0);
  return key;
}

}  // namespace vt::lobbyd
