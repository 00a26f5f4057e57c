// The online-mode manager.
#include "netmode/steam_network_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "Dxtools/Text/font_manage.h"
#include "app/input/app_joystick.h"
#include "app/lib_debug.h"
#include "app/lib_sjis.h"
#include "app/run_report.h"
#include "app/text_list.h"
#include "battle/battle_records.h"
#include "battle/game_mode.h"
#include "directnet/direct_net_state.h"
#include "online/net_ctrl.h"
#include "online/networker.h"
#include "online/server_messages.h"
#include "platform/gfx/gfx_types.h"
#include "platform/online/online_context.h"
#include "scene/game_modes.h"
#include "scene/menu_player.h"
#include "scene/scene_frame.h"

using vt::text::CD3DXFontManage;
using vt::text::DrawStringArgs;
using vt::text::FontManageDesc;

char g_PlayerRoomName[20] = {};

// Cuts at the first NUL, then steps one character at a time (two bytes where a Shift JIS
// double-byte character starts, else one). It stops before any character that would pass maxBytes,
// so no two-byte character is split. Example: one single byte then two double-byte characters with
// maxBytes 4 keeps 3 bytes; with 5 it keeps all 5.
std::string CutOnCharBoundary(std::string_view text, size_t maxBytes) {
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  size_t at = 0;
  while (at < text.size()) {
    const size_t size = IsSjisDoubleByteAt(text, at) ? 2 : 1;
    if (at + size > maxBytes) break;
    at += size;
  }
  return std::string(text.substr(0, at));
}

// Splits on the two-character escape backslash-n, not on a real newline. Empty pieces are dropped,
// so a doubled or trailing escape adds no line. A backslash not followed by n stays in the text.
std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string piece;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      if (!piece.empty()) lines.push_back(std::move(piece));
      piece.clear();
      ++i;
      continue;
    }
    piece += text[i];
  }
  if (!piece.empty()) lines.push_back(std::move(piece));
  return lines;
}

// The name comes back whole when it fits `limit` bytes after the NUL cut. Otherwise it is cut to
// `kept` bytes on a character boundary and "..." is added, so with 12 and 12 a 20-byte name
// becomes 15 bytes.
std::string ShortenedName(std::string_view name, size_t limit, size_t kept) {
  const std::string whole = CutOnCharBoundary(name, name.size());
  if (whole.size() <= limit) return whole;
  return CutOnCharBoundary(whole, kept) + "...";
}

std::string NamePlateText(std::string_view name) { return ShortenedName(name, 12, 12); }

// The value is clamped to 0..kMaxDrawnNumber, so a negative value draws as 0. Cells are 14 pixels
// apart, centred on centreX; a digit's source x is 196 + 20 x digit, and the suffix cell (396)
// follows the last digit. Example: 305 at centre 100 with suffix gives width 56 and cells
// (256,72), (196,86), (296,100), (396,114).
std::vector<NumberCell> NumberCells(int64_t value, int centreX, bool suffix) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%lld",
                              static_cast<long long>(std::clamp<int64_t>(value, 0, kMaxDrawnNumber)));
  const int width = 14 * n + (suffix ? 14 : 0);
  int left = centreX - static_cast<int>(static_cast<float>(width) * 0.5f);
  std::vector<NumberCell> cells;
  for (int i = 0; i < n; ++i, left += 14) cells.push_back({196 + 20 * (digits[i] - '0'), left});
  if (suffix) cells.push_back({396, left});
  return cells;
}

// Each cell is 20x28 from source row 202, drawn 4 pixels above `y`; without a sheet nothing is
// drawn.
void DrawNumberSprites(TextureHandle* sheet, int64_t value, int centreX, int y, int priority, bool suffix) {
  if (sheet == nullptr) return;
  for (const NumberCell& c : NumberCells(value, centreX, suffix))
    DrawSprite(nullptr, sheet, c.left, y - 4, 20, 28, static_cast<float>(c.sourceX), 202, 20, 28, 0xFFFFFFFF,
               0, priority);
}

// ---- the manager ----

