// The help-text window and the help keys of an in-game menu.
#include "MenuWindow/info_window.h"

#include <cstdio>

#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "Dxtools/IniFile.h"
#include "Dxtools/Text/font_manage.h"
#include "Dxtools/Text/system_font.h"
#include "MenuWindow/game_menu.h"
#include "MenuWindow/menu_text.h"
#include "app/lib_debug.h"
#include "platform/glyph/glyph_source.h"
#include "scene/calc_ease.h"

using vt::menu::BoundedText;

namespace {
// Update moves fade by this step each frame, so a full fade in or out takes 16 frames (1 /
// 0.0625).
constexpr float kFadeStep = 0.0625f;
// Every line texture has this size; Draw stretches it on screen by scaleX and scaleY.
constexpr int kLineWidth = 1024;
constexpr int kLineHeight = 64;
}  // namespace

CInformationWindow::CInformationWindow() = default;

CInformationWindow::~CInformationWindow() { Release(); }

// The pairs and the lookup cache are cleared before the file is opened, so a failed load leaves no
// texts from an earlier file, while the font settings keep whatever they held.
int CInformationWindow::LoadTexts(std::string_view path) {
  pairs.clear();
  cacheValid = false;
  IniFile ini;
  if (!ini.Load(path)) {
    DebugPrint("help texts: %.*s not found\n", static_cast<int>(path.size()), path.data());
    return 0;
  }
  // A missing key or a negative value keeps the default.
  auto readInt = [&](const char* key, int32_t* out) {
    if (const char* v = ini.FindKey("Font", key)) {
      int value = 0;
      if (std::sscanf(v, "%d", &value) == 1 && value >= 0) *out = value;
    }
  };
  if (const char* v = ini.FindKey("Font", "Name")) {
    // The copy is bounded by IniValueLength, and an empty name leaves the font name as it was.
    std::string name(v, IniValueLength(v));
    if (!name.empty()) fontName = BoundedText(name, vt::menu::kFontNameCapacity);
  }
  readInt("Antialias", &antialias);
  readInt("Height", &fontHeight);
  readInt("Weight", &fontWeight);
  if (ini.SelectSection("Information")) {
    std::string key;
    // Each key of [Information] becomes one pair, in file order; a key given twice adds a second
    // pair, but FindText only ever returns the first one.
    while (ini.NextKey(key)) {
      std::string text;
      ini.GetString(text, vt::menu::kHelpTextCapacity - 1);
      pairs.emplace_back(key, std::move(text));
    }
  }
  return 1;
}

void CInformationWindow::SetKey(std::string_view key) { key1 = BoundedText(key, vt::menu::kHelpKeyCapacity); }

void CInformationWindow::SetKey2(std::string_view key) {
  key2 = BoundedText(key, vt::menu::kHelpKeyCapacity);
}

void CInformationWindow::SetTitle(std::string_view text) {
  title = BoundedText(text, vt::menu::kWindowTitleCapacity);
}

void CInformationWindow::SetDirectTexts(std::string_view text1, std::string_view text2, int32_t flag) {
  direct1 = BoundedText(text1, vt::menu::kHelpTextCapacity);
  direct2 = BoundedText(text2, vt::menu::kHelpTextCapacity);
  directFlag = flag;
}

// A one-entry cache: asking for the same key again skips the linear search. A key with no pair
// gives an empty string, which is cached as well. The returned reference is to cacheText, so the
// next lookup of another key changes what it refers to.
const std::string& CInformationWindow::FindText(std::string_view key) {
  if (cacheValid && cacheKey == key) return cacheText;
  cacheKey = std::string(key);
  cacheText.clear();
  for (const auto& [k, text] : pairs) {
    if (k == key) {
      cacheText = text;
      break;
    }
  }
  cacheValid = true;
  return cacheText;
}

// The fade goes on from its current value, so fading in while half faded out takes only the
// remaining frames.
void CInformationWindow::FadeIn() {
  state = kFadingIn;
  frames = 0;
}

void CInformationWindow::FadeOut() {
  state = kFadingOutToHidden;
  frames = 0;
}

// kShown, kHidden and kFadingOut still reach the rendering below; kFadingOut stops at 0 but never
// changes state, and only kIdle skips both the fade and the rendering.
void CInformationWindow::Update() {
  switch (state) {
    case kFadingIn:
      fade += kFadeStep;
      if (fade >= 1.0f) {
        state = kShown;
        fade = 1.0f;
        frames = 0;
      }
      break;
    case kFadingOutToHidden:
      fade -= kFadeStep;
      if (fade <= 0.0f) {
        state = kHidden;
        fade = 0.0f;
        frames = 0;
      }
      break;
    case kFadingOut:
      fade -= kFadeStep;
      if (fade < 0.0f) fade = 0.0f;
      break;
    case kIdle:
      return;
    default:
      break;
  }
  ++frames;
  // Copies: FindText's cache is replaced by the second lookup.
  const std::string text1 = directFlag ? direct1 : FindText(key1);
  const std::string text2 = directFlag ? direct2 : FindText(key2);
  RenderLine(lines[0], text1);
  RenderLine(lines[1], text2);
}

