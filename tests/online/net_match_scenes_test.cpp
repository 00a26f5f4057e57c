// A real member against protocol bots: in a room of four on a simulated world (the host, who
// passed its seat, two battlers and a watcher) the side-0 battler runs the game's own network menu
// with its player room, character select, VS screen, battle and winner demo through the scene
// dispatch, with the online-mode manager's battle sequence and the after-match sequence driving
// the match steps as in the game; the others run the same sequences under scene stubs. Links have
// 3 frames of latency, loss, duplicates and reordering.
#include <gtest/gtest.h>

#include <sstream>

#include "online/match_steps.h"
#include "scene_member.h"

namespace net_match_scenes_test {

using namespace online_match;
using scene_member::SceneMember;

class NetMatchScenes : public scene_member::SceneMemberTest {};

// Where every member stands, for a failing run.
std::string Where(MatchWorld& w, const SceneMember& m) {
  std::ostringstream out;
  out << "real scene " << g_SceneId << " after " << m.frames() << " frames; scenes";
  for (int s : m.log().scenes) out << " " << s;
  out << "; live frames " << m.live().hashes.size();
  for (int i = 0; i < w.size(); ++i)
    out << " [m" << i << " battles " << w.Battles(i) << " net mode " << w.Online(i).manager->netMode << "]";
  for (int i = 0; i < w.size(); ++i) {
    const auto x = w.Exchange(i);
    out << " [m" << i << " stub scene " << static_cast<int>(w.SceneOf(i)) << " frame " << x[0] << " recv "
        << x[1] << "/" << x[2] << "]";
  }
  return out.str();
}

TEST_F(NetMatchScenes, ARealMemberPlaysTheScenesAgainstProtocolBots) {
  MatchWorld w(scene_member::ScenePlan());
  std::string why;
  const int real = scene_member::MakeSceneRoom(w, &why);
  ASSERT_GT(real, 0) << why << " (the host passed its seat: a guest fights on side 0)";
  const int opponent = 3 - real;  // members 1 and 2 fight

  SceneHarness h;
  SceneHarnessOptions o;
  o.commonResources = true;
  ASSERT_TRUE(h.Start(o));
  SceneMember m(w, h, real);
  m.Enter();
  ASSERT_TRUE(m.RunUntil([&] { return m.AllBackInRoom(1); }, 12000)) << Where(w, m);
  const scene_member::SceneLog& log = m.log();
  const LiveBattle& live = m.live();

  // The scene dispatch went the game's way: room, select, VS screen, battle, winner demo, room.
  EXPECT_EQ(log.scenes, (std::vector<int>{SCENE_CHARA_SELECT, SCENE_VS_SCREEN, SCENE_BATTLE,
                                          SCENE_WINNER_DEMO, SCENE_NETWORK_MENU}));

  // The select's Send calls reached the host as the wire's messages, each taken.
  for (uint16_t type : {kNetMsgSelectCursor, kNetMsgSelectDecide, kNetMsgColorCursor, kNetMsgColorDecide,
                        kNetMsgStyleCursor, kNetMsgStyleDecide, kNetMsgStageCursor, kNetMsgStageDecide})
    EXPECT_EQ(m.typesFromReal().count(type), 1u) << "type " << type;
  // The host's record of side 0 holds the select's choices in the mapped bytes: the roster cell
  // as the character, the type in the colour byte, the colour in the style byte.
  ASSERT_EQ(log.side, 0);
  const NetSelectRecord& hostRecord = log.hostRecord;
  const NetBattleSettings& hostSettings = log.hostSettings;
  EXPECT_EQ(hostRecord.character, log.chosen.cursorCell);
  EXPECT_EQ(hostRecord.colour, log.chosen.type);
  EXPECT_EQ(hostRecord.style, log.chosen.colour);
  EXPECT_NE(hostRecord.characterDecided, 0);
  EXPECT_NE(hostRecord.colourDecided, 0);
  EXPECT_NE(hostRecord.styleDecided, 0);
  EXPECT_EQ(hostSettings.stage, log.stage);
  EXPECT_NE(log.stage, 0) << "the stage was moved off its first entry before the decision";

  // The select left for the VS screen through the stage step, with the settings fixed.
  EXPECT_EQ(log.stepLeavingSelect, kNetStepPrepare);
  EXPECT_NE(log.settingsFixedLeavingSelect, 0);
  // The match seed is seed 1 of the battle settings the host drew for the select setup, taken
  // when the select began (whose own reseed then moved it on by 12).
  ASSERT_NE(log.hostSeed1, 0u);
  EXPECT_EQ(static_cast<uint32_t>(log.matchSeedAtSelect), log.hostSeed1 + 12);

  // The battle scene waited whole frames for the start barrier, then ran with the battle-running
  // word set, one exchange frame at a time; the word was clear again in the winner demo.
  EXPECT_GT(log.framesBeforeGo, 0);
  EXPECT_EQ(log.movedBeforeGo, 0);
  EXPECT_EQ(log.framesNotRunning, 0);
  EXPECT_EQ(log.jumps, 0);
  EXPECT_EQ(log.runningAfterBattle, 0);
  ASSERT_GT(live.endFrame, 600u);
  ASSERT_EQ(live.hashes.size(), live.endFrame);
  EXPECT_TRUE(log.disconnectRecordInBattle) << "the battle start writes the disconnect record";

  // The after-match sequence: the battle finished, the record removed, the seats rotated
  // ("LOSER SWITCHES": the winner on side 0, the host, first in the queue, on side 1) and every
  // member back in the room.
  EXPECT_FALSE(w.peers().platform(real).cloud().exists("DISCONNECTP.UMS"));
  // The after-match sequence: the battle finished, the record removed, the seats rotated by
  // "LOSER SWITCHES" and every member back in the room. A winner keeps a seat and takes side 0,
  // the host (first in the queue) side 1; after a draw both battlers go to the back of the queue
  // and the host and the watcher fight next.
  EXPECT_FALSE(w.peers().platform(real).cloud().exists("DISCONNECTP.UMS"));
  const int watcher = 3;
  for (int i = 0; i < w.size(); ++i) {
    // The battle sequence ended the match normally, without a failure message, everywhere.
    EXPECT_EQ(w.MatchOutcomes(i), std::vector<int32_t>{0}) << "member " << i;
    for (int id : w.Online(i).shown) EXPECT_TRUE(id < 27 || id > 32) << "member " << i << " was shown " << id;
    w.peers().enter(i);
    const NetSession& s = GetNetCtrl()->session;
    ASSERT_TRUE(s.battler[0] != nullptr && s.battler[1] != nullptr) << "member " << i;
    const vt::online::UserId seated[2] = {s.battler[0]->pub.userId, s.battler[1]->pub.userId};
    if (live.winner == 0 || live.winner == 1) {
      EXPECT_EQ(seated[0], w.peers().id(live.winner == 0 ? real : opponent)) << "member " << i;
      EXPECT_EQ(seated[1], w.peers().id(0)) << "member " << i;
    } else {
      const bool hostAndWatcher = (seated[0] == w.peers().id(0) && seated[1] == w.peers().id(watcher)) ||
                                  (seated[1] == w.peers().id(0) && seated[0] == w.peers().id(watcher));
      EXPECT_TRUE(hostAndWatcher) << "member " << i << " after a draw";
    }
  }
  vt::online::SetCurrentContext(nullptr);

  // Every bot ran the live battle's frames and ended on its last one, and handed its battle the
  // pair the live battle was handed at every frame.
  const std::vector<Pair>& livePairs = m.livePairs();
  ASSERT_GE(livePairs.size(), live.endFrame);
  for (int i = 0; i < w.size(); ++i) {
    if (i == real) continue;
    const BattleTrace& t = w.Trace(i, 0);
    EXPECT_EQ(t.endFrame, live.endFrame) << "member " << i;
    EXPECT_EQ(std::memcmp(t.select, w.Trace(0, 0).select, sizeof t.select), 0) << "member " << i;
    EXPECT_EQ(t.side, i == opponent ? 1 : -1) << "member " << i;
    ASSERT_GE(t.pairs.size(), live.endFrame) << "member " << i;
    for (uint32_t f = 0; f < live.endFrame; ++f)
      ASSERT_TRUE(SamePad(t.pairs[f][0], livePairs[f][0]) && SamePad(t.pairs[f][1], livePairs[f][1]))
          << "member " << i << " frame " << f;
  }
  // Every bot's pairs, played through the battle harness as the battle scene plays an online
  // battle in that bot's role (the opponent on side 1, the relaying host and the watcher without
  // a side), give the live battle's state at every frame. A member that does not fight once kept
  // the judge's confirmation requests armed and parted at the first judgement.
  for (int i = 0; i < w.size(); ++i)
    if (i != real) {
      EXPECT_EQ(m.ReplayDiffers(i), -1) << "member " << i;
    }
}

}  // namespace net_match_scenes_test
