// Text entry for the room-name menu: edits a caller's buffer from the keyboard character ring,
// takes Enter, Escape and Backspace from the key state array, and lets the main side's pad accept
// or cancel. One process-wide entry, reached through GetVirtualKeyboard.
#pragma once

#include <cstdint>

class KeyInputRing;

class GAME_VirtualKeyboard {
 public:
  virtual ~GAME_VirtualKeyboard() = default;
  virtual int Start(char* buffer, int maxLength, const char* initialText) = 0;
  // 0 not active, 1 editing, 2 cancelled, 3 accepted.
  virtual int Update() = 0;
};

// Where the entry reads its input. Every null member takes the game's own source: the process
// ring, the input manager's key state, the main side's pad, and the menus' input-taken flag (which
// no menu keeps yet, so the default does nothing).
struct VirtualKeyboardInput {
  KeyInputRing* ring = nullptr;
  const uint8_t* (*keyState)() = nullptr;  // 256 bytes, bit 7 while held
  int (*padButton)() = nullptr;            // highest button pressed this frame, 0 none
  void (*setInputTaken)() = nullptr;
};

class GAMESTEAM_VirtualKeyboard : public GAME_VirtualKeyboard {
 public:
  static constexpr int kMaxLength = 32;
  static constexpr int kStartDelay = 8;
  static constexpr int kRepeatAfter = 30;
  static constexpr uint8_t kCounterMax = 100;
  static constexpr int kKeyEscape = 1;
  static constexpr int kKeyBackspace = 14;
  static constexpr int kKeyEnter = 28;

  explicit GAMESTEAM_VirtualKeyboard(const VirtualKeyboardInput& input = {});

  // The buffer must hold maxLength + 1 bytes. maxLength is held to 0..32; the initial text is
  // kept up to maxLength bytes, cut on a character boundary, and the buffer is filled from it,
  // terminated and zeroed through maxLength. Returns 1.
  int Start(char* buffer, int maxLength, const char* initialText) override;
  int Update() override;

  int active = 0;
  char* target = nullptr;
  int maxLength = 0;
  uint16_t initialText[kMaxLength] = {};
  uint16_t initialCopy[kMaxLength] = {};
  int initialLength = 0;  // bytes of the kept initial text
  int cursor = 0;
  int startDelay = 45;
  uint8_t keyCounters[256] = {};
  // The keys held when the entry started (the decide key that opened it): until each is let go it
  // neither acts nor types. The window system repeats a held key's character, and at a few frames
  // a second a press outlasts the start delay: its letter would land in the name.
  bool openingKeys[256] = {};
  bool anyOpeningKey = false;

 private:
  KeyInputRing& Ring() const;
  void Finish();
  void RestoreInitialText();
  void EraseLastCharacter();
  // Empties the character ring into the buffer, or drops what it holds when `keep` is false.
  void TakeTypedCharacters(bool keep);
  // Forgets the opening keys that are up; true while one is still held.
  bool OpeningKeyHeld(const uint8_t* keys);

  VirtualKeyboardInput input_;
};

GAME_VirtualKeyboard& GetVirtualKeyboard();
