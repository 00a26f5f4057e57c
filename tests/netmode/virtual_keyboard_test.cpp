// Text entry, frame by frame on a fake key state array, pad and character ring: the start delay,
// key repeat, the length limit, Escape's restore, the keys that never count, the pad's answers, and
// buffers of every size against the kept initial text.
#include "netmode/virtual_keyboard.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/input/key_input_ring.h"

namespace virtual_keyboard_test {
namespace {

std::array<uint8_t, 256> g_keys;
int g_padButton = 0;
int g_inputTaken = 0;

const uint8_t* Keys() { return g_keys.data(); }
int PadButton() { return g_padButton; }
void TakeInput() { ++g_inputTaken; }

constexpr int kEscape = 1, kBackspace = 14, kEnter = 28, kKeyA = 30;

class TextEntry : public testing::Test {
 protected:
  void SetUp() override {
    g_keys.fill(0);
    g_padButton = 0;
    g_inputTaken = 0;
    guard_.fill(static_cast<char>(0xEE));
  }

  // Start on the guarded buffer, then run out the start delay.
  void Begin(int maxLength, const char* initial) {
    ASSERT_EQ(entry_.Start(guard_.data(), maxLength, initial), 1);
    for (int i = 0; i < GAMESTEAM_VirtualKeyboard::kStartDelay; ++i) ASSERT_EQ(entry_.Update(), 1);
    ASSERT_TRUE(ring_.IsEnabled());
  }

  // One frame: these keys held, these characters typed, this pad button pressed.
  int Frame(std::vector<int> held = {}, const char* typed = "", int pad = 0) {
    g_keys.fill(0);
    for (int code : held) g_keys[code] = 0x80;
    for (const char* c = typed; *c; ++c) ring_.Push(*c);
    g_padButton = pad;
    return entry_.Update();
  }

  std::string Text() const { return std::string(guard_.data()); }
  // The bytes the entry may touch are 0..max; everything after stays as it was.
  bool GuardIntactFrom(size_t at) const {
    for (size_t i = at; i < guard_.size(); ++i) {
      if (guard_[i] != static_cast<char>(0xEE)) return false;
    }
    return true;
  }

