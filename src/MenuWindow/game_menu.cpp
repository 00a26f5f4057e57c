// The in-game menu framework: elements, sets, the manager, the shared menu look and the dialogs.
#include "MenuWindow/game_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Dxtools/D3D_Tools/d3d_effect.h"
#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "Dxtools/Text/font_manage.h"
#include "Dxtools/Text/system_font.h"
#include "Sound/soundproc.h"
#include "app/e2e_run.h"
#include "app/input/input_manager.h"
#include "app/input/key_config.h"
#include "app/lib_debug.h"
#include "scene/calc_ease.h"

namespace {

// Slot in g_SeRequest that the Input overrides raise when the manager reports that the cursor
// moved; choice changes and button presses do not raise it.
constexpr int kCursorSound = 152;

// Label alignment of the menus (0 centred, 1 left, 2 right) as the outlined-text alignment
// (0 left, 1 centred, 2 right).
int OutlineAlign(int labelAlign) {
  // Example: a left-aligned label (1) becomes outline alignment 0, a right-aligned one (2) stays
  // 2, and 0 or any other value falls to 1, centred.
  switch (labelAlign) {
    case 1:
      return 0;
    case 2:
      return 2;
    default:
      return 1;
  }
}

// Each channel is clamped to 0..255 before packing, so an alpha computed as 300 gives 255 and a
// negative one gives 0 instead of spilling into the next byte. Example: Argb(128, 10, 20, 30) =
// 0x800A141E.
uint32_t Argb(int a, int r, int g, int b) {
  auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// DrawRect takes four colours, given here as left, right, left, right, so one call draws a box
// whose colour can change only from its left edge to its right.
void Rect(int x, int y, int w, int h, uint32_t left, uint32_t right, int priority) {
  DrawRect(nullptr, x, y, w, h, left, right, left, right, priority);
}

// Renders text lines in white into a new 1024 x 64 texture, each centred in boxWidth; null when
// the texture cannot be made.
TextureHandle* RenderLines(std::span<const std::string_view> lines, int height, int weight, int boxWidth,
                           int texWidth = 1024, int texHeight = 64, uint32_t colour = 0xFFFFFFFF) {
  // The caller owns the returned texture and frees it with FreeTexture. The box width goes in as x
  // with flags 1. Each line is placed 22 pixels below the one before, so the default 64-pixel-high
  // texture has room for two lines of height 22.
  TextureHandle* texture = CreateTexture(texWidth, texHeight, vt::gfx::FMT_A8R8G8B8);
  if (!texture) {
    DebugPrint("menu: no texture for the info text\n");
    return nullptr;
  }
  vt::text::FontManageDesc desc;
  desc.SetDefaults();
  desc.height = height;
  desc.weight = static_cast<uint32_t>(weight);
  desc.quality = 4;
  vt::text::CD3DXFontManage font(desc);
  font.SetTargetTexture(texture);
  font.BeginDraw();
  int y = 0;
  for (std::string_view line : lines) {
    const std::string text(line);
    vt::text::DrawStringArgs args;
    args.x = boxWidth;
    args.y = y;
    args.text = text.c_str();
    args.colour = colour;
    args.flags = 1;
    // An empty line is not drawn but still uses its 22 pixels, so an empty first line pushes the
    // second one down.
    if (!text.empty()) font.DrawString(args);
    y += 22;
  }
  font.EndDraw();
  return texture;
}

}  // namespace

// ---- Elements ----

CGameMenu_Element::CGameMenu_Element(std::string_view l, std::string_view i, int32_t k)
    : kind(k), label(l), id(i) {}

// The element under the cursor gets 255 for this argument and every other element gets 128.
void CGameMenu_Element::Draw(int x, int y) {
  vt::text::DrawSysFontText(x, y, label.c_str(), 255, isCursor ? 255 : 128, 2, 1, 14, 24, 11, 0);
}

// A normal element can be selected, so it can hold the cursor and be decided. It reports a
// decision only when its id is in the set's result names.
CPauseMenu_NormalElement::CPauseMenu_NormalElement(std::string_view l, std::string_view i)
    : CGameMenu_Element(l, i, kElementNormal) {
  selectable = 1;
}

// Does not set selectable. The cursor step in CGameMenuSet::Input skips every element whose
// selectable is zero.
CGameMenu_SpaceElement::CGameMenu_SpaceElement() : CGameMenu_Element("", "", kElementSpacer) {}

// A height of 0 keeps the initial height. The height counts toward TotalHeight and the Draw layout
// but is never drawn itself.
CPauseMenu_SpaceElement::CPauseMenu_SpaceElement(int32_t h) {
  if (h != 0) height = h;
}

// choiceX is the horizontal offset of the choice text from the menu's centreX in
// CPauseMenu_Default::Draw.
CGameMenu_SelectElement::CGameMenu_SelectElement(std::string_view l, std::string_view i, int32_t x)
    : CGameMenu_Element(l, i, kElementNormal), choiceX(x) {
  selectable = 1;
}

// Returns null for an index out of range. Draw reads null as "no choice text" and then draws
// neither the text nor the arrows.
const char* CGameMenu_SelectElement::GetChoiceLabel(int i) {
  if (i < 0 || i >= static_cast<int>(choices.size())) return nullptr;
  return choices[i].label.c_str();
}

std::string CGameMenu_SelectElement::GetChoiceText(int i) {
  if (i < 0 || i >= static_cast<int>(choices.size())) return {};
  return choices[i].text;
}

// An index out of range gives 0, the same result as a real choice whose value is 0.
int32_t CGameMenu_SelectElement::GetChoiceValue(int i) {
  if (i < 0 || i >= static_cast<int>(choices.size())) return 0;
  return choices[i].value;
}

// Direction 6 moves to the next choice and 4 to the one before, stopping at both ends without
// wrapping. Example: with 3 choices at index 2, direction 6 fails the check 3 < 3 and returns 0.
// The return value is 1 only when the index changed.
int CGameMenu_SelectElement::ChangeChoice(int direction) {
  const int count = static_cast<int>(choices.size());
  if (direction == 6 && choiceIndex + 1 < count) {
    ++choiceIndex;
    return 1;
  }
  if (direction == 4 && choiceIndex > 0 && count > 0) {
    --choiceIndex;
    return 1;
  }
  return 0;
}

// An index out of range is ignored and the current choice stays.
void CGameMenu_SelectElement::SetChoiceIndex(int i) {
  if (i >= 0 && i < static_cast<int>(choices.size())) choiceIndex = i;
}

void CGameMenu_SelectElement::SetChoiceLabel(int i, std::string_view text) {
  if (i >= 0 && i < static_cast<int>(choices.size())) choices[i].label = std::string(text);
}

// Appends without touching choiceIndex, so the selected choice stays where it was.
void CGameMenu_SelectElement::AddChoice(const GameMenuChoice& choice) { choices.push_back(choice); }

// Deciding this element opens the set named target through the owner, as long as the set has an
// owner.
CGameMenu_FolderElement::CGameMenu_FolderElement(std::string_view l, std::string_view i, std::string_view t)
    : CGameMenu_Element(l, i, kElementFolder), target(t) {
  selectable = 1;
}

// Deciding this element sets endState to 1, the same end a cancel press gives.
CPauseMenu_ExitElement::CPauseMenu_ExitElement(std::string_view l, std::string_view i)
    : CGameMenu_Element(l, i, kElementExit) {
  selectable = 1;
}

// ---- Sets ----

CGameMenuSet::CGameMenuSet(CGameMenuManager* o, std::string_view n, bool registerWithOwner)
    : owner(o), name(n) {
  // A registered set is owned by the manager and deleted in DeleteSets. This is why callers can
  // write `new CGameCommonMenuSet(this, ...)` and never keep the pointer.
  if (owner && registerWithOwner) owner->RegisterSet(this);
}

CGameMenuSet::~CGameMenuSet() {
  // The set owns every element added through AddElement and deletes them all here.
  for (CGameMenu_Element* e : elements) delete e;
}

// Ownership passes to the set. A null element is not stored, and the element is returned so
// callers can keep a typed pointer to it.
CGameMenu_Element* CGameMenuSet::AddElement(CGameMenu_Element* element) {
  if (element) elements.push_back(element);
  return element;
}

// Only elements whose id is listed here make Decide set the owner's decided flag.
void CGameMenuSet::AddResultName(std::string_view id) { resultNames.emplace_back(id); }

CGameMenu_Element* CGameMenuSet::FindElement(std::string_view id) {
  for (CGameMenu_Element* e : elements)
    if (e->id == id) return e;
  return nullptr;
}

// Picks the first choice whose value matches. When no choice matches, or no element has that id,
// the choice index does not change.
void CGameMenuSet::SelectChoiceByValue(std::string_view id, int32_t value) {
  CGameMenu_Element* e = FindElement(id);
  if (!e) return;
  for (int i = 0; i < e->GetChoiceCount(); ++i) {
    if (e->GetChoiceValue(i) == value) {
      e->SetChoiceIndex(i);
      return;
    }
  }
}

// Gives 0 when the id is not found or the element has no choice selected.
int32_t CGameMenuSet::GetElementValue(std::string_view id) {
  CGameMenu_Element* e = FindElement(id);
  if (!e || e->GetChoiceIndex() < 0) return 0;
  return e->GetChoiceValue(e->GetChoiceIndex());
}

CGameMenu_Element* CGameMenuSet::CursorElement() {
  if (cursor < 0 || cursor >= static_cast<int>(elements.size())) return nullptr;
  return elements[cursor];
}

int32_t CGameMenuSet::TotalHeight() {
  int32_t h = 0;
  for (CGameMenu_Element* e : elements) h += e->GetHeight();
  return h;
}

// Only sets the isCursor flags; the frame counters that Input keeps are not touched.
void CGameMenuSet::MarkCursor() {
  for (size_t i = 0; i < elements.size(); ++i) elements[i]->isCursor = static_cast<int>(i) == cursor;
}

// The argument is ignored. Only endState is cleared and the cursor is kept, so reopening a set
// puts the cursor back on the element it was on.
void CGameMenuSet::Reset(int) { endState = 0; }

// Also copies the id into the owner's resultName. An unknown id changes neither the cursor nor
// resultName.
void CGameMenuSet::SetCursorById(std::string_view id) {
  for (size_t i = 0; i < elements.size(); ++i) {
    if (elements[i]->id == id) {
      cursor = static_cast<int32_t>(i);
      if (owner) owner->resultName = std::string(id);
      return;
    }
  }
}

// Every set receives the input on every frame, so the frame counters run for all of them. Only the
// active set moves its cursor, changes a choice or handles a button. Returns 1 only when the
// cursor moved.
int CGameMenuSet::Input(int direction, int button) {
  const int count = static_cast<int>(elements.size());
  if (count == 0) return 0;
  // A cursor out of range, including the initial value, is moved to the first element before
  // anything reads it.
  if (cursor < 0 || cursor >= count) cursor = 0;
  int result = 0;
  if (active && (direction == 8 || direction == 2)) {
    previousCursor = cursor;
    int c = cursor;
    bool found = false;
    // A set without a selectable element keeps its cursor instead of stepping for ever.
    for (int steps = 0; steps < count; ++steps) {
      // Adding count before taking the remainder keeps the index from going negative. Example:
      // with 3 elements and the cursor at 0, direction 8 gives (0+2)%3 = 2, and direction 2 from 2
      // gives 0.
      c = direction == 8 ? (c + count - 1) % count : (c + 1) % count;
      if (elements[c]->selectable) {
        found = true;
        break;
      }
    }
    // If only the current element can be selected, the search comes back to it on the last step
    // and the result is 0. If no element can be selected, the cursor stays where it is.
    if (found) cursor = c;
    result = cursor != previousCursor ? 1 : 0;
  }
  // framesUnderCursor and framesAway drive the shake and the fade in DrawCursorBar. framesAway
  // stops at 999999 so it cannot overflow.
  for (int i = 0; i < count; ++i) {
    CGameMenu_Element* e = elements[i];
    e->isCursor = i == cursor;
    if (i == cursor) {
      ++e->framesUnderCursor;
      e->framesAway = 0;
    } else {
      if (e->framesAway < 999999) ++e->framesAway;
      e->framesUnderCursor = 0;
    }
  }
  // An inactive set counts idle frames, capped at 99999, and sets activeFrames to zero. Draw uses
  // both counters to fade sets out and in over 16 frames.
  if (!active) {
    if (idleFrames < 99999) ++idleFrames;
    activeFrames = 0;
    return result;
  }
  // resultName follows the cursor on every active frame, even when nothing is decided, so after a
  // decision it still holds the decided id.
  CGameMenu_Element* current = elements[cursor];
  if (owner) owner->resultName = current->id;
  // A choice change is not a cursor move: the result (and with it the cursor sound) tells only
  // of the cursor. Screens read a changed choice from the element itself.
  current->ChangeChoice(direction);
  // Only one button is handled per frame, in this order: decide, then cancel (endState 1), then
  // the alternate button (endState 2). The manager reads endState and resets it.
  if (button == kMenuButtonDecide)
    Decide(current);
  else if (button == kMenuButtonCancel)
    endState = 1;
  else if (button == kMenuButtonAlt)
    endState = 2;
  ++activeFrames;
  idleFrames = 0;
  return result;
}

void CGameMenuSet::Decide(CGameMenu_Element* element) {
  if (!element) return;
  switch (element->kind) {
    case kElementExit:
      endState = 1;
      break;
    case kElementFolder:
      if (owner) owner->OpenSet(element->GetFolderTarget(), 1);
      break;
    case kElementNormal:
      // The owner check comes after the search, so an element that is not a result name does
      // nothing even when the set has an owner.
      if (std::find(resultNames.begin(), resultNames.end(), element->id) != resultNames.end() && owner) {
        owner->resultName = element->id;
        owner->decided = 1;
      }
      break;
    default:
      break;
  }
}

// Places elements by index at lineSpacing intervals, whatever their heights;
// CPauseMenu_Default::Draw places them by height instead.
void CGameMenuSet::DrawElements() {
  if (!owner) return;
  for (size_t i = 0; i < elements.size(); ++i)
    elements[i]->Draw(owner->x, owner->y + static_cast<int>(i) * owner->lineSpacing);
}

// ---- Manager ----

CGameMenuManager::~CGameMenuManager() { DeleteSets(); }

void CGameMenuManager::RegisterSet(CGameMenuSet* set) {
  if (set) sets.push_back(set);
}

// The list is swapped out before the deletes, so sets is already empty while the set destructors
// run. currentSet is left as it was; CurrentSet checks the range and returns null.
void CGameMenuManager::DeleteSets() {
  std::vector<CGameMenuSet*> doomed;
  doomed.swap(sets);
  for (CGameMenuSet* s : doomed) delete s;
}

void CGameMenuManager::ClearSets() { DeleteSets(); }

CGameMenuSet* CGameMenuManager::CurrentSet() {
  if (currentSet < 0 || currentSet >= static_cast<int>(sets.size())) return nullptr;
  return sets[currentSet];
}

CGameMenuSet* CGameMenuManager::FindSet(std::string_view name) {
  for (CGameMenuSet* s : sets)
    if (s->name == name) return s;
  return nullptr;
}

CGameMenu_Element* CGameMenuManager::GetCursorElement() {
  CGameMenuSet* s = CurrentSet();
  return s ? s->CursorElement() : nullptr;
}

// Records the set that was current, makes the found set current, clears its endState and raises
// setOpened for this frame. Returns the set's index, or -1 when no set has that name.
int CGameMenuManager::OpenSet(std::string_view name, int arg) {
  for (size_t i = 0; i < sets.size(); ++i) {
    if (sets[i]->name == name) {
      previousSet = currentSet;
      SetCurrentSet(static_cast<int>(i));
      sets[i]->Reset(arg);
      setOpened = 1;
      return static_cast<int>(i);
    }
  }
  return -1;
}

// After the first end code every later call returns 0. decided and setOpened are cleared at the
// start of each call, so they last for one frame only. Each set's active flag is fixed before the
// loop, so a set opened during the loop does not act on the same press.
int CGameMenuManager::Input(int direction, int button) {
  if (endCode || sets.empty()) return 0;
  decided = 0;
  setOpened = 0;
  for (size_t i = 0; i < sets.size(); ++i) sets[i]->active = static_cast<int>(i) == currentSet;
  int result = 0;
  for (size_t i = 0; i < sets.size(); ++i) {
    CGameMenuSet* s = sets[i];
    // When more than one set reports a move, the last non-zero result is kept.
    const int r = s->Input(direction, button);
    if (r) result = r;
    // A set that ends goes back to its parent set when it has one. A set with no parent ends the
    // whole menu: endCode is 2 after the alternate button and 1 after cancel or an exit element.
    if (s->endState) {
      const int ended = s->endState;
      s->endState = 0;
      if (!s->parentName.empty())
        OpenSet(s->parentName, -1);
      else
        endCode = ended == 2 ? 2 : 1;
    }
  }
  return result;
}

// ---- The shared menu look ----

CPauseMenu_Default::CPauseMenu_Default() { y = 240; }

CPauseMenu_Default::~CPauseMenu_Default() { FreeTexture(ownedTexture); }

void CPauseMenu_Default::SetTitle(std::string_view text) { title = std::string(text); }

int CPauseMenu_Default::Input(int direction, int button) {
  // While input is disabled the manager still runs with no input, so the counters and fades keep
  // moving during the open and close animations.
  const int r = inputEnabled ? CGameMenuManager::Input(direction, button) : CGameMenuManager::Input(0, 0);
  Update();
  if (r) g_SeRequest[kCursorSound] = 1;
  return r;
}

void CPauseMenu_Default::MarkCursorElements() {
  for (CGameMenuSet* s : sets) s->MarkCursor();
}

// Every change of state restarts stateFrames from zero.
void CPauseMenu_Default::SetOpenState(int32_t s) {
  openState = s;
  stateFrames = 0;
}

// Input is turned off as soon as closing starts, so presses during the fade-out are ignored.
void CPauseMenu_Default::StartClosing() {
  SetOpenState(kClosing);
  inputEnabled = 0;
}

// Once fade reaches or passes either 0 or 1, it is clamped and the state changes. Example: with a
// step of 0.25 from 0, the fourth call reaches 1.0, switches state and returns 1.
int CPauseMenu_Default::StepFade(float step, int32_t endStateWhenDone) {
  fade += step;
  if (fade >= 1.0f || fade <= 0.0f) {
    fade = std::clamp(fade, 0.0f, 1.0f);
    SetOpenState(endStateWhenDone);
    return 1;
  }
  return 0;
}

// Input is turned on only once the fade-in has finished. An end code from the manager while open
// starts the close and marks the menu as both declined and cancelled; the dialogs tell a decided
// answer apart by their own result flags.
void CPauseMenu_Default::StepOpenClose() {
  switch (openState) {
    case kStart:
      fade = 0.0f;
      SetOpenState(kOpening);
      break;
    case kOpening:
      if (StepFade(openStep, kOpen)) inputEnabled = 1;
      break;
    case kOpen:
      if (endCode) {
        SetOpenState(kClosing);
        declined = 1;
        cancelled = 1;
        inputEnabled = 0;
      }
      break;
    case kClosing:
      StepFade(closeStep, kClosed);
      break;
    default:
      break;
  }
}

// The cursor flags are set again on every frame, so they stay right even on frames when Input was
// not called.
void CPauseMenu_Default::Update() {
  MarkCursorElements();
  StepOpenClose();
  ++frameCount;
  ++stateFrames;
}

// Example: with glyphHeight 24 the bar starts 3 pixels below barY and is 18 pixels high. The
// cursor bar keeps the alpha of colour and shakes for its first 16 frames; at frame 4 it is offset
// by (1 - 4/16) * 3 = 2 pixels.
void CPauseMenu_Default::DrawCursorBar(int barX, int barY, uint32_t colour, CGameMenu_Element* element) {
  if (!element) return;
  const int alpha = static_cast<int>(colour >> 24);
  uint32_t rgb;
  int a;
  int yy = barY + glyphHeight / 8;
  if (element->isCursor) {
    rgb = 0xE6323C;
    a = alpha;
    const int frames = element->framesUnderCursor;
    if (frames < 16) {
      static constexpr int kShake[4] = {3, -3, 0, 0};
      yy += static_cast<int>((1.0f - static_cast<float>(frames) / 16.0f) * kShake[frames % 4]);
    }
  } else {
    // A bar that is not under the cursor fades out over 16 frames after the cursor leaves.
    // Example: after 8 frames away it is drawn at half alpha; from 16 frames on it is not drawn at
    // all.
    rgb = 0x73191E;
    const int away = std::min(element->framesAway, 16);
    a = static_cast<int>(static_cast<float>(alpha) * (1.0f - static_cast<float>(away) / 16.0f));
  }
  if (a <= 0) return;
  // A narrow menu gets a 320-wide bar starting 20 pixels left of x; otherwise the bar covers the
  // full 640 width from 0.
  const int left = narrow ? x - 20 : 0;
  (void)barX;
  const int width = narrow ? 320 : 640;
  Rect(left, yy, width, glyphHeight - glyphHeight / 4, static_cast<uint32_t>(a) << 24 | rgb, rgb,
       layer + 256);
}

void CPauseMenu_Default::DrawElementLabel(CGameMenu_Element* element, int labelX, int labelY, int grey,
                                          int alpha) {
  vt::text::DrawOutlinedText(labelX, labelY, element->label.c_str(), grey, alpha, glyphWidth, glyphHeight,
                             OutlineAlign(labelAlign), layer);
}

// e is the eased value of fade. It scales the vertical spacing, so the elements spread out from y
// as the menu opens. presence fades an inactive set out over 16 idle frames and fades the active
// set in over 16 active frames; an activeFrames of 0 counts as fully present.
void CPauseMenu_Default::Draw() {
  if (fade <= 0.0f) return;
  const float e = CalcEase(1, fade);
  const int priority = layer + 256;
  for (CGameMenuSet* s : sets) {
    float presence;
    if (!s->active)
      presence = 1.0f - static_cast<float>(std::min(s->idleFrames, 16)) / 16.0f;
    else
      presence = s->activeFrames == 0 ? 1.0f : static_cast<float>(std::min(s->activeFrames, 16)) / 16.0f;
    const int setAlpha = static_cast<int>(fade * presence * 255.0f);
    const int total = s->TotalHeight();
    int above = 0;
    for (CGameMenu_Element* el : s->elements) {
      int ey;
      // Mode 0 centres the set on y: with total 72 and e at 1, the first element is drawn at y-36.
      // Mode 1 hangs the set below y. Any other mode keeps the y from the last draw.
      if (verticalMode == 0)
        ey = y + static_cast<int>((static_cast<float>(above) - static_cast<float>(total) / 2.0f) * e);
      else if (verticalMode == 1)
        ey = y + static_cast<int>(static_cast<float>(above) * e);
      else
        ey = el->drawnY;
      el->drawnY = ey;
      above += el->GetHeight();
      // When the set is invisible, only the drawing is skipped; drawnY and the running height are
      // still updated.
      if (setAlpha <= 0) continue;
      const int grey = static_cast<int>(el->GetAlpha() * opacity * 255.0f);
      DrawElementLabel(el, centreX, ey, grey, setAlpha);
      const int index = el->GetChoiceIndex();
      const char* choice = index >= 0 ? el->GetChoiceLabel(index) : nullptr;
      if (choice) {
        const int cx = el->GetChoiceX() + centreX;
        vt::text::DrawOutlinedText(cx, ey, choice, grey, setAlpha, glyphWidth, glyphHeight, 1, layer);
        // The arrows sit glyphWidth plus half the choice width out from cx, and move out by up to
        // 7 pixels as framesUnderCursor goes round 16. Example: glyphWidth 14, choice 40 wide,
        // frame 5 gives 14+20+2 = 36. An arrow is drawn only on a side where another choice
        // exists.
        int h = glyphWidth + vt::text::MeasureSysFontText(choice, glyphWidth) / 2;
        if (el->framesUnderCursor > 0) h += (el->framesUnderCursor % 16) / 2;
        if (index > 0)
          vt::text::DrawOutlinedText(cx - h, ey, "<", grey, setAlpha, glyphWidth, glyphHeight, 1, layer);
        if (index + 1 < el->GetChoiceCount())
          vt::text::DrawOutlinedText(cx + h, ey, ">", grey, setAlpha, glyphWidth, glyphHeight, 1, layer);
      }
      if (drawCursorBars) DrawCursorBar(centreX, ey, Argb(setAlpha, grey, grey, grey), el);
    }
  }
  // The title box is sized from the first set's height plus 32, scaled by e. In modes other than 0
  // and 1, titleBoxTop keeps its last value. The two 1-pixel lines lie 4 pixels inside the top and
  // bottom edges.
  if (drawTitleBox && !sets.empty()) {
    const int box = static_cast<int>(static_cast<float>(sets[0]->TotalHeight() + 32) * e);
    if (verticalMode == 0)
      titleBoxTop = y - box / 2;
    else if (verticalMode == 1)
      titleBoxTop = y - static_cast<int>(16.0f * e);
    const int top = titleBoxTop;
    const int width = narrow ? 320 : 640;
    vt::text::DrawOutlinedText(x + 32, top - 10, title.c_str(), static_cast<int>(opacity * 255.0f), 255, 10,
                               14, 0, layer);
    const int g = static_cast<int>(220.0f * opacity);
    const uint32_t line = Argb(255, g, g, g);
    Rect(x, top + 4, width, 1, line, line, priority);
    Rect(x, top + box - 4, width, 1, line, line, priority);
    Rect(x, top, width, box, 0xB4000000, 0xB4000000, priority);
  }
  if (drawBackground) {
    // Two bloom passes, first mode 3 and then mode 1, each with a strength equal to fade clamped
    // to 0..1.
    for (int mode : {3, 1}) {
      BloomPass bloom{};
      bloom.mode = mode;
      bloom.w = 640;
      bloom.h = 480;
      bloom.shift = 0.75f;
      bloom.value = std::clamp(fade, 0.0f, 1.0f);
      bloom.colour = 0xFFFFFFFF;
      bloom.list = &g_MainDrawList;
      bloom.priority = priority;
      DrawBloomPass(bloom);
    }
  }
}

// ---- Info group ----

CGameMenu_InfoGrp::CGameMenu_InfoGrp() = default;

CGameMenu_InfoGrp::~CGameMenu_InfoGrp() { FreeTexture(infoTexture); }

// The old texture is freed first. When line2 is empty only one line is rendered.
void CGameMenu_InfoGrp::RenderInfoLines(std::string_view line1, std::string_view line2, int boxWidth) {
  FreeTexture(infoTexture);
  const std::string_view lines[2] = {line1, line2};
  infoTexture =
      RenderLines(std::span<const std::string_view>(lines, line2.empty() ? 1 : 2), 22, 400, boxWidth);
}

// The text is reported through the e2e hook before it is rendered, 512 wide for a narrow menu and
// 1024 otherwise.
void CGameMenu_InfoGrp::SetInfoText(std::string_view text) {
  vt::e2e::ReportBoxText(text);
  RenderInfoLines(text, {}, narrow ? 512 : 1024);
}

// The 1024-wide info texture is drawn 716 wide. It rises 9 pixels for each element of the last
// set, scaled by the ease; with 3 elements fully open it sits at y-27+infoYOffset. The filter mode
// is 2 only for this sprite and is set back to 1 after it.
void CGameMenu_InfoGrp::Draw() {
  if (fade > 0.0f && infoTexture) {
    const float e = CalcEase(1, fade);
    const int count = sets.empty() ? 0 : static_cast<int>(sets.back()->elements.size());
    const int ix = narrow ? x : -38;
    const int iy = y - static_cast<int>(9.0f * static_cast<float>(count) * e) + infoYOffset;
    g_DrawFilterMode = 2;
    DrawSprite(nullptr, infoTexture, ix, iy, 716, 64, 0, 0, 1024, 64,
               Argb(static_cast<int>(fade * 255.0f), 255, 255, 255), 0, layer + 256);
    g_DrawFilterMode = 1;
  }
  CPauseMenu_Default::Draw();
  // The dim layer is a black rectangle over the whole 640 x 480 screen, drawn after the menu, with
  // alpha dim times fade.
  if (dim && fade > 0.0f) {
    const uint32_t c = Argb(static_cast<int>(static_cast<float>(dim) * fade), 0, 0, 0);
    Rect(0, 0, 640, 480, c, c, layer + 256);
  }
}

// ---- Common sets ----

CGameCommonMenuSet::CGameCommonMenuSet(CGameMenuManager* o, std::string_view n)
    : CGameMenuSet(o, n, n != "COMMON_KEY_MENU") {
  // COMMON_KEY_MENU is neither registered with the owner nor given any elements. Every other name
  // gets the YES, NO and OK result names. A name not listed below gets those result names but no
  // elements.
  if (n == "COMMON_KEY_MENU") return;
  AddResultName("MENU_YES");
  AddResultName("MENU_NO");
  AddResultName("MENU_OK");
  if (n == "COMMON_YESNO_MENU") {
    AddElement(new CPauseMenu_SpaceElement(24));
    AddElement(new CPauseMenu_NormalElement("YES", "MENU_YES"));
    AddElement(new CPauseMenu_NormalElement("NO", "MENU_NO"));
    // SetCursorById also sets the owner's resultName, so a dialog starts with its default answer
    // in resultName.
    SetCursorById("MENU_NO");
  } else if (n == "COMMON_OK_MENU") {
    AddElement(new CPauseMenu_SpaceElement(24));
    AddElement(new CPauseMenu_NormalElement("  OK  ", "MENU_OK"));
    SetCursorById("MENU_OK");
  } else if (n == "COMMON_INPUTIP_MENU" || n == "COMMON_WAIT") {
    AddElement(new CPauseMenu_SpaceElement(48));
  } else if (n == "COMMON_SEARCH") {
    AddElement(new CPauseMenu_SpaceElement(24));
    AddElement(new CPauseMenu_NormalElement("SEARCH", "MENU_YES"));
    AddElement(new CPauseMenu_NormalElement("RETURN", "MENU_NO"));
    SetCursorById("MENU_NO");
  } else if (n == "COMMON_CREATE") {
    AddResultName("MENU_CREATE");
    AddElement(new CPauseMenu_SpaceElement(24));
    AddElement(new CPauseMenu_NormalElement("YES", "MENU_YES"));
    AddElement(new CPauseMenu_NormalElement("NO", "MENU_NO"));
    AddElement(new CPauseMenu_NormalElement("CREATE", "MENU_CREATE"));
    SetCursorById("MENU_YES");
  }
}

// ---- Yes/no ----

CGameMenu_YESNO::CGameMenu_YESNO() {
  title = "Information";
  drawBackground = 0;
  // The set registers itself with this menu, which then owns it; the pointer is not kept.
  new CGameCommonMenuSet(this, "COMMON_YESNO_MENU");
}

void CGameMenu_YESNO::Update() {
  MarkCursorElements();
  StepOpenClose();
  // decided lasts one frame only, and the check on the closing states keeps a second decision from
  // restarting the close. A cancel does not come here: StepOpenClose marks it as declined and
  // cancelled.
  if (decided && openState != kClosing && openState != kClosed) {
    if (resultName == "MENU_YES") {
      confirmed = 1;
      StartClosing();
    } else if (resultName == "MENU_NO") {
      declined = 1;
      StartClosing();
    }
  }
  ++frameCount;
  ++stateFrames;
}

// ---- Digit entry ----

CGameMenu_InputIP::CGameMenu_InputIP() {
  drawBackground = 0;
  infoYOffset = -18;
  new CGameCommonMenuSet(this, "COMMON_INPUTIP_MENU");
  SetEntryMode(0);
}

CGameMenu_InputIP::~CGameMenu_InputIP() { FreeTexture(digitTexture); }

void CGameMenu_InputIP::SetEntryMode(int mode) {
  entryMode = mode;
  // Mode 0 has twelve digits, shown in four groups of three; mode 1 has five; any other mode has
  // none. The entry cursor goes back to 0 when it would be past the last digit.
  digitCount = mode == 0 ? 12 : mode == 1 ? 5 : 0;
  if (entryCursor >= digitCount) entryCursor = 0;
}

void CGameMenu_InputIP::SetDigits(const char* text) {
  size_t pos = 0;
  for (int i = 0; i < digitCount; ++i) {
    // The separator before digits 3, 6 and 9 of an address is skipped, whatever it is.
    if (entryMode == 0 && (i == 3 || i == 6 || i == 9) && text && text[pos] != '\0') ++pos;
    const char c = text ? text[pos] : '\0';
    if (c == '\0') {
      digits[i] = 0;  // a short text: the missing digits are 0
      continue;
    }
    digits[i] = c >= '0' && c <= '9' ? c - '0' : 0;
    ++pos;
  }
}

int CGameMenu_InputIP::GetText(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  size_t n = 0;
  for (int i = 0; i < digitCount; ++i) {
    if (entryMode == 0 && (i == 3 || i == 6 || i == 9)) {
      if (n + 1 >= size) break;
      buffer[n++] = '.';
    }
    if (n + 1 >= size) break;
    buffer[n++] = static_cast<char>('0' + std::clamp(digits[i], 0, 9));
  }
  buffer[n] = '\0';
  return static_cast<int>(n);
}

void CGameMenu_InputIP::SetPrompt(std::string_view text) { SetInfoText(text); }

// The digits themselves are kept. Only the cursor and result flags are cleared, and the open
// animation starts again from kStart.
void CGameMenu_InputIP::ResetEntry() {
  entryCursor = 0;
  entryState = 0;
  decided = 0;
  declined = 0;
  cancelled = 0;
  endCode = 0;
  SetOpenState(kStart);
  RenderDigits();
}

// The cursor digit is wrapped in inline colour markup and the colour is set back after it. The
// text is rendered into a 512 x 32 texture.
void CGameMenu_InputIP::RenderDigits() {
  std::string text;
  for (int i = 0; i < digitCount; ++i) {
    if (entryMode == 0 && i > 0 && i % 3 == 0) text += ".";
    char d[4];
    std::snprintf(d, sizeof d, "%d", std::clamp(digits[i], 0, 9));
    if (i == entryCursor) {
      text += "\\@COLOR@<230,0,0,255>";
      text += d;
      text += "\\@COLOR@<230,230,230,255>";
    } else {
      text += d;
    }
  }
  renderedDigits = text;
  FreeTexture(digitTexture);
  const std::string_view lines[1] = {text};
  digitTexture = RenderLines(lines, 28, 700, 512, 512, 32, 0xFFE6E6E6);
}

// Left and right move the entry cursor with wrap-around. Up and down step the digit: (9+1)%10 = 0,
// and (0+9)%10 = 9 steps down from 0. The same input then goes to the base class, so a cancel
// still ends the box through endCode.
int CGameMenu_InputIP::Input(int direction, int button) {
  if (inputEnabled && digitCount > 0) {
    bool changed = true;
    switch (direction) {
      case 4:
        entryCursor = entryCursor == 0 ? digitCount - 1 : entryCursor - 1;
        break;
      case 6:
        entryCursor = entryCursor + 1 >= digitCount ? 0 : entryCursor + 1;
        break;
      case 8:
        digits[entryCursor] = (digits[entryCursor] + 1) % 10;
        break;
      case 2:
        digits[entryCursor] = (digits[entryCursor] + 9) % 10;
        break;
      default:
        changed = false;
        break;
    }
    if (changed) RenderDigits();
    if (button == kMenuButtonDecide && entryState == 0) entryState = 1;
  }
  return CPauseMenu_Default::Input(direction, button);
}

void CGameMenu_InputIP::Update() {
  CPauseMenu_Default::Update();
  // entryState goes from 1 to 2 as soon as the close starts, so a decide starts the close only
  // once.
  if (entryState == 1) {
    StartClosing();
    entryState = 2;
  }
}

void CGameMenu_InputIP::Draw() {
  if (fade > 0.0f && digitTexture) {
    g_DrawFilterMode = 2;
    // The digit line slides 12 pixels down as fade grows, starting 14 pixels above y, and is drawn
    // before the info text and the menu.
    DrawSprite(nullptr, digitTexture, 64, y + static_cast<int>(12.0f * fade) - 14, 512, 32, 0, 0, 512, 32,
               Argb(static_cast<int>(fade * 255.0f), 255, 255, 255), 0, layer + 256);
    g_DrawFilterMode = 1;
  }
  CGameMenu_InfoGrp::Draw();
}

// ---- Key and pad capture ----

CGameMenu_InputKey::CGameMenu_InputKey(int p, int pad) : player(p), padSlot(pad) {
  title = "Information";
  drawBackground = 0;
  narrow = 1;
}

void CGameMenu_InputKey::Update() {
  MarkCursorElements();
  StepOpenClose();
  // Listens from the first frame, through the opening fade, so that a press while the box fades
  // in is not lost; the press that opened the box went down on an earlier frame and is not seen
  // again. Once a press has started the closing, later ones are left alone: they would replace
  // the captured code or turn it into a cancel.
  if (openState < kClosing) {
    int code = 0;
    // A key press is captured as the answer; a pad press instead declines and closes the box.
    if (FindPressedAssignableKey(g_InputManager.GetKeyboardState(), &code)) {
      capturedCode = code;
      StartClosing();
    } else if (padSlot >= 0 && GetPadButtonNumber(padSlot) != 0) {
      declined = 1;
      StartClosing();
    }
  }
  ++frameCount;
  ++stateFrames;
}

CGameMenu_InputPad::CGameMenu_InputPad(int pad) : padSlot(pad) {
  title = "Information";
  drawBackground = 0;
  narrow = 1;
}

void CGameMenu_InputPad::Update() {
  MarkCursorElements();
  StepOpenClose();
  if (openState < kClosing) {  // as the key box: from the first frame until a press closes it
    int code = 0;
    const int button = padSlot >= 0 ? GetPadButtonNumber(padSlot) : 0;
    // The reverse of the key box: a pad button is captured as the answer and a key press declines.
    if (button != 0) {
      capturedCode = button;
      StartClosing();
    } else if (FindPressedAssignableKey(g_InputManager.GetKeyboardState(), &code)) {
      declined = 1;
      StartClosing();
    }
  }
  ++frameCount;
  ++stateFrames;
}

// ---- Online pop-up ----

CGameMenu_Network::CGameMenu_Network() {
  title = "Network";
  drawBackground = 0;
  // Cursor bars stay off until SetPopupKind picks a kind that has choices.
  layer = 763;
  drawCursorBars = 0;
}

void CGameMenu_Network::SetPopupKind(int kind) {
  // The old sets are deleted and currentSet is set to 0 before the new one is built. A kind
  // outside 1..5 leaves the pop-up with no sets, so the manager's Input returns 0.
  DeleteSets();
  currentSet = 0;
  static constexpr const char* kNames[] = {nullptr,          "COMMON_WAIT",   "COMMON_YESNO_MENU",
                                           "COMMON_OK_MENU", "COMMON_SEARCH", "COMMON_CREATE"};
  if (kind < 1 || kind > 5) return;
  new CGameCommonMenuSet(this, kNames[kind]);
  drawCursorBars = kind == 1 ? 0 : 1;
}

void CGameMenu_Network::SetMessage(std::string_view line1, std::string_view line2) {
  RenderInfoLines(line1, line2, 1024);
}

int CGameMenu_Network::Input(int direction, int button) {
  if (!inputEnabled) {
    direction = 0;
    button = 0;
  }
  // The cancel button is dropped unless cancelAllowed is set, so a pop-up that may not be
  // cancelled cannot be closed through endCode.
  if (button == kMenuButtonCancel && !cancelAllowed) button = 0;
  const int r = CGameMenuManager::Input(direction, button);
  Update();
  if (r) g_SeRequest[kCursorSound] = 1;
  return r;
}

void CGameMenu_Network::Update() {
  MarkCursorElements();
  StepOpenClose();
  if (decided && openState != kClosing && openState != kClosed) {
    // resultValue is 0 for YES or OK, 1 for NO (which also sets declined), and 2 for CREATE.
    if (resultName == "MENU_YES" || resultName == "MENU_OK") {
      resultValue = 0;
      StartClosing();
    } else if (resultName == "MENU_NO") {
      resultValue = 1;
      declined = 1;
      StartClosing();
    } else if (resultName == "MENU_CREATE") {
      resultValue = 2;
      StartClosing();
    }
  }
  ++frameCount;
  ++stateFrames;
}