// Nothing is drawn while the text is unchanged, so steady lines cost nothing per frame. An empty
// text keeps the old texture but marks the line unrendered, so Draw skips it.
void CInformationWindow::RenderLine(LineRenderer& line, const std::string& text) {
  if (line.text == text) return;
  line.text = text;
  if (text.empty()) {
    line.rendered = 0;
    return;
  }
  // line.text already holds the new text here, so when creation fails the same text is not tried
  // again on later frames; only a different text renders again.
  FreeTexture(line.texture);
  line.texture = CreateTexture(kLineWidth, kLineHeight, vt::gfx::FMT_A8R8G8B8);
  line.rendered = 0;
  if (!line.texture) {
    DebugPrint("help window: no texture for a line\n");
    return;
  }
  vt::text::CD3DXFontManage& font = LineFont();
  font.SetTargetTexture(line.texture);
  font.BeginDraw();
  vt::text::DrawStringArgs args;
  args.text = text.c_str();
  args.colour = 0xFFFFFFFF;
  font.DrawString(args);
  font.EndDraw();
  font.SetTargetTexture(nullptr);  // the line's texture goes with its next text
  line.rendered = 1;
}

vt::text::CD3DXFontManage& CInformationWindow::LineFont() {
  // The glyph source is one of the settings: a test may put another in place.
  const FontSettings settings{fontName, fontHeight, fontWeight, antialias ? 1 : 0,
                              &vt::glyph::CurrentGlyphSource()};
  // The glyph source's address is part of the compared settings, so a swapped source also rebuilds
  // the font.
  if (!font_ || settings != fontSettings_) {
    vt::text::FontManageDesc desc;
    desc.SetDefaults();
    desc.SetFaceName(fontName.c_str());
    desc.height = fontHeight;
    desc.weight = static_cast<uint32_t>(fontWeight);
    desc.quality = antialias ? 4 : 0;
    font_ = std::make_unique<vt::text::CD3DXFontManage>(desc);
    fontSettings_ = settings;
  }
  return *font_;
}

// With e the eased fade, the band is bandHeight * e tall and centred on centreY. For example, e =
// 0.5 with bandHeight 80 and centreY 240 gives h = 40 and a band from 220 to 260. Lines appear
// only once fade has reached 1.
void CInformationWindow::Draw() {
  const float f = fade;
  if (f <= 0.0f) return;
  const float e = CalcEase(1, f);
  const float h = static_cast<float>(bandHeight) * e;
  const int top = static_cast<int>(static_cast<float>(centreY) - h / 2.0f);
  const int height = static_cast<int>(h);
  // The band and the lines are queued at layer + 256, while the title stays at layer.
  const int priority = layer + 256;
  if (f >= 1.0f) {
    g_DrawFilterMode = 2;
    for (int i = 0; i < 2; ++i) {
      if (!lines[i].rendered || !lines[i].texture) continue;
      // The first line starts 16 pixels below the band top and the second sits 30 * scaleY below
      // it.
      const int y = top + 16 + (i ? static_cast<int>(scaleY * 30.0f) : 0);
      DrawSprite(nullptr, lines[i].texture, 48, y, static_cast<int>(kLineWidth * scaleX),
                 static_cast<int>(kLineHeight * scaleY), 0, 0, kLineWidth, kLineHeight, 0xFFFFFFFF, 0,
                 priority);
    }
    g_DrawFilterMode = 1;
  }
  vt::text::DrawOutlinedText(32, top - 10, title.c_str(), static_cast<int>(e * 255.0f), 255, 10, 14, 0,
                             layer);
  const uint32_t grey = static_cast<uint32_t>(e * 220.0f);
  // Multiplying by 0x010101 copies the grey into red, green and blue: e = 1 gives 220, so the
  // colour is 0xFFDCDCDC.
  const uint32_t line = 0xFF000000u | grey * 0x010101u;
  // Two 1-pixel rules are drawn 4 pixels inside the top and bottom edges, over a translucent black
  // fill (alpha 0xB4).
  DrawRect(nullptr, 0, top + 4, 640, 1, line, line, line, line, priority);
  DrawRect(nullptr, 0, top + height - 4, 640, 1, line, line, line, line, priority);
  DrawRect(nullptr, 0, top, 640, height, 0xB4000000, 0xB4000000, 0xB4000000, 0xB4000000, priority);
}

// The textures, pairs and font stay loaded; clearing the line texts makes the next Update render
// both lines again.
void CInformationWindow::Reset() {
  state = kIdle;
  frames = 0;
  fade = 0.0f;
  key1.clear();
  cacheValid = false;
  cacheKey.clear();
  cacheText.clear();
  for (auto& line : lines) {
    line.text.clear();
    line.rendered = 0;
  }
}

void CInformationWindow::FreeLines() {
  for (auto& line : lines) {
    FreeTexture(line.texture);
    line.texture = nullptr;
    line.rendered = 0;
    line.text.clear();
  }
}

// After this, FindText finds nothing until LoadTexts is called again, and the font is made anew on
// the next render.
void CInformationWindow::Release() {
  pairs.clear();
  cacheValid = false;
  FreeLines();
  font_.reset();
}

// For example, prefix "PM_", id "SOUND" and choice value 3 give "PM_SOUND" and "PM_SOUND_3". A
// null output pointer is simply not written.
void MakeMenuHelpKeys(CGameMenuManager* menu, std::string* key, std::string* choiceKey,
                      std::string_view prefix) {
  std::string k, ck;
  CGameMenu_Element* element = menu ? menu->GetCursorElement() : nullptr;
  if (element) {
    k = BoundedText(std::string(prefix) + element->id, vt::menu::kHelpKeyCapacity);
    const int index = element->GetChoiceIndex();
    if (index >= 0) {
      char number[16];
      // The suffix is the choice's value, not its index, so reordering choices keeps their help
      // texts.
      std::snprintf(number, sizeof number, "_%d", element->GetChoiceValue(index));
      ck = BoundedText(k + number, vt::menu::kHelpKeyCapacity);
    }
  }
  if (key) *key = std::move(k);
  if (choiceKey) *choiceKey = std::move(ck);
}
