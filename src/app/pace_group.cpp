// The pace group (see pace_group.h): a table of slots in a file every member maps, read and
// written with lock-free atomics only, so that no member can hold a lock another one waits on.
#include "app/pace_group.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace vt::e2e {
namespace {

// The least count of no running member.
constexpr uint64_t kNone = UINT64_MAX;

// A slot is taken by a compare-exchange of its pid from 0; its member then writes its start time
// and, last, its frames. A free slot's frames are 0 (the file starts as zeros, and a member gives
// its slot back by clearing the frames first), so no member reads a slot half taken.
struct Slot {
  std::atomic<int32_t> pid;       // 0 free
  std::atomic<uint64_t> started;  // the process's start time (/proc), told apart from a reused pid
  std::atomic<uint64_t> frames;   // 1 + the frames begun on the group's count; 0 while away
  std::atomic<uint32_t> hold;     // kRuns, kHoldAsked or kHolding (HoldInPaceGroup)
};
constexpr uint32_t kRuns = 0, kHoldAsked = 1, kHolding = 2;
struct Table {
  Slot slots[kPaceGroupSlots];
};
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free &&
                  std::atomic<uint64_t>::is_always_lock_free,
              "the table is shared between processes");

struct Member {
  Table* table = nullptr;
  Slot* slot = nullptr;
  uint64_t frames = 0;
};
Member g_member;

// The start time of a running process (clock ticks after boot); 0 when it has ended, a zombie
// (ended, its parent has not reaped it yet) included.
uint64_t StartTimeOfRunning(int32_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::FILE* f = std::fopen(path, "re");
  if (f == nullptr) return 0;
  char text[1024];
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  // "pid (name) state ..." : the name may hold blanks and brackets, so fields count from the last ')'.
  const char* at = std::strrchr(text, ')');
  if (at == nullptr || at[1] != ' ') return 0;
  at += 2;
  if (*at == 'Z' || *at == 'X' || *at == 'x') return 0;
  // The state is field 3, the start time field 22.
  for (int field = 3; field < 22; ++field) {
    at = std::strchr(at, ' ');
    if (at == nullptr) return 0;
    ++at;
  }
  return std::strtoull(at, nullptr, 10);
}

bool Running(const Slot& s, int32_t pid) {
  const uint64_t started = StartTimeOfRunning(pid);
  return started != 0 && started == s.started.load(std::memory_order_acquire);
}

// Gives a slot back: frames first, so that it is passed over before it can be taken again.
void Free(Slot& s, int32_t pid) {
  s.frames.store(0, std::memory_order_release);
  s.pid.compare_exchange_strong(pid, 0, std::memory_order_acq_rel);
}

// The least count among the table's members other than `self`; kNone when none is running. With
// `look`, the processes are looked at too, and the slots of those that ended are given back.
uint64_t Slowest(Table& table, const Slot* self, bool look) {
  uint64_t least = kNone;
  for (Slot& s : table.slots) {
    if (&s == self) continue;
    const int32_t pid = s.pid.load(std::memory_order_acquire);
    if (pid == 0) continue;
    const uint64_t frames = s.frames.load(std::memory_order_acquire);
    if (frames == 0) continue;
    if (look && !Running(s, pid)) {
      Free(s, pid);
      continue;
    }
    least = std::min(least, frames - 1);
  }
  return least;
}

}  // namespace

bool JoinPaceGroup(const std::string& path, std::string* error) {
  LeavePaceGroup();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  // The first member sizes the file (zeros: every slot free); a later one finds it sized.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (st.st_size < static_cast<off_t>(sizeof(Table)) &&
                                ::ftruncate(fd, static_cast<off_t>(sizeof(Table))) != 0)) {
    *error = path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  void* map = ::mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  auto* table = static_cast<Table*>(map);
  const int32_t self = static_cast<int32_t>(::getpid());
  const uint64_t started = StartTimeOfRunning(self);
  // The slots of members that ended without leaving (killed) are given back first.
  Slowest(*table, nullptr, true);
  for (Slot& s : table->slots) {
    int32_t free = 0;
    if (!s.pid.compare_exchange_strong(free, self, std::memory_order_acq_rel)) continue;
    s.started.store(started, std::memory_order_release);
    s.hold.store(kRuns, std::memory_order_release);
    // A member joins level with the slowest one running, so that it neither waits for the others
    // to come down to its count nor holds them back.
    const uint64_t least = Slowest(*table, &s, false);
    g_member = {table, &s, least == kNone ? 0 : least};
    s.frames.store(g_member.frames + 1, std::memory_order_release);
    return true;
  }
  ::munmap(map, sizeof(Table));
  *error = path + ": every slot of the group is taken";
  return false;
}