namespace steam_network_manager {
namespace {
// When set, GetSteamNetworkManager returns this one instead of its own static.
SteamNetworkManager* g_installed = nullptr;

void ReportNetMode(int32_t mode) {
  DebugPrint("online: net mode %d\n", mode);
  vt::e2e::Report("net_mode", {vt::e2e::ReportField::Num("mode", mode)});
}
}  // namespace
}  // namespace steam_network_manager

SteamNetworkManager& GetSteamNetworkManager() {
  if (steam_network_manager::g_installed != nullptr) return *steam_network_manager::g_installed;
  static SteamNetworkManager manager;
  return manager;
}
void SetSteamNetworkManager(SteamNetworkManager* manager) { steam_network_manager::g_installed = manager; }

SteamNetworkManager::SteamNetworkManager() {
  // The window starts closed: open with cancel allowed, then a cancel closes it at once.
  messageWindow.inputEnabled = 1;
  messageWindow.cancelAllowed = 1;
  messageWindow.SetOpenState(CPauseMenu_Default::kOpen);
  messageWindow.endCode = 1;
  messageWindow.Update();
  messageWindow.SetOpenState(CPauseMenu_Default::kClosed);
  // The end code is zeroed again so the first question shown later does not close as a NO on its
  // first key.
  messageWindow.endCode = 0;
}

SteamNetworkManager::~SteamNetworkManager() {
  for (TextureHandle*& t : nameTextures) {
    if (t != nullptr) FreeTexture(t);
    t = nullptr;
  }
  if (plateTexture != nullptr) FreeTexture(plateTexture);
  plateTexture = nullptr;
  for (CD3DXFontManage*& f : fonts) {
    delete f;
    f = nullptr;
  }
}

void SteamNetworkManager::ClearBattleRunning() {
  if (NetCtrlSignal* signal = GetNetCtrlSignal()) signal->battleRunning = 0;
}

int32_t SteamNetworkManager::InputMode() {
  const int32_t* word = InputModeWord();
  return word != nullptr ? *word : 0;
}

void SteamNetworkManager::SetInputMode(int32_t mode) {
  if (int32_t* word = InputModeWord()) *word = mode;
}

// 0 holds the game back in two cases. One is a join dialog up while a standby task runs or online
// mode is off. The other is a blocking message during an online session with no standby task.
int SteamNetworkManager::CanAdvanceGame() {
  const bool standby = standbySearchActive != 0 || roomWaitActive != 0;
  if (joinDialog != 0 && (standby || onlineActive == 0)) return 0;
  if (!standby && onlineActive == 1 && messageBlock != 0) return 0;
  return 1;
}

void SteamNetworkManager::SetNetMode(int32_t mode) {
  // Only a change is reported, so setting the same mode every frame logs it once.
  if (mode != netMode) steam_network_manager::ReportNetMode(mode);
  netMode = mode;
}

void SteamNetworkManager::BeginNetMatch() {
  if (onlineActive != 1) return;
  ResetMatchStateForNetMatch();
  ArmNetMatch();
}

void SteamNetworkManager::ArmNetMatch() {
  // The seed comes from the controller's battle settings; without a controller the previous seed
  // stays.
  if (const NetCtrl* ctrl = GetNetCtrl()) matchSeed = static_cast<int32_t>(ctrl->battle.settings.seed1);
  battle.Reset();
  battleGo = 0;
  battleWord = 0;
}

const char* SteamNetworkManager::NamePlate(int side) {
  return side == 0 || side == 1 ? names[side].c_str() : "";
}

void SteamNetworkManager::EndOnlineMode() {
  // The end sequence is reset before the mode changes, so UpdateSequences runs it from its start.
  end.Reset();
  SetNetMode(kNetModeLeaving);
}

void SteamNetworkManager::ClearStandbyContext() {
  std::fill(std::begin(standbyContext), std::end(standbyContext), 0);
}

void SteamNetworkManager::StartStandbyRankSearch() {
  ClearStandbyContext();
  standbySearchActive = 1;
  standbySearch.Reset();
  standbySearch.Start(nullptr);
}

void SteamNetworkManager::StandbyBattleStarted() {
  // Only while a standby search or room wait runs: opens the run gate and drops any pause request.
  if (standbySearchActive == 0 && roomWaitActive == 0) return;
  standbyContext[kStandbyRunGate] = 1;
  standbyContext[kStandbyPauseRequest] = 0;
}

