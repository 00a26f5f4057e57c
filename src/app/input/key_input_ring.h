// The ring of typed characters: the window thread pushes what the player types, the text fields
// read it on the logic thread (the room-name entry, and a text field of the platform's panels,
// which takes it over any scene while one is open). One writer, one reading thread, no lock: each
// side owns one index and publishes it with release ordering.
#pragma once

#include <atomic>
#include <cstdint>

class KeyInputRing {
 public:
  static constexpr uint32_t kSize = 256;

  // Window thread. Stores printable ASCII except the backslash while a reader listens; the ring
  // holds at most 255 characters and drops a character that finds it full.
  void Push(char ch);
  // Logic thread: the number of characters waiting, and the next one (0 when empty).
  uint32_t Count() const;
  char Pop();
  // Logic thread: forgets everything typed so far. It only moves the read index up to the
  // write index, so a push racing with it is either kept whole or dropped whole.
  void Clear();

  // The text fields that listen: the ring keeps what is typed while any of them does.
  enum Reader : int32_t { kTextEntry = 1, kPanelField = 2 };
  void SetEnabled(bool enabled, Reader reader = kTextEntry) {
    if (enabled) {
      enabled_.fetch_or(reader, std::memory_order_acq_rel);
    } else {
      enabled_.fetch_and(~reader, std::memory_order_acq_rel);
    }
  }
  bool IsEnabled() const { return enabled_.load(std::memory_order_acquire) != 0; }

 private:
  char chars_[kSize] = {};
  std::atomic<uint32_t> read_{0};
  std::atomic<uint32_t> write_{0};
  std::atomic<int32_t> enabled_{0};
};

// The process-wide ring, created on first use.
KeyInputRing& GetKeyInputRing();

// One character typed on the keyboard, into the process ring: the keyboard's text events (window
// thread) and the input script's `type` step (logic thread, which has the fake input device in
// place of the keyboard, so the ring keeps a single writer) both come here.
void TypeCharacter(char ch);
