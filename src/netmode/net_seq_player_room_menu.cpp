// The player room's screen and its popups.
#include "netmode/net_seq_player_room_menu.h"

#include <algorithm>

#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "MenuWindow/info_window.h"
#include "Sound/soundproc.h"
#include "app/lib_debug.h"
#include "app/run_report.h"
#include "netmode/net_lobby_menu.h"
#include "netmode/net_seq_player_search.h"
#include "netmode/steam_network_manager.h"
#include "online/net_ctrl.h"

namespace net_seq_player_room_menu {
namespace {
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr int kCursorSound = 152;
constexpr size_t kRowNameKept = 8;
constexpr const char* kRoomPopupIds[5] = {"KICK", "PASS", "MESSAGE", "INVITE", "RETURN"};

// The handle is nulled after freeing, so later rebuild checks see an empty slot and a second free
// does nothing.
void FreeTex(TextureHandle*& t) {
  if (t != nullptr) FreeTexture(t);
  t = nullptr;
}

// Fonts are created on first use through the manager; CreateFonts runs when the requested slot is
// still empty.
vt::text::CD3DXFontManage* ManagerFont(int i) {
  SteamNetworkManager& m = GetSteamNetworkManager();
  if (m.fonts[i] == nullptr) m.CreateFonts();
  return m.fonts[i];
}

// Each channel is clamped to 0..255 before packing; Argb(300, 115, 25, 30) gives 0xFF73191E.
uint32_t Argb(int a, int r, int g, int b) {
  return static_cast<uint32_t>(std::clamp(a, 0, 255)) << 24 |
         static_cast<uint32_t>(std::clamp(r, 0, 255)) << 16 |
         static_cast<uint32_t>(std::clamp(g, 0, 255)) << 8 | static_cast<uint32_t>(std::clamp(b, 0, 255));
}

// A null texture draws nothing, so an unrendered name or message leaves its cell blank.
void Sprite(TextureHandle* t, int x, int y, int w, int h, int sx, int sy, int sw, int sh, int priority,
            uint32_t colour = kWhite) {
  if (t != nullptr)
    DrawSprite(nullptr, t, x, y, w, h, static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sw),
               static_cast<float>(sh), colour, 0, priority);
}

// A three-digit count at x, x + 10, x + 20.
void DrawCount(TextureHandle* atlas, int x, int y, int32_t count) {
  // One atlas cell per digit; a count of 7 shows as 0, 0, 7.
  const std::array<int32_t, 3> digits = CSteamNetSeqPlayerRoomMenu::CountDigits(count);
  for (int i = 0; i < 3; ++i) DrawDigitCell(atlas, x + 10 * i, y, digits[static_cast<size_t>(i)]);
}
}  // namespace
}  // namespace net_seq_player_room_menu

namespace nprm = net_seq_player_room_menu;

// Index 3 gives "STEAM_NET_PLAYER_MESSAGE3", which is the key for both the row text and the
// MESSAGE popup.
std::string PresetMessageKey(int index) { return "STEAM_NET_PLAYER_MESSAGE" + std::to_string(index); }

// A null name is treated as empty before shortening.
std::string MemberRowName(const char* name) {
  return ShortenedName(name != nullptr ? name : "", nprm::kRowNameKept, nprm::kRowNameKept);
}

// ---- The room screen ----

CSteamNetSeqPlayerRoomMenu::CSteamNetSeqPlayerRoomMenu() {
  // -1 means no message in cachedMessage and nothing rendered in messageTextures, so a row's first
  // real message is always rendered.
  std::fill(std::begin(cachedMessage), std::end(cachedMessage), -1);
  std::fill(std::begin(messageTextures), std::end(messageTextures), -1);
}

CSteamNetSeqPlayerRoomMenu::~CSteamNetSeqPlayerRoomMenu() { FreeTextures(); }

// The kept texts and rendered indices are cleared too, so DrawHook rebuilds every texture when it
// next draws.
void CSteamNetSeqPlayerRoomMenu::FreeTextures() {
  nprm::FreeTex(roomName);
  nprm::FreeTex(fullName);
  roomNameText.clear();
  fullNameText.clear();
  for (int i = 0; i < kSlots; ++i) {
    nprm::FreeTex(names[i]);
    nprm::FreeTex(messages[i]);
    nameTexts[i].clear();
    messageTextures[i] = -1;
  }
}