void SteamNetworkManager::StartStandbyRoomWait() {
  ClearStandbyContext();
  roomWaitActive = 1;
  roomWait.Reset();
}

std::string MessageDetailLine(std::string_view detail) {
  std::string line;
  // Every byte outside printable ASCII, and the backslash, becomes '?', so the detail cannot bring
  // Shift JIS fragments or a backslash-n escape into the window.
  for (char c : detail) line += c >= 0x20 && c < 0x7F && c != '\\' ? c : '?';
  // The box's line holds about 95 of the font's characters across the play area.
  if (line.size() > kMaxDetailChars) line = line.substr(0, kMaxDetailChars - 3) + "...";
  return line;
}

void SteamNetworkManager::ShowNetMessage(int id, int kind, std::string_view detail) {
  CGameMenu_Network& w = messageWindow;
  // One event, one message: a room's end being told already (its OK not given yet) is not told
  // again by the next screen that finds the room gone, such as the winner screen of a battle that
  // ended in the frame the room did.
  constexpr int kFirstRoomEnd = 26, kLastRoomEnd = 32;
  if (id == messageId && id >= kFirstRoomEnd && id <= kLastRoomEnd && kind == kNetMessageOk &&
      detail.empty() && w.openState != CPauseMenu_Default::kClosing && !MessageClosed())
    return;
  // The answer flags of the last message are cleared, so a caller polling decided or declined sees
  // only this message's answer.
  w.decided = 0;
  w.declined = 0;
  w.cancelled = 0;
  // A window that CloseNetMessage ended keeps its end code: cleared, or the next question would
  // close on its first key as a NO.
  w.endCode = 0;
  w.SetOpenState(CPauseMenu_Default::kStart);
  w.cancelAllowed = 0;
  // Create uses popup 5 and the kinds from wait to search use kind + 1; any other kind keeps the
  // popup already set.
  if (kind == kNetMessageCreate)
    w.SetPopupKind(5);
  else if (kind >= kNetMessageWait && kind <= kNetMessageSearch)
    w.SetPopupKind(kind + 1);
  messageId = id;
  // Messages 15 to 34 set messageBlock, which holds the game back in CanAdvanceGame, and clear the
  // battle-running signal.
  if (id >= 15 && id <= 34) {
    messageBlock = 1;
    if (NetCtrlSignal* signal = GetNetCtrlSignal()) signal->battleRunning = 0;
  }
  w.dim = 168;
  // Message texts sit 69 entries after their ids, so id 55 reads text 124.
  const std::string text = GetGameText(id + 69);
  std::vector<std::string> lines = SplitTextLines(text);
  // The detail takes the line a one-line message leaves free.
  if (!detail.empty() && lines.size() <= 1)
    lines = {lines.empty() ? std::string() : lines[0], MessageDetailLine(detail)};
  if (lines.size() <= 1) {
    w.infoYOffset = -6;
    w.SetMessage(lines.empty() ? std::string_view{} : std::string_view(lines[0]), {});
  } else {
    // Two-line YES/NO and OK windows get offset -20 and a first element 48 high; other two-line
    // kinds keep -6.
    w.infoYOffset = kind == kNetMessageYesNo || kind == kNetMessageOk ? -20 : -6;
    if ((kind == kNetMessageYesNo || kind == kNetMessageOk) && !w.sets.empty() &&
        !w.sets[0]->elements.empty())
      w.sets[0]->elements[0]->height = 48;
    w.SetMessage(lines[0], lines[1]);
  }
  w.resultName.clear();
  if (detail.empty()) {
    DebugPrint("online: message %d kind %d\n", id, kind);
    vt::e2e::Report("net_message",
                    {vt::e2e::ReportField::Num("id", id), vt::e2e::ReportField::Num("kind", kind),
                     vt::e2e::ReportField::Text("text", text)});
  } else {
    const std::string shown(detail);
    DebugPrint("online: message %d kind %d: %s\n", id, kind, shown.c_str());
    vt::e2e::Report("net_message",
                    {vt::e2e::ReportField::Num("id", id), vt::e2e::ReportField::Num("kind", kind),
                     vt::e2e::ReportField::Text("text", text), vt::e2e::ReportField::Text("detail", shown)});
  }
}

