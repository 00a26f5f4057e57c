// DeadlineQueue: a binary heap whose entries know their key's slot, so a deadline moves or goes in
// O(log n) with one lookup of its key.
#include "lobbyd/deadline_queue.h"

namespace vt::lobbyd {

// Keeps e aside, moves each parent that e goes before down into the gap, then places e once at the
// position where it stops.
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

// Chooses whichever of the two children goes first, and moves it up while it goes before e; e is
// placed once at the end.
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

// Frees the key's slot for reuse and fills the gap with the last entry; when the gap was the last
// position, nothing needs repair.
void DeadlineQueue::removeAt(size_t i) {
  const uint32_t slot = heap_[i].slot;
  slotOf_.erase(keyOf_[slot]);
  freeSlots_.push_back(slot);
  const Entry last = heap_.back();
  heap_.pop_back();
  if (i == heap_.size()) return;
  place(i, last);
  // The entry moved in may belong above or below its new place.
  if (i > 0 && Before(last, heap_[(i - 1) / 2])) {
    up(i);
  } else {
    down(i);
  }
}

void DeadlineQueue::schedule(Key key, int64_t at) {
  // One lookup both checks whether the key is present and reserves its mapping.
  auto [it, added] = slotOf_.try_emplace(key, 0);
  if (added) {
    if (freeSlots_.empty()) {
      it->second = static_cast<uint32_t>(keyOf_.size());
      keyOf_.push_back(key);
      // placeOf_ grows with keyOf_, so every slot has a heap position entry.
      placeOf_.push_back(0);
    } else {
      it->second = freeSlots_.back();
      freeSlots_.pop_back();
      keyOf_[it->second] = key;
    }
    heap_.push_back({at, nextOrder_++, it->second});
    up(heap_.size() - 1);
    return;
  }
  // An existing key keeps its slot; its entry is replaced in place with a new order number and
  // moved up if it now goes first, otherwise down.
  const size_t i = placeOf_[it->second];
  const Entry e{at, nextOrder_++, it->second};
  const bool earlier = Before(e, heap_[i]);
  heap_[i] = e;
  if (earlier) {
    up(i);
  } else {
    down(i);
  }
}

// Never delays a deadline: nothing changes if the key is already due at or before `at`, and a key
// that is absent gets scheduled.
void DeadlineQueue::bringForward(Key key, int64_t at) {
  auto it = slotOf_.find(key);
  if (it != slotOf_.end() && heap_[placeOf_[it->second]].at <= at) return;
  schedule(key, at);
}

void DeadlineQueue::cancel(Key key) {
  auto it = slotOf_.find(key);
  if (it != slotOf_.end()) removeAt(placeOf_[it->second]);
}

std::optional<int64_t> DeadlineQueue::deadlineOf(Key key) const {
  auto it = slotOf_.find(key);
  if (it == slotOf_.end()) return std::nullopt;
  return heap_[placeOf_[it->second]].at;
}

std::optional<int64_t> DeadlineQueue::earliest() const {
  if (heap_.empty()) return std::nullopt;
  return heap_.front().at;
}

// Removes and returns one key whose deadline is at or before now; callers call it repeatedly to
// drain every due key.
std::optional<DeadlineQueue::Key> DeadlineQueue::popDue(int64_t now) {
  if (heap_.empty() || heap_.front().at > now) return std::nullopt;
  const Key key = keyOf_[heap_.front().slot];
  removeAt(0);
  return key;
}

}  // namespace vt::lobbyd
