// The development harness: a table of eight test entries (leaderboard reads, the bitmap font,
// achievements, two settings entries that do nothing, the online layer, the reduced network menu,
// and Exit), each a function run once a frame until it reports that it is finished. No menu of
// the game opens it: the option `--dev-harness ENTRY` runs one entry in place of the boot scene,
// headless or rendered. Its debug prints go to the log, each state name it shows to the run
// report ("dev_harness"), and the process ends when the entry finishes.
//
// `NetworkDev` is the online layer's smoke test: it creates a test room or searches for one and
// joins the first room listed, runs the room test (the room snapshot, the event ring, ready by
// decide) and then the battle test, which walks the members through the match steps to the start
// barrier, printing "<BATTLE_STEP_SYNC>" until the battle may start and then "GO". Started as
// `NetworkDev:create` or `NetworkDev:search` it takes the decisions a developer would (the test
// chosen, the first room, ready once seated against somebody) by itself; the process then exits
// with 0 when it reached the battle test and 3 when it did not.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "online/room_info_cache.h"

// The input an entry reads: player 0's menu direction (8 up, 2 down, with the menu repeat) and
// the decide button's press.
struct DevInput {
  int dir = 0;
  bool decide = false;
};

struct DevHarnessEntry {
  int id;
  const char* name;
  // Nonzero when the entry is finished; null for Exit, which has no function.
  int (*entry)(const DevInput& input);
};
// The eight entries in menu order.
std::span<const DevHarnessEntry> DevHarnessTable();

// The menu keys of the harness's own menu: arrow-key scan codes and their names.
struct DevMenuKey {
  uint8_t code;
  const char* name;
};
std::span<const DevMenuKey> DevHarnessMenuKeys();

// The option's value: an entry name, and for NetworkDev ":create" or ":search".
struct DevHarnessChoice {
  int id = 0;           // the table's id; 0 none
  int networkTest = 0;  // NetworkDev: 0 its menu, 1 the create test, 2 the search test
};
// False, with `error` saying why, for a name the table does not hold or a suffix the entry does
// not take.
bool ParseDevHarnessOption(std::string_view text, DevHarnessChoice* out, std::string* error);

// The online layer's test.
class NetworkDevTest {
 public:
  enum Stage : int32_t { kMenu = 0, kCreate = 1, kSearch = 2, kRoom = 3, kBattle = 4 };
  enum CreateState : int32_t {
    kCreateInit = 1,
    kCreateWait = 2,
    kCreateErrorInit = 3,
    kCreateErrorWait = 4,
    kCreateSuccess = 5
  };
  enum SearchState : int32_t {
    kSearchInit = 1,
    kSearchWait = 2,
    kSearchRoomZero = 3,
    kSearchRoomSelect = 4,
    kSearchConnectRequest = 5,
    kSearchConnectWait = 6,
    kSearchErrorInit = 7,
    kSearchErrorWait = 8,
    kSearchErrorConnectRequest = 9,
    kSearchErrorConnectWait = 10,
    kSearchSuccess = 11
  };
  enum RoomState : int32_t { kRoomInit = 0, kRoomUpdate = 1 };
  enum BattleState : int32_t {
    kBattleInit = 0,
    kBattleCharaSelect = 1,
    kBattleBgSelect = 2,
    kBattleLoading = 3,
    kBattleBattle = 4,
    kBattleResult = 5,
    kBattleEnd = 6
  };
  // The six characters of the test room's name.
  static constexpr const char* kRoomName = "DEVRM1";
  static constexpr uint8_t kTestRounds = 2;
  // The room's round-time byte is the timer speed (1 slow to 4 fastest), which every guest checks:
  // a 99 there (the clock's 99 counts) would have the test room refused by whoever joins it. The
  // test room plays the normal speed, on which the round clock counts down its 99.
  static constexpr uint8_t kTestRoundTime = 2;
  static constexpr int kListedRooms = 6;
  static constexpr int kCursorMax = 10;
  // The automatic run: a search that found nothing or failed is repeated after this many frames
  // and no sooner than kSearchSpacingMs after the last (the service answers a player's searches
  // past two a second with a failure, and unpaced frames can run far faster), and a ready request
  // that did not show in the room is repeated after as many frames.
  static constexpr int kRetryFrames = 60;
  static constexpr uint32_t kSearchSpacingMs = 600;
  static constexpr int kReadyRepeatFrames = 30;

  // `preset` 0 starts on the test's menu; 1 or 2 decide the create or search test at once and make
  // the run automatic.
  void Start(int preset);
  // One frame, after the control update of the frame. Never finishes by itself (0).
  int Frame(const DevInput& input);
  void Draw() const;
  // The state name shown at (10, 30); empty on the test's menu.
  std::string StateName() const;
  bool reachedBattleTest() const { return reachedBattle_; }

  Stage stage = kMenu;
  int32_t testState = 0;
  int32_t choice = 0;

 private:
  void Go(Stage s, int32_t state);
  void StepMenu(const DevInput& input);
  void StepCreate();
  void StepSearch(const DevInput& input);
  void StepRoom(const DevInput& input);
  void StepBattle(const DevInput& input);
  // An order's answer as the tests print it ("# Failed [order] : code" and "step Failed", or
  // "step Success") and the state it leads to.
  void AfterOrder(int answer, const char* order, const char* step, int32_t next, int32_t error);
  // The battle test's error check; true (and printed) when the test cannot go on.
  bool ErrorCheck();
  bool AutoReady();
  bool AutoSearchAgain() const;
  int ListedRooms() const;

  bool automatic_ = false;
  bool reachedBattle_ = false;
  int32_t stateFrames_ = 0;
  uint32_t lastSearchMs_ = 0;  // the platform clock's milliseconds when the last search was ordered
  int32_t readyWait_ = 0;
  int32_t roomCursor_ = 0;
  int32_t cursor_ = 0;
  bool setupSent_ = false;
  bool exchangeStarted_ = false;
  RoomInfo room_{};
  std::vector<std::string> roomNames_;
};

// The harness as the game runs it: the entry the option chose replaces the boot scene (after the
// scene wiring), and the exit code follows from what it reached.
void SetDevHarness(const DevHarnessChoice& choice);
bool DevHarnessActive();
// Registers the harness's scene in place of the boot scene when an entry was chosen; NetworkDev
// also keeps the online mode on through a manager of its own.
void InstallDevHarness();
// The process's exit code: NetworkDev's 3 when an otherwise clean run never reached its battle
// test; else `code`.
int DevHarnessExitCode(int code);