// Only the text and dim change: open state, popup, id and answer flags stay. Unlike
// ShowNetMessage, two lines keep the current infoYOffset.
void SteamNetworkManager::ShowNetText(std::string_view text) {
  messageWindow.dim = 168;
  const std::vector<std::string> lines = SplitTextLines(text);
  if (lines.size() <= 1) {
    messageWindow.infoYOffset = -6;
    messageWindow.SetMessage(lines.empty() ? std::string_view{} : std::string_view(lines[0]), {});
  } else {
    messageWindow.SetMessage(lines[0], lines[1]);
  }
}

void SteamNetworkManager::CloseNetMessage() {
  // messageId is cleared even when the window is already leaving, so ShowNetMessage's repeat check
  // cannot hold back a later message with the same id.
  messageId = 0;
  // A window already closing or closed is left alone: opening a closed one to feed it the cancel
  // would show it again for its closing frames and block the screen meanwhile.
  if (messageWindow.openState == CPauseMenu_Default::kClosing || MessageClosed()) return;
  // The close goes through the window's own cancel input, which it takes only while open with
  // cancel allowed.
  messageWindow.SetOpenState(CPauseMenu_Default::kOpen);
  messageWindow.inputEnabled = 1;
  messageWindow.cancelAllowed = 1;
  messageWindow.Input(0, kMenuButtonCancel);
}

void SteamNetworkManager::CreateFonts() {
  // Slots 1 and 2 a proportional Japanese gothic face, 0 and 3 a monospaced one.
  static constexpr int32_t kHeights[4] = {20, 14, 16, 20};
  for (int i = 0; i < 4; ++i) {
    // Slots already made are kept, so a repeat call only fills empty ones.
    if (fonts[i] != nullptr) continue;
    FontManageDesc desc;
    desc.SetDefaults();
    desc.height = kHeights[i];
    desc.weight = 400;
    desc.SetFaceName(i == 1 || i == 2 ? "IPAPGothic" : "IPAGothic");
    fonts[i] = new CD3DXFontManage(desc);
  }
}

TextureHandle* RenderTextTexture(vt::text::CD3DXFontManage* font, std::string_view text, int width,
                                 int height, int boxWidth, bool escapes) {
  // nullptr without a device or when the texture cannot be made; creation runs under the device
  // lock.
  if (g_D3DDevice == nullptr) return nullptr;
  TextureHandle* texture = nullptr;
  {
    auto lock = LockD3DDevice();
    texture = CreateTexture(width, height, vt::gfx::FMT_A8R8G8B8);
  }
  if (texture == nullptr) return nullptr;
  if (auto* bits = static_cast<uint8_t*>(LockTexture(texture->dx, nullptr))) {
    // Cleared to transparent over pitch x height bytes first, so an empty text or missing font
    // still gives a blank texture.
    std::memset(bits, 0, static_cast<size_t>(texture->dx->lockPitch) * texture->dx->desc.Height);
    UnlockTexture(texture->dx);
  }
  if (text.empty() || font == nullptr) return texture;
  // The copy gives DrawString a NUL-terminated string, which a string_view need not be.
  const std::string copy(text);
  font->SetTargetTexture(texture);
  font->BeginDraw();
  DrawStringArgs args;
  args.x = boxWidth;
  args.y = 0;
  args.flags = boxWidth > 0 ? 1 : 0;
  args.text = copy.c_str();
  // raw is set when escapes are off, which is how player names are drawn.
  args.raw = escapes ? 0 : 1;
  font->DrawString(args);
  font->EndDraw();
  font->SetTargetTexture(nullptr);
  return texture;
}

TextureHandle* RenderCentredNameTexture(vt::text::CD3DXFontManage* font, std::string_view name,
                                        int boxWidth) {
  // Other players' names never pass through the text escapes.
  return RenderTextTexture(font, name, 512, 32, boxWidth, false);
}

void SteamNetworkManager::RenderNameTexture(int slot, std::string_view name) {
  // Only slots 0 and 1. The old texture is freed before the new one is made, and if rendering
  // fails the slot stays null.
  if (slot != 0 && slot != 1) return;
  if (nameTextures[slot] != nullptr) FreeTexture(nameTextures[slot]);
  nameTextures[slot] = nullptr;
  // names keeps the shortened plate text that NamePlate returns and the texture shows.
  names[slot] = NamePlateText(name);
  if (fonts[0] == nullptr) CreateFonts();
  nameTextures[slot] = RenderCentredNameTexture(fonts[0], names[slot]);
}

