// The text entry of the room-name menu.
#include "netmode/virtual_keyboard.h"

#include <algorithm>
#include <cstring>

#include "app/input/input_hooks.h"
#include "app/input/input_manager.h"
#include "app/input/key_config.h"
#include "app/input/key_input_ring.h"
#include "platform/path_translate.h"

namespace virtual_keyboard {
namespace {

const uint8_t* GameKeyState() { return g_InputManager.GetKeyboardState().data(); }

// The raw pad slot behind the main side's input port.
int MainSidePadButton() {
  const int side = GetInputGameHooks().mainSide();
  if (side < 0 || side > 3) return 0;
  const int assignment = g_InputManager.GetPort(side).assignment;
  if (assignment < 0 || assignment > 3) return 0;
  return GetPadButtonNumber(GetKeyConfig().pads[assignment].Num - 1);
}

void NoInputTakenFlag() {}

// Bytes of `text` (at most `limit`) that end on a character boundary; a lead byte whose trail
// byte is missing or past the limit is left out with it.
int KeptBytes(const char* text, int limit) {
  int at = 0;
  while (at < limit && text[at] != '\0') {
    const int size = vt::platform::IsSjisLeadByte(static_cast<unsigned char>(text[at])) ? 2 : 1;
    if (size == 2 && (at + 1 >= limit || text[at + 1] == '\0')) break;
    at += size;
  }
  return at;
}

bool IsKeyScanned(int code) { return code != 58 && code != 112 && code != 148; }  // Caps Lock, Kana, Kanji

}  // namespace
}  // namespace virtual_keyboard

GAMESTEAM_VirtualKeyboard::GAMESTEAM_VirtualKeyboard(const VirtualKeyboardInput& input) : input_(input) {
  if (!input_.keyState) input_.keyState = virtual_keyboard::GameKeyState;
  if (!input_.padButton) input_.padButton = virtual_keyboard::MainSidePadButton;
  if (!input_.setInputTaken) input_.setInputTaken = virtual_keyboard::NoInputTakenFlag;
}

KeyInputRing& GAMESTEAM_VirtualKeyboard::Ring() const {
  return input_.ring ? *input_.ring : GetKeyInputRing();
}

int GAMESTEAM_VirtualKeyboard::Start(char* buffer, int maxLen, const char* initial) {
  target = buffer;
  maxLength = std::clamp(maxLen, 0, kMaxLength);
  initialLength = virtual_keyboard::KeptBytes(initial ? initial : "", maxLength);
  std::fill(std::begin(initialText), std::end(initialText), 0);
  for (int i = 0; i < initialLength; ++i) initialText[i] = static_cast<unsigned char>(initial[i]);
  std::copy(std::begin(initialText), std::end(initialText), std::begin(initialCopy));
  RestoreInitialText();
  cursor = initialLength;
  startDelay = kStartDelay;
  active = 1;
  std::fill(std::begin(keyCounters), std::end(keyCounters), 0);
  const uint8_t* keys = input_.keyState();
  anyOpeningKey = false;
  for (int code = 0; code < 256; ++code) {
    openingKeys[code] = (keys[code] & 0x80) != 0;
    anyOpeningKey |= openingKeys[code];
  }
  input_.setInputTaken();
  return 1;
}

void GAMESTEAM_VirtualKeyboard::RestoreInitialText() {
  for (int i = 0; i < initialLength; ++i) target[i] = static_cast<char>(initialText[i]);
  std::memset(target + initialLength, 0, static_cast<size_t>(maxLength - initialLength + 1));
}

void GAMESTEAM_VirtualKeyboard::Finish() {
  active = 0;
  input_.setInputTaken();
  Ring().SetEnabled(false);
}

// Typed characters are single bytes; a double-byte character can only come from the initial
// text, and goes as a whole.
void GAMESTEAM_VirtualKeyboard::EraseLastCharacter() {
  int last = 0;
  for (int at = 0; at < cursor;) {
    last = at;
    at += (at + 1 < cursor && vt::platform::IsSjisLeadByte(static_cast<unsigned char>(target[at]))) ? 2 : 1;
  }
  std::memset(target + last, 0, static_cast<size_t>(cursor - last));
  cursor = last;
}

bool GAMESTEAM_VirtualKeyboard::OpeningKeyHeld(const uint8_t* keys) {
  if (!anyOpeningKey) return false;
  anyOpeningKey = false;
  for (int code = 0; code < 256; ++code) {
    openingKeys[code] = openingKeys[code] && (keys[code] & 0x80) != 0;
    anyOpeningKey |= openingKeys[code];
  }
  return true;  // held until this frame: what it typed meanwhile is still to be dropped
}

void GAMESTEAM_VirtualKeyboard::TakeTypedCharacters(bool keep) {
  KeyInputRing& ring = Ring();
  while (ring.Count() > 0) {
    const char ch = ring.Pop();
    if (!keep || ch < 0x20 || ch > 0x7E || ch == '\\') continue;  // the ring keeps printable ASCII only
    if (cursor < maxLength) target[cursor++] = ch;
  }
}

int GAMESTEAM_VirtualKeyboard::Update() {
  if (!active) return 0;
  const uint8_t* keys = input_.keyState();
  const bool opening = OpeningKeyHeld(keys);
  if (startDelay > 0) {
    if (--startDelay == 0) {
      Ring().Clear();
      Ring().SetEnabled(true);
    }
    return 1;
  }

  bool anyHeld = false;
  for (int code = 1; code <= 254; ++code) {
    if (!virtual_keyboard::IsKeyScanned(code)) continue;
    uint8_t& counter = keyCounters[code];
    if (!(keys[code] & 0x80)) {
      counter = 0;
      continue;
    }
    anyHeld = true;
    if (openingKeys[code]) continue;
    const bool fires = counter == 0 || counter >= kRepeatAfter;
    if (counter < kCounterMax) ++counter;
    if (!fires) continue;
    if (code == kKeyEnter) {
      // What was typed before Enter in this frame belongs to the name (at a few frames a second
      // a quick typist's last letters share Enter's frame).
      TakeTypedCharacters(!opening);
      Finish();
      return 3;
    }
    if (code == kKeyEscape) {
      RestoreInitialText();
      Finish();
      return 2;
    }
    if (code == kKeyBackspace && cursor > 0) EraseLastCharacter();
  }

  if (!anyHeld) {
    const int button = input_.padButton();
    if (button == 1) {
      Finish();
      return 3;
    }
    if (button == 2) {
      RestoreInitialText();
      Finish();
      return 2;
    }
  }

  // The opening key's own letter (and its repeats) is not part of the name: while it is held,
  // and on the frame it is let go, the characters that came are dropped.
  TakeTypedCharacters(!opening);
  return 1;
}

GAME_VirtualKeyboard& GetVirtualKeyboard() {
  static GAMESTEAM_VirtualKeyboard keyboard;
  return keyboard;
}