void CSteamNetSeqPlayerRoomMenu::Reset() {
  CMenuManagerBase::Reset();
  ResetLobbyTitle(title, box, "PLAYER MATCH ROOM");
  title.SetGlyphSize(22, 22);
  box.height = title.GlyphHeight() - 20;
  // The menu's window is the title box sized just above.
  window = &box;
  help = nullptr;
}

// Kept rows, reports and the cursor are cleared before the room is taken, so the first
// ReportChanges reports every slot and the bar afresh.
void CSteamNetSeqPlayerRoomMenu::Show() {
  title.Appear();
  FreeTextures();
  std::fill(std::begin(cachedMessage), std::end(cachedMessage), -1);
  for (RowState& r : rows) r = RowState{};
  for (ReportedRow& r : reportedRows_) r = ReportedRow{};
  reportedBar_ = ReportedBar{};
  cursor = 0;
  if (NetCtrl* ctrl = GetNetCtrl(); ctrl != nullptr && ctrl->session.phase != kNetPhaseNone) TakeRoom(*ctrl);
  fullNameText = CutOnCharBoundary(room.roomName, kRoomNameMax);
  // The full name fills its 256 pixels from the left, where a long name has the most room.
  fullName = RenderTextTexture(nprm::ManagerFont(0), fullNameText, 256, 32, 0, false);
  roomInfo = 1;
  if (help != nullptr) help->directFlag = 1;
  // Starts transparent and fading in; DrawHook adds 0.04 per frame, so the name reaches full alpha
  // after 25 frames.
  fullNameAlpha = 0.0f;
  fullNameFade = 1;
  SlideLobbyTitle(title, NetLobbyListMenu::kTitleLeftX);
  Open(0);
}

void CSteamNetSeqPlayerRoomMenu::Reopen(int item) {
  SlideLobbyTitle(title, NetLobbyListMenu::kTitleRightX);
  CMenuManagerBase::Reopen(item);
}

// Decide and cancel both restart the full name's fade-in and slide the title back to the left.
int CSteamNetSeqPlayerRoomMenu::OnDecide(int) {
  fullNameAlpha = 0.0f;
  fullNameFade = 1;
  SlideLobbyTitle(title, NetLobbyListMenu::kTitleLeftX);
  return 1;
}

int CSteamNetSeqPlayerRoomMenu::OnCancel() { return OnDecide(0); }

void CSteamNetSeqPlayerRoomMenu::CloseItems() {
  // Mode 2 fades the full name out while the screen closes.
  fullNameFade = 2;
  title.Disappear();
  CMenuManagerBase::CloseItems();
}

// Direction 2 moves down and 8 moves up, wrapping at both ends; other directions leave the cursor
// alone. With 3 rows: down from 2 goes to 0, and up from 0 goes to 2. A cursor at 5 left over
// after a shrink goes to min(4, 2) = 2 on up and to 0 on down.
void CSteamNetSeqPlayerRoomMenu::Navigate(int direction) {
  if (rowCount <= 0) {
    cursor = 0;
    return;
  }
  if (direction == 2) {
    cursor = cursor + 1 >= rowCount ? 0 : cursor + 1;
  } else if (direction == 8) {
    // A cursor left past the last row by a shrink comes back onto the last row.
    cursor = cursor <= 0 ? rowCount - 1 : std::min(cursor - 1, rowCount - 1);
  }
}

// The cursor counts present rows only: with slots 0 and 2 present and cursor 1, slot 2 is
// selected. Each frame counter restarts when the selection changes and drives the shake or fade in
// DrawRowHighlight.
void CSteamNetSeqPlayerRoomMenu::UpdateRowStates() {
  int number = 0;
  for (RowState& r : rows) {
    r.selected = r.present != 0 && number == cursor ? 1 : 0;
    if (r.present != 0) ++number;
    if (r.selected != 0) {
      ++r.framesSelected;
      r.framesNotSelected = 0;
    } else {
      ++r.framesNotSelected;
      r.framesSelected = 0;
    }
  }
}

// Returns the first selected slot, or 0 when none is selected, the same value as the host's slot.
int32_t CSteamNetSeqPlayerRoomMenu::SelectedMember() const {
  for (int i = 0; i < kSlots; ++i)
    if (rows[i].selected != 0) return i;
  return 0;
}