void SteamNetworkManager::DrawNamePlate(int slot, int x, uint32_t colour) {
  if (plateTexture != nullptr) {
    // The plate's two layers are drawn from x - 48 at priorities 455 and 456; the name shares 456.
    DrawSprite(nullptr, plateTexture, x - 48, 10, 248, 8, 4, 260, 248, 8, colour, 0, 455);
    DrawSprite(nullptr, plateTexture, x - 48, 0, 98, 17, 320, 0, 98, 17, colour, 0, 456);
  }
  if ((slot == 0 || slot == 1) && nameTextures[slot] != nullptr)
    DrawSprite(nullptr, nameTextures[slot], x, 0, 256, 32, 0, 0, 256, 32, colour, 0, 456);
}

void SteamNetworkManager::LoadPlateTexture() {
  if (plateTexture == nullptr) plateTexture = LoadTexture(".\\grp\\net_vs_select\\net_ranking01");
}

// ---- the frame ----

void SteamNetworkManager::UpdateJoinRequest() {
  QZSTEAM_CNetworker* networker = GetContextNetworker();
  if (networker == nullptr) return;
  // Invites on join slot 0 are asked as YES/NO only from the off, root or player-top modes.
  // Elsewhere they are refused with an OK, message 57 from player search to player match and 56
  // otherwise. Answers are read once the window has closed.
  switch (networker->GetJoinState(0)) {
    case kJoinStateInvited:
      // During the VS screen and next-stage scenes the invite state is left as it is, so it is
      // handled in a later frame.
      if (g_SceneId == SCENE_VS_SCREEN || g_SceneId == SCENE_NEXT_STAGE) return;
      if (netMode == kNetModeOff || netMode == kNetModeRoot || netMode == kNetModePlayerTop) {
        ShowNetMessage(55, kNetMessageYesNo);
        networker->SetJoinState(0, kJoinStateAsking);
      } else {
        ShowNetMessage(netMode >= kNetModePlayerSearch && netMode <= kNetModePlayerMatch ? 57 : 56,
                       kNetMessageOk);
        networker->SetJoinState(0, kJoinStateRefused);
      }
      // joinDialog holds the game back in CanAdvanceGame until the answer is taken.
      joinDialog = 1;
      break;
    case kJoinStateCommandLineSeen:
      networker->SetJoinState(0, kJoinStateGoToMenu);
      ReturnToNetworkMenu();
      // A command-line join starts on main side 0; an accepted invite keeps the current side.
      g_MainSide = 0;
      EnterNetworkMatchMode(0);
      break;
    case kJoinStateAsking:
      if (!MessageClosed()) return;
      DebugPrint("online: join request %s\n", messageWindow.declined != 0 ? "declined" : "accepted");
      if (messageWindow.declined != 0) {
        networker->ClearJoinState(0);
      } else if (onlineActive == 1) {
        networker->SetJoinState(0, kJoinStateBreakIn);
      } else {
        networker->SetJoinState(0, kJoinStateGoToMenu);
        ReturnToNetworkMenu();
        EnterNetworkMatchMode(g_MainSide);
      }
      joinDialog = 0;
      break;
    case kJoinStateRefused:
      if (!MessageClosed()) return;
      networker->ClearJoinState(0);
      joinDialog = 0;
      break;
    default:
      break;
  }
}

void SteamNetworkManager::UpdateMessageWindow() {
  int direction = 0, button = 0;
  // Buttons are read only while the window is fully open; in other states it still runs its frame
  // with no input. Cancel (bit 2) wins over decide (bit 1) when both are pressed.
  if (messageWindow.openState == CPauseMenu_Default::kOpen && g_AppJoystick != nullptr) {
    uint32_t pressed = 0, held = 0;
    g_AppJoystick->GetMenuInput(g_MainSide & 3, &direction, &pressed, &held, 0);
    button = (pressed & 2) ? kMenuButtonCancel : (pressed & 1) ? kMenuButtonDecide : kMenuButtonNone;
  }
  // The window's input step runs its frame as well.
  messageWindow.Input(direction, button);
}