  KeyInputRing ring_;
  GAMESTEAM_VirtualKeyboard entry_{VirtualKeyboardInput{&ring_, Keys, PadButton, TakeInput}};
  std::array<char, 64> guard_;
};

TEST_F(TextEntry, CharactersDuringTheStartDelayAreDropped) {
  ring_.SetEnabled(true);  // left accepting by someone else
  ASSERT_EQ(entry_.Start(guard_.data(), 16, "AB"), 1);
  EXPECT_EQ(g_inputTaken, 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Frame({}, "x"), 1) << i;
  EXPECT_EQ(Frame({}, "cd"), 1);
  EXPECT_EQ(Text(), "ABcd");
  EXPECT_EQ(entry_.cursor, 4);
}

TEST_F(TextEntry, HeldBackspaceRepeatsAfterThirtyFrames) {
  Begin(32, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  std::vector<int> deletedAt;
  size_t length = Text().size();
  for (int frame = 1; frame <= 33; ++frame) {
    ASSERT_EQ(Frame({kBackspace}), 1);
    if (Text().size() < length) deletedAt.push_back(frame);
    length = Text().size();
  }
  EXPECT_EQ(deletedAt, (std::vector<int>{1, 31, 32, 33}));
  EXPECT_EQ(Text(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // Released and pressed again: fires at once.
  Frame();
  Frame({kBackspace});
  EXPECT_EQ(Text(), "ABCDEFGHIJKLMNOPQRSTUVWXY");
}

TEST_F(TextEntry, TheLimitDropsFurtherCharacters) {
  Begin(16, "");
  Frame({}, "0123456789abcdefXYZ");
  EXPECT_EQ(Text(), "0123456789abcdef");
  EXPECT_EQ(entry_.cursor, 16);
  EXPECT_TRUE(GuardIntactFrom(17));
}

TEST_F(TextEntry, EscapeRestoresTheInitialTextAfterEdits) {
  Begin(16, "ROOM");
  Frame({}, "xyz");
  Frame({kBackspace});
  Frame();
  Frame({kBackspace});
  Frame();
  Frame({kBackspace});
  Frame({}, "q");
  ASSERT_EQ(Text(), "ROOMq");
  EXPECT_EQ(Frame({kEscape}), 2);
  EXPECT_EQ(Text(), "ROOM");
  for (int i = 4; i <= 16; ++i) EXPECT_EQ(guard_[i], 0) << i;
  EXPECT_TRUE(GuardIntactFrom(17));
  EXPECT_EQ(entry_.active, 0);
  EXPECT_EQ(Frame({kEnter}), 0);  // not active any more
}

TEST_F(TextEntry, EndingKeysAndButtons) {
  struct Case {
    const char* what;
    std::vector<int> held;
    int pad;
    int answer;
    const char* text;
    const char* typed = "";  // characters that came in the same frame
  };
  const Case cases[] = {
      {"Enter", {kEnter}, 0, 3, "ROOMab"},
      {"Enter keeps what came in its frame", {kEnter}, 0, 3, "ROOMabxy", "xy"},
      {"Escape drops it", {kEscape}, 0, 2, "ROOM", "xy"},
      {"pad button 1", {}, 1, 3, "ROOMab"},
      {"Escape", {kEscape}, 0, 2, "ROOM"},
      {"pad button 2", {}, 2, 2, "ROOM"},
      {"pad button 3", {}, 3, 1, "ROOMab"},
      {"a held key keeps the pad out", {kKeyA}, 1, 1, "ROOMab"},
      {"a held key and pad 2", {kKeyA}, 2, 1, "ROOMab"},
      {"Caps Lock is not a key here", {58}, 1, 3, "ROOMab"},
      {"nor Kana", {112}, 2, 2, "ROOM"},
      {"nor Kanji", {148}, 1, 3, "ROOMab"},
      {"Escape before Enter", {kEnter, kEscape}, 0, 2, "ROOM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Begin(16, "ROOM");
    Frame({}, "ab");
    const int taken = g_inputTaken;
    EXPECT_EQ(Frame(c.held, c.typed, c.pad), c.answer);
    EXPECT_EQ(Text(), c.text);
    const bool ended = c.answer != 1;
    EXPECT_EQ(entry_.active, ended ? 0 : 1);
    EXPECT_EQ(ring_.IsEnabled(), !ended);
    EXPECT_EQ(g_inputTaken, taken + (ended ? 1 : 0));
  }
}

// The key that opened the entry (the keyboard's decide key, or Enter) is held when it starts: at a
// few frames a second a press outlasts the start delay, and the window system repeats the held
// key's character. Until it is let go it types nothing (its repeats, and what came on the frame it
// was let go, are dropped) and does not act; the next press of it counts.
TEST_F(TextEntry, TheOpeningKeyNeitherTypesNorActs) {
  struct Case {
    const char* what;
    int key;
    const char* repeat;  // what the window system types each frame while the key is held
    int answerAfter;     // the answer to the key's next press
    const char* textAfter;
  } cases[] = {
      {"the decide key, a letter", kKeyA, "u", 1, "ROOMbcu"},
      {"Enter", kEnter, "", 3, "ROOMbc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    g_keys[c.key] = 0x80;
    ASSERT_EQ(entry_.Start(guard_.data(), 16, "ROOM"), 1);
    for (int frame = 0; frame < 60; ++frame) ASSERT_EQ(Frame({c.key}, c.repeat, 1), 1) << frame;
    EXPECT_EQ(Text(), "ROOM");
    EXPECT_EQ(Frame({}, c.repeat), 1);  // let go: its last repeat came before
    EXPECT_EQ(Frame({}, "bc"), 1);
    EXPECT_EQ(Text(), "ROOMbc");
    EXPECT_EQ(Frame({c.key}, c.repeat), c.answerAfter);
    EXPECT_EQ(Text(), c.textAfter);
  }
}

TEST_F(TextEntry, NeverFiringKeysDoNotEdit) {
  Begin(16, "AB");
  for (int frame = 0; frame < 40; ++frame) ASSERT_EQ(Frame({58, 112, 148}), 1);
  EXPECT_EQ(Text(), "AB");
  EXPECT_EQ(entry_.keyCounters[58], 0);
}

TEST_F(TextEntry, InitialTextIsCutToTheBuffer) {
  const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
  struct Case {
    const char* what;
    std::string initial;
    int maxLength;
    std::string kept;
    int keptMax;  // the limit the entry keeps
  };
  const Case cases[] = {
      {"40 bytes, max 16", forty, 16, forty.substr(0, 16), 16},
      {"40 bytes, max 40 held to 32", forty, 40, forty.substr(0, 32), 32},
      {"double-byte character across the limit", "ABCDEFGHIJKLMNO\x82\xA0Z", 16, "ABCDEFGHIJKLMNO", 16},
      {"double-byte character at the limit", "ABCDEFGHIJKLMN\x82\xA0Z", 16, "ABCDEFGHIJKLMN\x82\xA0", 16},
      {"lead byte without its trail", "AB\x82", 16, "AB", 16},
      {"negative max", "AB", -4, "", 0},
      {"short text", "AB", 16, "AB", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Begin(c.maxLength, c.initial.c_str());
    EXPECT_EQ(Text(), c.kept);
    EXPECT_EQ(entry_.cursor, static_cast<int>(c.kept.size()));
    EXPECT_EQ(entry_.maxLength, c.keptMax);
    for (int i = static_cast<int>(c.kept.size()); i <= c.keptMax; ++i) EXPECT_EQ(guard_[i], 0) << i;
    EXPECT_TRUE(GuardIntactFrom(static_cast<size_t>(c.keptMax) + 1));

    // Filling up and cancelling brings back exactly the kept text.
    Frame({}, "################################");
    EXPECT_EQ(Text().size(), static_cast<size_t>(c.keptMax));
    EXPECT_EQ(Frame({kEscape}), 2);
    EXPECT_EQ(Text(), c.kept);
    EXPECT_TRUE(GuardIntactFrom(static_cast<size_t>(c.keptMax) + 1));
  }
}

TEST_F(TextEntry, BackspaceTakesADoubleByteCharacterWhole) {
  // The trail byte 0x41 reads as 'A' when taken alone.
  Begin(16, "AB\x83\x41\x82\xA0");
  Frame({}, "c");
  Frame({kBackspace});
  EXPECT_EQ(Text(), "AB\x83\x41\x82\xA0");
  Frame();
  Frame({kBackspace});
  EXPECT_EQ(Text(), "AB\x83\x41");
  EXPECT_EQ(entry_.cursor, 4);
  Frame();
  Frame({kBackspace});
  EXPECT_EQ(Text(), "AB");
  EXPECT_EQ(entry_.cursor, 2);
  for (int i = 2; i <= 16; ++i) EXPECT_EQ(guard_[i], 0) << i;
  Frame({}, "x");
  EXPECT_EQ(Text(), "ABx");
}

TEST_F(TextEntry, ProcessEntryStartsIdle) {
  auto& entry = static_cast<GAMESTEAM_VirtualKeyboard&>(GetVirtualKeyboard());
  EXPECT_EQ(&entry, &GetVirtualKeyboard());
  EXPECT_EQ(entry.active, 0);
  EXPECT_EQ(entry.cursor, 0);
  EXPECT_EQ(entry.startDelay, 45);
  EXPECT_EQ(entry.Update(), 0);
}

}  // namespace
}  // namespace virtual_keyboard_test