// Rows are packed: a slot's y is kFirstRowY plus one kRowStep for each present slot before it, so
// absent slots leave no gap. Out-of-range or absent slots give -1.
int32_t CSteamNetSeqPlayerRoomMenu::RowY(int slot) const {
  if (slot < 0 || slot >= kSlots || room.members[slot].present == 0) return -1;
  int32_t y = kFirstRowY;
  for (int i = 0; i < slot; ++i)
    if (room.members[i].present != 0) y += kRowStep;
  return y;
}

std::array<int32_t, 3> CSteamNetSeqPlayerRoomMenu::CountDigits(int32_t count) {
  // The counts come from other players and are unbounded: three cells show at most 999.
  const int32_t c = std::clamp(count, 0, kMaxDrawnCount);
  // 42 gives 0, 4, 2, and a negative count gives 0, 0, 0.
  return {c / 100, c / 10 % 10, c % 10};
}

void CSteamNetSeqPlayerRoomMenu::TakeRoom(NetCtrl& ctrl) {
  // The snapshot starts from a copy of the room currently held.
  LobbyDetails taken = room;
  SnapshotLobbyDetails(ctrl, taken, true);
  UseRoom(taken);
}

void CSteamNetSeqPlayerRoomMenu::UseRoom(const LobbyDetails& taken) {
  room = taken;
  // The rows drawn, not the member count the host's room state claims: the cursor moves over
  // what is on screen even when the two disagree.
  rowCount = 0;
  for (const LobbyMemberRow& m : room.members)
    if (m.present != 0) ++rowCount;
  for (int i = 0; i < kSlots; ++i) {
    const LobbyMemberRow& m = room.members[i];
    if (m.present == 0) {
      rows[i].present = 0;
      // Clearing on leave keeps a new member in the same slot from showing the old member's
      // message.
      cachedMessage[i] = -1;
      continue;
    }
    rows[i].present = 1;
    // A preset message comes in one room state only; the row keeps it until the member sends
    // another or leaves.
    if (m.presetMessage != -1) cachedMessage[i] = m.presetMessage;
  }
  ReportChanges();
}

// A slot is reported only when its row differs from the last one reported, and the bar only when
// its settings differ, so the reports record changes rather than frames. An absent slot compares
// as a default row, so a member leaving is reported once as empty.
void CSteamNetSeqPlayerRoomMenu::ReportChanges() {
  using vt::e2e::ReportField;
  for (int i = 0; i < kSlots; ++i) {
    const LobbyMemberRow& m = room.members[i];
    ReportedRow now;
    if (m.present != 0)
      now = {1,         m.side, m.readyBits != 0 ? 1 : 0, m.notAtRoomStep, cachedMessage[i], m.wins,
             m.nonWins, m.name};
    if (now == reportedRows_[i]) continue;
    reportedRows_[i] = now;
    if (now.present == 0) {
      DebugPrint("player room: slot %d empty\n", i);
      vt::e2e::Report("net_room", {ReportField::Num("slot", i), ReportField::Num("present", 0)});
      continue;
    }
    // The row's state without its name, which comes from another player.
    DebugPrint("player room: slot %d message %d seat %d ready %d away %d\n", i, now.message, now.seat,
               now.ready, now.away);
    vt::e2e::Report("net_room", {ReportField::Num("slot", i), ReportField::Num("present", 1),
                                 ReportField::Text("name", now.name), ReportField::Num("seat", now.seat),
                                 ReportField::Num("ready", now.ready), ReportField::Num("away", now.away),
                                 ReportField::Num("message", now.message), ReportField::Num("wins", now.wins),
                                 ReportField::Num("non_wins", now.nonWins)});
  }
  const ReportedBar bar{room.roomName,     room.memberCount, room.maxMembers, room.privateMembers,
                        room.privateSlots, room.rounds,      room.roundTime,  room.rotation,
                        room.policy,       room.rttFilter};
  if (bar == reportedBar_) return;
  reportedBar_ = bar;
  vt::e2e::Report("net_room",
                  {ReportField::Text("room", bar.name), ReportField::Num("members", bar.members),
                   ReportField::Num("capacity", bar.capacity), ReportField::Num("private", bar.privateUsed),
                   ReportField::Num("private_max", bar.privateSlots), ReportField::Num("rounds", bar.rounds),
                   ReportField::Num("time", bar.time), ReportField::Num("rotation", bar.rotation),
                   ReportField::Num("skill", bar.skill), ReportField::Num("latency", bar.latency)});
}