bool SteamNetworkManager::ConnectionLost() {
  QZSTEAM_CNetworker* networker = GetContextNetworker();
  // Lost with no networker, a logon status of 100 or above, no online context, or a network the
  // platform reports as down.
  if (networker == nullptr || networker->IsLoggedOn(0) >= 100) return true;
  vt::online::OnlineContext* context = vt::online::CurrentContext();
  return context == nullptr || !context->platform().utils().networkAlive();
}

void SteamNetworkManager::Update() {
  UpdateJoinRequest();
  UpdateMessageWindow();
  if (onlineActive == 0) {
    SetNetMode(kNetModeOff);
    return;
  }
  // Modes up to invite-break and leaving itself are skipped, so the loss message and EndOnlineMode
  // happen once before leaving runs.
  if (netMode > kNetModeInviteBreak && netMode != kNetModeLeaving && ConnectionLost()) {
    ShowNetMessage(kLostConnectionMessage, kNetMessageOk);
    EndOnlineMode();
  }
  UpdateSequences();
}

void SteamNetworkManager::UpdateSequences() {
  if (netMode == kNetModeLeaving) {
    end.Update();
    // Until the end sequence finishes nothing else runs. Then the battle ends, the main menu
    // returns and online mode is switched off.
    if (end.state == net_seq::kEndDone) {
      battle.End();
      ReturnToMainMenu();
      SetNetMode(kNetModeOff);
      onlineActive = 0;
    }
    return;
  }
  if (netMode == kNetModeRankMatch || netMode == kNetModePlayerMatch) {
    battle.Update();
    if (battle.state == net_seq::kBattleDone) {
      // Result 0 moves to the matching over mode; 1 to 3 leave to the network menu with resume
      // state 5, 9 or 11. Any other result leaves the finished battle as it is.
      static constexpr int32_t kResume[4] = {0, 5, 9, 11};
      const int32_t r = battle.result;
      if (r == 0) {
        battle.End();
        SetNetMode(netMode == kNetModeRankMatch ? kNetModeRankMatchOver : kNetModePlayerMatchOver);
      } else if (r >= 1 && r <= 3) {
        battle.End();
        SetNetMode(kNetModeOff);
        ReturnToNetworkMenu();
        resumeState = kResume[r];
      }
    }
  }
  if (standbySearchActive != 0) {
    standbySearch.Update();
    // Only a finished search with result 1 leaves to the network menu with resume state 7; any
    // other outcome keeps it updating.
    if (standbySearch.state == net_seq::kRankSearchDone && standbySearch.result == 1) {
      standbySearch.End();
      SetNetMode(kNetModeOff);
      ReturnToNetworkMenu();
      resumeState = 7;
    }
  }
  if (roomWaitActive != 0) {
    // State 1 runs the wait; state 2 moves to 3 here without an update; other states are left
    // alone.
    if (roomWait.state == 1)
      roomWait.Update();
    else if (roomWait.state == 2)
      roomWait.state = 3;
  }
}

void SteamNetworkManager::Draw() { messageWindow.Draw(); }

int JoinFailureMessage(uint32_t errorCode) {
  constexpr int kJoinFailed = 23, kRoomFull = 24, kOtherVersion = 25, kKicked = 30;
  // Every refusal code from no seat through no spectator seat reads as a full room. An unknown
  // code falls back to the generic join failure.
  if (errorCode >= kNetRefuseNoSeat && errorCode <= kNetRefuseNoSpectatorSeat) return kRoomFull;
  if (errorCode == kNetRefuseKicked) return kKicked;
  if (errorCode == kNetRefuseVersion) return kOtherVersion;
  return kJoinFailed;
}

int RoomLostMessage(const NetCtrlSignal* signal) {
  constexpr int kDropped = 26, kHostSilent = 29, kKicked = 30, kRoomGone = 31;
  // Checked in order kicked, dropped, host silent, so a signal with several flags reports the
  // first. Without a signal or any flag the room is gone.
  if (signal != nullptr && signal->kicked != 0) return kKicked;
  if (signal != nullptr && signal->dropped != 0) return kDropped;
  if (signal != nullptr && signal->hostLost != 0) return kHostSilent;
  return kRoomGone;
}
