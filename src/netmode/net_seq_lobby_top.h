// The top screens of the two match sides, RANK MATCH and PLAYER MATCH: a lobby list menu of four
// commands behind a check, on every entry, that the player's cloud storage is enabled. Without it
// a message says so; RANK MATCH then goes back to the root screen (its card and after-match
// storing need the cloud), PLAYER MATCH goes on to its menu once the message is closed. During
// the check and its message the menu is drawn but neither animates nor takes input.
//
// States: 1 the cloud check, 2 the message up, 3 the menu, 4 closing, 5 done. Outcomes: the
// chosen command's number, 1 to 4; 4 (the last command) is also the cancel's.
#pragma once

#include "netmode/net_lobby_menu.h"
#include "netmode/net_seq_base.h"

// Both the cloud-enabled flag the online start-up recorded and the platform's word now.
bool NetCloudCheckPasses();

class NetLobbyTopScreen : public CSteamNetSeqBase {
 public:
  static constexpr int32_t kCloudCheck = 1;
  static constexpr int32_t kMessage = 2;
  static constexpr int32_t kMenu = 3;
  static constexpr int32_t kClosing = 4;
  static constexpr int32_t kDone = 5;
  static constexpr int32_t kReturnOutcome = 4;

  void Reset() override;
  void End() override;
  void Draw() override;
  void Start(CInformationWindow* window);
  void Update();
  int32_t DoneValue() const { return kDone; }
  int32_t Outcome() const { return result; }

 protected:
  // `menu` is the derived screen's member: only kept here, used once the screen runs.
  NetLobbyTopScreen(NetLobbyListMenu& menu, const char* name, int noCloudMessage, bool leavesWithoutCloud)
      : menu_(menu), name_(name), noCloudMessage_(noCloudMessage), leavesWithoutCloud_(leavesWithoutCloud) {}
  ~NetLobbyTopScreen() = default;
  // QUICK MATCH (the first command) was chosen: the search conditions go back to "any".
  virtual void ClearSearchConditions() = 0;

 private:
  NetLobbyListMenu& menu_;
  const char* name_;
  int noCloudMessage_;
  bool leavesWithoutCloud_;
};