void CSteamNetSeqPlayerRoomMenu::FrameHook() {
  title.Update();
  UpdateRowStates();
  // The help texts are set each frame only while roomInfo is on; opening the room popup turns it
  // off.
  if (help != nullptr && roomInfo != 0) {
    // The game's own text, so its colour escapes apply.
    help->SetDirectTexts("\\@COLOR@<015,183,255,255>Room Name\\@COLOR@<2555,255,255,255> :",
                         help->FindText("STEAM_NET_PLAYER_ROOM_INFO0"), 1);
  }
}

void CSteamNetSeqPlayerRoomMenu::DrawRoomBar() {
  DrawRoomColumnHeads(atlas);
  const std::string cut = RoomRowName(room.roomName);
  // Re-rendered only when the cut name changes, not on every frame.
  if (roomName == nullptr || roomNameText != cut) {
    nprm::FreeTex(roomName);
    roomName = RenderCentredNameTexture(nprm::ManagerFont(0), cut, 130);
    roomNameText = cut;
  }
  RoomListRow bar;
  bar.members = room.memberCount;
  bar.memberLimit = room.maxMembers;
  bar.privateUsed = room.privateMembers;
  bar.privateLimit = room.privateSlots;
  bar.rounds = room.rounds;
  bar.roundTime = room.roundTime;
  bar.rotation = room.rotation;
  bar.policy = room.policy;
  bar.rttFilter = room.rttFilter;
  DrawRoomSettingsCells(atlas, bar, roomName, 130, 132, false);
}

// Draws one row at y: separator, column dividers, a seat badge chosen by side clamped to 0..2,
// ready and away marks, name, wins and non-wins counts, a ping icon, and the kept preset message.
// Side 1 takes its badge from atlas x 42 + 34 = 76.
void CSteamNetSeqPlayerRoomMenu::DrawMemberRow(int slot, const LobbyMemberRow& m, int y) {
  DrawRect(nullptr, 0, y + 22, 640, 1, 0xFFE6E6E6, 0xFFE6E6E6, 0xFFE6E6E6, 0xFFE6E6E6, 512);
  for (int x : {90, 247, 345, 443, 493}) DrawAtlasCell(atlas, x, y + 2, 14, 22, 460, 48);
  DrawAtlasCell(atlas, 10, y, 42, 26, 0, 220);
  DrawAtlasCell(atlas, 10, y, 34, 26, 42 + 34 * std::clamp(m.side, 0, 2), 220, 514);
  if (m.readyBits != 0) DrawAtlasCell(atlas, 52, y, 44, 26, 44, 168);
  if (m.notAtRoomStep != 0) DrawAtlasCell(atlas, 52, y, 44, 26, 0, 168);

  // Other players' names are drawn as plain text: the escapes stay off.
  const std::string name = MemberRowName(m.name);
  if (names[slot] == nullptr || nameTexts[slot] != name) {
    nprm::FreeTex(names[slot]);
    names[slot] = RenderCentredNameTexture(nprm::ManagerFont(0), name);
    nameTexts[slot] = name;
  }
  nprm::Sprite(names[slot], 46, y + 4, 256, 32, 0, 0, 256, 32, 513);

  nprm::Sprite(atlas, 263, y + 3, 44, 22, 244, 194, 44, 26, 513);
  nprm::DrawCount(atlas, 307, y + 3, m.wins);
  nprm::Sprite(atlas, 361, y + 3, 44, 22, 200, 194, 44, 26, 513);
  nprm::DrawCount(atlas, 405, y + 3, m.nonWins);
  DrawAtlasCell(atlas, 451, y, 44, 26, 88, 168);
  // A negative bar count draws no icon; counts above 4 draw as 4.
  if (m.pingBars >= 0) DrawAtlasCell(atlas, 461, y, 22, 26, 320 + 22 * std::min(m.pingBars, 4), 96, 514);

  // The preset message: rendered again whenever the kept index changes; an index outside the
  // thirteen presets shows no text.
  const int32_t message = cachedMessage[slot];
  if (message != messageTextures[slot]) {
    nprm::FreeTex(messages[slot]);
    messageTextures[slot] = message;
    // The index is recorded even when nothing is rendered (no help window or an index outside the
    // presets), so the render is not retried until the index changes.
    if (message >= 0 && message < kPresetMessages && help != nullptr)
      messages[slot] = RenderTextTexture(nprm::ManagerFont(1), help->FindText(PresetMessageKey(message)), 512,
                                         32, 0, true);
  }
  if (message >= 0 && message < kPresetMessages)
    nprm::Sprite(messages[slot], 513, y + 8, 256, 32, 0, 0, 256, 32, 513);
}