namespace {
// Back from away: level with the slowest member running (its own count when none runs), as a
// joiner is, so that it neither runs the frames it missed while the others wait nor waits itself.
void Rejoin(Member& m) {
  const uint64_t least = Slowest(*m.table, m.slot, false);
  if (least != kNone) m.frames = std::max(m.frames, least);
  m.slot->frames.store(m.frames + 1, std::memory_order_release);
}

// Asked to hold: away, so that nobody waits for it, standing before its frame until let go.
void Hold(Member& m) {
  m.slot->frames.store(0, std::memory_order_release);
  uint32_t asked = kHoldAsked;
  m.slot->hold.compare_exchange_strong(asked, kHolding, std::memory_order_acq_rel);
  while (m.slot->hold.load(std::memory_order_acquire) != kRuns)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
}  // namespace

void PaceGroupFrame() {
  Member& m = g_member;
  if (m.slot == nullptr) return;
  if (m.slot->hold.load(std::memory_order_acquire) != kRuns) Hold(m);
  if (m.slot->frames.load(std::memory_order_acquire) == 0) Rejoin(m);
  // Waits on the slowest member's count; every 64th look (about every 13 ms) also finds the
  // members that ended without leaving. The frame counts once it may begin.
  for (unsigned looks = 1;; ++looks) {
    const uint64_t least = Slowest(*m.table, m.slot, looks % 64 == 0);
    if (least == kNone || m.frames + 1 <= least + kPaceGroupLead) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Marked away since the look above (stopped meanwhile): the count is not stored over the mark.
  uint64_t counted = m.frames + 1;
  ++m.frames;
  if (!m.slot->frames.compare_exchange_strong(counted, m.frames + 1, std::memory_order_acq_rel)) Rejoin(m);
}

void LeavePaceGroup() {
  Member& m = g_member;
  if (m.slot == nullptr) return;
  Free(*m.slot, m.slot->pid.load(std::memory_order_acquire));
  ::munmap(m.table, sizeof(Table));
  m = Member{};
}

namespace {
// The table of `path` mapped for a process outside the group; nullptr when it cannot be.
Table* MapFromOutside(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* map = ::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(Table))
                  ? ::mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                  : MAP_FAILED;
  ::close(fd);
  return map == MAP_FAILED ? nullptr : static_cast<Table*>(map);
}
}  // namespace

std::vector<PaceGroupMember> PaceGroupMembers(const std::string& path) {
  std::vector<PaceGroupMember> out;
  Table* table = MapFromOutside(path);
  if (table == nullptr) return out;
  for (const Slot& s : table->slots) {
    const int32_t pid = s.pid.load(std::memory_order_acquire);
    const uint64_t frames = s.frames.load(std::memory_order_acquire);
    if (pid != 0 && frames != 0) out.push_back({pid, frames - 1});
  }
  ::munmap(table, sizeof(Table));
  return out;
}

namespace {
// Runs `act` on the slot of the member `pid` of the group of `path`, for a process outside the
// group; false when there is no such member or the file cannot be read.
template <class Act>
bool WithMember(const std::string& path, int32_t pid, Act act) {
  Table* table = MapFromOutside(path);
  if (table == nullptr) return false;
  bool found = false;
  for (Slot& s : table->slots) {
    if (s.pid.load(std::memory_order_acquire) != pid) continue;
    act(s);
    found = true;
  }
  ::munmap(table, sizeof(Table));
  return found;
}
}  // namespace

bool PassOverInPaceGroup(const std::string& path, int32_t pid) {
  return WithMember(path, pid, [](Slot& s) {
    // A member between two frames stores its next count only over the count it stored last, so
    // the mark is never lost; a member already away stays so.
    uint64_t frames = s.frames.load(std::memory_order_acquire);
    while (frames != 0 && !s.frames.compare_exchange_weak(frames, 0, std::memory_order_acq_rel)) {
    }
  });
}

bool HoldInPaceGroup(const std::string& path, int32_t pid, bool hold) {
  return WithMember(path, pid, [hold](Slot& s) {
    if (!hold) {
      s.hold.store(kRuns, std::memory_order_release);
      return;
    }
    uint32_t runs = kRuns;
    s.hold.compare_exchange_strong(runs, kHoldAsked, std::memory_order_acq_rel);
  });
}

bool HeldInPaceGroup(const std::string& path, int32_t pid) {
  bool held = false;
  WithMember(path, pid, [&](Slot& s) { held = held || s.hold.load(std::memory_order_acquire) == kHolding; });
  return held;
}

}  // namespace vt::e2e
