// DeadlineQueue: the service's timers (a connection's log-in and silence bounds, its request
// budget's refill, a look at its presence) as one deadline per key in a heap ordered by time, so a
// wake-up finds what is due without looking at the connections that have nothing due.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vt::lobbyd {

class DeadlineQueue {
 public:
  using Key = uint64_t;

  // Gives the key this deadline, in place of any it had.
  void schedule(Key key, int64_t at);
  // Gives the key this deadline unless it has one at or before it already.
  void bringForward(Key key, int64_t at);
  // The key has no deadline any more (nothing when it had none).
  void cancel(Key key);
  std::optional<int64_t> deadlineOf(Key key) const;
  std::optional<int64_t> earliest() const;
  size_t size() const { return heap_.size(); }
  bool empty() const { return heap_.empty(); }
  // Takes out the key whose deadline comes first when that is at or before `now`; keys due at the
  // same time come out in the order they were given it.
  std::optional<Key> popDue(int64_t now);

 private:
  // Each key holds a slot while it has a deadline; heap entries name their slot, so moving an
  // entry in the heap updates an array, and only the calls above look the key up.
  struct Entry {
    int64_t at = 0;
    uint64_t order = 0;  // breaks ties: the earlier given first
    uint32_t slot = 0;
  };
  static bool Before(const Entry& a, const Entry& b) {
    return a.at != b.at ? a.at < b.at : a.order < b.order;
  }
  void place(size_t i, const Entry& e) {
    heap_[i] = e;
    placeOf_[e.slot] = i;
  }
  void up(size_t i);
  void down(size_t i);
  void removeAt(size_t i);

  std::vector<Entry> heap_;
  std::vector<size_t> placeOf_;  // slot -> its entry's place in heap_
  std::vector<Key> keyOf_;       // slot -> key
  std::vector<uint32_t> freeSlots_;
  std::unordered_map<Key, uint32_t> slotOf_;
  uint64_t nextOrder_ = 0;
};

}  // namespace vt::lobbyd