// A selected row shakes for its first 16 frames by 3, -3, 0, 0 scaled by (1 - n/16): frame 0 moves
// it 3 and frame 1 moves it -2 (from -2.8125, truncated). A row losing the selection leaves a band
// whose alpha falls from 255 to 0 over 16 frames; after 8 frames it is 127.
void CSteamNetSeqPlayerRoomMenu::DrawRowHighlight(int y, const RowState& row) {
  if (row.selected != 0) {
    const int n = row.framesSelected;
    if (n < 16) {
      static constexpr int kShake[4] = {3, -3, 0, 0};
      y += static_cast<int>((1.0f - static_cast<float>(n) / 16.0f) * static_cast<float>(kShake[n % 4]));
    }
    DrawRect(nullptr, 0, y + 2, 640, 17, 0xFFE6323C, 0x19E6323C, 0xFFE6323C, 0x19E6323C, 512);
    return;
  }
  const int n = std::min(row.framesNotSelected, 16);
  const int alpha = static_cast<int>((1.0f - static_cast<float>(n) / 16.0f) * 255.0f);
  if (alpha <= 0) return;
  const uint32_t left = nprm::Argb(alpha, 115, 25, 30), right = nprm::Argb(0, 115, 25, 30);
  DrawRect(nullptr, 0, y + 2, 640, 17, left, right, left, right, 512);
}

// Works only in phase 0. The room is taken again on every draw, so the rows match the session in
// this frame; absent slots release their textures and kept texts.
void CSteamNetSeqPlayerRoomMenu::DrawHook(int phase, int priority) {
  if (phase != 0) return;
  title.Draw(priority);
  NetCtrl* ctrl = GetNetCtrl();
  if (ctrl == nullptr || ctrl->session.phase == kNetPhaseNone) return;
  TakeRoom(*ctrl);

  if (fullName != nullptr && roomInfo != 0) {
    // Fade-in and fade-out each move 0.04 per drawn frame, clamped to 0..1.
    if (fullNameFade == 1) fullNameAlpha = std::min(1.0f, fullNameAlpha + 0.04f);
    if (fullNameFade == 2) fullNameAlpha = std::max(0.0f, fullNameAlpha - 0.04f);
    const int alpha = static_cast<int>(std::clamp(fullNameAlpha, 0.0f, 1.0f) * 255.0f);
    nprm::Sprite(fullName, 152, 398, 256, 32, 0, 0, 256, 32, 513, nprm::Argb(alpha, 255, 255, 255));
  }
  DrawRoomBar();
  for (int slot = 0; slot < kSlots; ++slot) {
    const LobbyMemberRow& m = room.members[slot];
    if (m.present == 0) {
      nprm::FreeTex(names[slot]);
      nprm::FreeTex(messages[slot]);
      nameTexts[slot].clear();
      messageTextures[slot] = -1;
      continue;
    }
    const int y = RowY(slot);
    DrawMemberRow(slot, m, y);
    // The highlight is drawn 4 pixels below the row's y.
    DrawRowHighlight(y + 4, rows[slot]);
  }
}

// ---- The PLAYER ROOM popup ----

