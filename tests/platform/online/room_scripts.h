// The player match's screens driven by input scripts, for end-to-end runs of game processes in
// player rooms: the pad's steps on the lobby screens, the waits on what a game logs, the way from
// the root screen to PLAYER MATCH and out again, what a report says of a room, and one call of a
// service client.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "game_processes.h"

namespace vt::online::rooms {

using namespace vt::online::game_processes;

inline const std::string kUp = "press pad1:up 3\nframes 20\n";

// A message that ends the room, its OK, PLAYER MATCH, the root screen, the main menu and out.
inline std::string EndedToMainMenu(const std::string& messages) {
  return "wait netmsg 200000 " + messages + "\nframes 40\n" + kDecide +
         WaitSequence("CSteamNetSeqPlayerTop") + "frames 60\npress pad1:b2 3\n" +
         WaitSequence("CSteamNetSeqRoot") + kCancelToMainMenu;
}
// Cancel in the room, YES to its question (`question`: 50 the host's close, 49 a guest's leave),
// and from PLAYER MATCH to the main menu and out.
inline std::string OutOfTheRoom(int question) {
  return "frames 60\npress pad1:b2 3\nwait netmsg 200000 " + std::to_string(question) + "\n" + kAnswerYes +
         WaitSequence("CSteamNetSeqPlayerTop") + "frames 60\npress pad1:b2 3\n" +
         WaitSequence("CSteamNetSeqRoot") + kCancelToMainMenu;
}
// The host closes the room.
inline const std::string kCloseRoom = OutOfTheRoom(50);
// A guest leaves the room.
inline const std::string kLeaveRoom = OutOfTheRoom(49);

// The PLAYER ROOM popup: KICK, PASS, MESSAGE, INVITE, RETURN, the cursor on KICK. PASS gives the
// seat to the next member in the queue.
inline const std::string kPassSeat = "frames 60\n" + kPopup + kDown + kDecide;
// MESSAGE, then preset `preset` of the MESSAGE popup (its cursor starts on the first).
inline std::string SendPreset(int preset) {
  return "frames 60\n" + kPopup + Repeat(kDown, 2) + kDecide + "frames 40\n" + Repeat(kDown, preset) +
         kDecide;
}

// The host kicks the member on the room's row `row` (0 is the host's own, where the cursor starts):
// KICK, YES to question 51.
inline std::string KickRow(int row) {
  return "frames 60\n" + Repeat(kDown, row) + kPopup + kDecide + "wait netmsg 200000 51\n" + kAnswerYes;
}

// The battle role a game had when each battle's start barrier passed (1 side 1P, 2 side 2P, 3
// watching), in order of battles.
inline std::vector<std::string> BattleRoles(const std::string& report) {
  std::vector<std::string> out;
  const std::string mark = "battle: start barrier passed, role ";
  for (const std::string& line : LinesWith(report, mark)) {
    const size_t at = line.find(mark) + mark.size();
    out.push_back(line.substr(at, line.find('"', at) - at));
  }
  return out;
}

inline bool Reported(const std::string& report, const std::string& what) {
  return vt::test::ReadFile(report).find(what) != std::string::npos;
}

// What a game's report tells of its road, for a failure's message: its lines without the battle's
// per-frame ones and the input exchange's figures.
inline std::string Story(const std::string& report) {
  std::string out;
  for (const std::string& line : LinesWith(report, "\"event\""))
    if (line.find("\"net_hash\"") == std::string::npos && line.find("\"net_times\"") == std::string::npos &&
        line.find("\"event\":\"battle\"") == std::string::npos)
      out += line + "\n";
  return out;
}

// The room's rows for one member slot in a report, as "name seat/message" in order of change
// ("gone" once the slot is empty; a change of another field, such as the away mark, repeats none).
// Seats: 0 side 1P, 1 side 2P, 2 none.
inline std::vector<std::string> RowChanges(const std::string& report, int slot) {
  std::vector<std::string> out;
  for (const std::string& line : LinesWith(report, "\"event\":\"net_room\"")) {
    if (ReportText(line, "slot") != std::to_string(slot)) continue;
    const std::string row =
        ReportText(line, "present") == "0"
            ? "gone"
            : ReportText(line, "name") + " " + ReportText(line, "seat") + "/" + ReportText(line, "message");
    if (out.empty() || out.back() != row) out.push_back(row);
  }
  return out;
}

// The member counts of the room bar in a report, in order of change.
inline std::vector<std::string> BarMembers(const std::string& report) {
  std::vector<std::string> out;
  for (const std::string& line : LinesWith(report, "\"event\":\"net_room\""))
    if (const std::string n = ReportText(line, "members"); !n.empty() && (out.empty() || out.back() != n))
      out.push_back(n);
  return out;
}

// One call of a client of the service, answered or ended by the call's own bound (its callbacks
// run meanwhile); nothing when it could not be made or was not answered. The give-up is above
// every call's own bound (the longest, a share, is 60 s).
template <class Event, class Order>
std::optional<Event> Ask(vt::online::Platform& client, Order order) {
  std::optional<Event> answer;
  vt::online::CallResult<Event> result([&](const Event& e) { answer = e; });
  if (order(result) == 0) return std::nullopt;
  WaitFor(
      [&] {
        client.runCallbacks();
        return !result.pending();
      },
      std::chrono::seconds(90));
  return answer;
}

}  // namespace vt::online::rooms
