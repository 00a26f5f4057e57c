// Fuzz target: the text entry over an initial text, a maximum length, and frames of held keys,
// typed characters and pad buttons, all from the input. The entry never writes past the buffer's
// maximum length plus its terminator, keeps its cursor within the limit, keeps the bytes from the
// cursor on zero, and on Escape gives back a prefix of the initial text.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/input/key_input_ring.h"
#include "netmode/virtual_keyboard.h"

namespace {

std::array<uint8_t, 256> g_keys;
int g_pad = 0;

const uint8_t* Keys() { return g_keys.data(); }
int Pad() { return g_pad; }
void Taken() {}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t pos = 0;
  auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
  static KeyInputRing ring;
  ring.SetEnabled(false);
  ring.Clear();
  GAMESTEAM_VirtualKeyboard entry(VirtualKeyboardInput{&ring, Keys, Pad, Taken});

  const int maxLength = static_cast<int8_t>(next());
  std::string initial;
  for (size_t n = next() % 64; n > 0; --n) {
    const char c = static_cast<char>(next());
    if (c == '\0') break;
    initial.push_back(c);
  }
  std::array<char, 80> buffer;
  buffer.fill(static_cast<char>(0xEE));
  entry.Start(buffer.data(), maxLength, initial.c_str());
  const int kept = entry.maxLength;
  Check(kept >= 0 && kept <= 32);
  const std::string keptText(buffer.data());
  Check(initial.compare(0, keptText.size(), keptText) == 0);

  for (int frame = 0; frame < 200 && pos < size; ++frame) {
    g_keys.fill(0);
    for (size_t n = next() % 4; n > 0; --n) g_keys[next()] = 0x80;
    g_pad = next() % 4;
    for (size_t n = next() % 8; n > 0; --n) ring.Push(static_cast<char>(next()));
    const int answer = entry.Update();
    Check(answer >= 0 && answer <= 3);
    Check(entry.cursor >= 0 && entry.cursor <= kept);
    Check(buffer[static_cast<size_t>(kept)] == '\0');
    for (size_t i = static_cast<size_t>(kept) + 1; i < buffer.size(); ++i)
      Check(buffer[i] == static_cast<char>(0xEE));
    if (answer == 2) Check(std::string(buffer.data()) == keptText);
    if (answer == 1) {
      for (int i = entry.cursor; i <= kept; ++i) Check(buffer[static_cast<size_t>(i)] == '\0');
    }
    if (answer != 1) break;
  }
  return 0;
}