CPlayerRoomMenu::CPlayerRoomMenu(CInformationWindow* window, bool kickAllowed, bool passAllowed)
    : CCharmSubMenu(window, "PLAYER ROOM MENU") {
  auto* set = new CGameMenuSet(this, "PLAYER_ROOM_MENU");
  // All five entries are always added; only allowed ones become result names, and INVITE, MESSAGE
  // and RETURN always do.
  for (const char* id : nprm::kRoomPopupIds) set->AddElement(new CPauseMenu_NormalElement(id, id));
  // What is not allowed stays on offer, greyed, and deciding it does nothing.
  if (kickAllowed)
    set->AddResultName("KICK");
  else
    set->FindElement("KICK")->SetAlpha(kGreyed);
  if (passAllowed)
    set->AddResultName("PASS");
  else
    set->FindElement("PASS")->SetAlpha(kGreyed);
  set->AddResultName("INVITE");
  set->AddResultName("MESSAGE");
  set->AddResultName("RETURN");
  // The cursor opens on KICK whether or not it is allowed.
  set->cursor = 0;
}

std::string CPlayerRoomMenu::Chosen() const {
  // Only a result name's decision or a cancel closes the popup, and the name stays once decided.
  if (openState != kClosed || closedByCancel != 0 || cancelled != 0) return {};
  return resultName;
}

// ---- The MESSAGE popup ----

CPlayerMessageMenu::CPlayerMessageMenu(CInformationWindow* window) : CCharmSubMenu(window, "MESSAGE MENU") {
  auto* set = new CGameMenuSet(this, "MESSAGE_MENU");
  for (int i = 0; i < CSteamNetSeqPlayerRoomMenu::kPresetMessages; ++i) {
    const std::string key = PresetMessageKey(i);
    const std::string text = window != nullptr ? window->FindText(key) : key;
    // Each preset's text is both its result name and its element id; SelectedMessage goes by
    // position instead.
    set->AddResultName(text);
    set->AddElement(new CPauseMenu_NormalElement(text, text));
  }
  // The cursor opens on the first preset, looked up by the same text used as its id.
  set->SetCursorById(window != nullptr ? window->FindText(PresetMessageKey(0)) : PresetMessageKey(0));
  y = kCentreY;
}

CPlayerMessageMenu::~CPlayerMessageMenu() {
  // Each label texture rendered by DrawElementLabel is freed with the popup.
  for (TextureHandle*& t : labels) nprm::FreeTex(t);
}

// With input disabled the base still runs, with no direction or button. The cursor sound is
// requested whenever the base reports movement.
int CPlayerMessageMenu::Input(int direction, int button) {
  const int moved =
      inputEnabled != 0 ? CGameMenuManager::Input(direction, button) : CGameMenuManager::Input(0, 0);
  Update();
  if (info != nullptr) {
    info->Update();
    info->SetKey("MESSAGE");
  }
  if (moved != 0) g_SeRequest[nprm::kCursorSound] = 1;
  return moved;
}

// Each element's label is rendered on first draw and kept until the popup is destroyed. Elements
// outside the first set, or beyond the labels array, draw nothing.
void CPlayerMessageMenu::DrawElementLabel(CGameMenu_Element* element, int x, int labelY, int grey,
                                          int alpha) {
  if (sets.empty()) return;
  const std::vector<CGameMenu_Element*>& elements = sets[0]->elements;
  const auto at = std::find(elements.begin(), elements.end(), element);
  if (at == elements.end()) return;
  const size_t i = static_cast<size_t>(at - elements.begin());
  if (i >= std::size(labels)) return;
  if (labels[i] == nullptr)
    labels[i] = RenderTextTexture(nprm::ManagerFont(2), element->label, 512, 20, 256, true);
  nprm::Sprite(labels[i], x - 128, labelY, 512, 20, 0, 0, 512, 20, layer + 257,
               nprm::Argb(alpha, grey, grey, grey));
}

// Returns the cursor element's position in the first set, or kPresetMessages when there is no set
// or no cursor element; that value lies outside the presets and shows no text in a row.
int32_t CPlayerMessageMenu::SelectedMessage() const {
  if (sets.empty()) return CSteamNetSeqPlayerRoomMenu::kPresetMessages;
  const std::vector<CGameMenu_Element*>& elements = sets[0]->elements;
  for (size_t i = 0; i < elements.size(); ++i)
    if (elements[i]->isCursor != 0) return static_cast<int32_t>(i);
  return CSteamNetSeqPlayerRoomMenu::kPresetMessages;
}

bool CPlayerMessageMenu::Chosen() const {
  // Unlike the room popup's Chosen, this also requires a result name to be set.
  return openState == kClosed && closedByCancel == 0 && cancelled == 0 && !resultName.empty();
}
