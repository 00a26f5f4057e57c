// The game binary headless under the frame clock, driven by scripts through training, a paused
// versus match, the replay browser and the test menu: the scenes each road enters in order, the
// questions it answers, what it leaves on disk (the training road's dummy slot, the deleted
// replay), and for training and the replay browser the same battle frames twice, in a second
// process and rendered on the GL device.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Replay/replay_file.h"
#include "app/e2e_game.h"
#include "support/test_util.h"

namespace fs = std::filesystem;

namespace {

// One run's report, split into its lines.
struct Report {
  std::vector<std::string> lines;

  static std::string Field(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    if (line[from] == '"') return line.substr(from + 1, line.find('"', from + 1) - from - 1);
    return line.substr(from, line.find_first_of(",}", from) - from);
  }
  std::vector<std::string> Events(const std::string& kind) const {
    std::vector<std::string> out;
    for (const std::string& l : lines)
      if (l.find("\"event\":\"" + kind + "\"") != std::string::npos) out.push_back(l);
    return out;
  }
  // The scenes entered (enter 1), with the training restart (enter 255) written "1r".
  std::vector<std::string> Scenes() const {
    std::vector<std::string> out;
    for (const std::string& l : Events("scene")) {
      const std::string enter = Field(l, "enter");
      if (enter == "1") out.push_back(Field(l, "id"));
      if (enter == "255") out.push_back(Field(l, "id") + "r");
    }
    return out;
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const std::string& l : Events("message"))
      if (!Field(l, "box").empty()) out.push_back(Field(l, "box"));
    return out;
  }
  // Every battle line without its process frame: "round:battle_frame:state:replay".
  std::vector<std::string> Battle() const {
    std::vector<std::string> out;
    for (const std::string& l : Events("battle"))
      out.push_back(Field(l, "round") + ":" + Field(l, "battle_frame") + ":" + Field(l, "state") + ":" +
                    Field(l, "replay"));
    return out;
  }
  int FirstFrameOf(const std::string& kind, const std::string& field, const std::string& value) const {
    for (const std::string& l : Events(kind))
      if (Field(l, field) == value) return std::stoi(Field(l, "frame"));
    return -1;
  }
  std::string Exit() const { return lines.empty() ? "" : Field(lines.back(), "code"); }
};

std::string Script(const std::string& name) {
  return std::string(VT_SOURCE_DIR) + "/tests/app/scripts/" + name;
}

// The software renderer draws a frame many times slower than the recording device records one,
// so the rendered run plays the script up to its "(the rendered run ends here)" line and quits;
// its frames are the first frames of the whole road.
std::string RenderedPart(const std::string& name) {
  std::istringstream in(vt::test::ReadFile(Script(name)));
  std::string part;
  for (std::string l; std::getline(in, l) && l.find("(the rendered run ends here)") == std::string::npos;)
    part += l + "\n";
  const std::string file = (fs::current_path() / ("rendered_" + name)).string();
  vt::test::WriteFile(file, part + "quit\n");
  return file;
}

// The first `n` entries of `v`.
std::vector<std::string> First(const std::vector<std::string>& v, size_t n) {
  return {v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size()))};
}

// A rendered part against the whole road run headless: the same scenes, ending in a battle of
// at least `minFrames` frames, and the same battle frames but the rendered part's last one (it
// runs in the frame that quits, where the whole road goes on).
void ExpectSameStart(const Report& rendered, const Report& whole, size_t minFrames) {
  EXPECT_EQ(rendered.Scenes(), First(whole.Scenes(), rendered.Scenes().size()));
  ASSERT_FALSE(rendered.Scenes().empty());
  EXPECT_EQ(rendered.Scenes().back(), "1");
  std::vector<std::string> frames = rendered.Battle();
  ASSERT_GT(frames.size(), minFrames);
  frames.pop_back();
  EXPECT_TRUE(frames == First(whole.Battle(), frames.size()));
}

// A fresh copy of the sample folder. FN1 and FN2 have no pad button by default: the player's key
// settings put them on buttons 4 and 5 of pad 1 (the rest as the defaults have them).
fs::path FreshGame(const std::string& name) {
  const fs::path game = fs::current_path() / name;
  fs::remove_all(game);
  fs::copy(VT_SAMPLE_DIR, game, fs::copy_options::recursive);
  int values[24] = {24, 23, 22, 21, 10, 0, 2, 3, 1, 4, 0, 6, 0, 0, 2, 3, 17, 18, 19, 20, 0, 0, 0, 0};
  std::ostringstream ini;
  ini << "[KeyConfig]\r\nNoKeyboard=0\r\n";
  for (int p = 0; p < 4; ++p) {
    values[12] = p == 0 ? 5 : 0;
    values[13] = p == 0 ? 6 : 0;
    ini << "P" << p << "_Num=" << (p < 2 ? p + 1 : 0) << "\r\nP" << p << "_Name=\r\n";
    for (int e = 0; e < 24; ++e)
      ini << "P" << p << "_Val" << (e < 10 ? "0" : "") << e << "=" << values[e] << "\r\n";
  }
  fs::create_directories(game / "System");
  vt::test::WriteFile(game / "System" / "_KeyConfig.ini", ini.str());
  return game;
}

// Runs the game unpaced on `game` with a script (a name under tests/app/scripts, or a path);
// headless on the recording device, or rendered
// on the GL device of SDL's offscreen driver (a small window keeps the software renderer quick).
Report RunGame(const fs::path& game, const std::string& script, const std::string& report,
               bool rendered = false) {
  fs::remove(game / "Vantorel.lock");
  if (rendered) e2e_game::UseSmallWindow(game);
  const std::string cmd = std::string("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ") +
                          (rendered ? "" : "VT_DEVICE=recording ") + "'" + VT_BINARY_DIR +
                          "/vantorel' --data '" + game.string() + "' --unpaced --input-script '" +
                          (script.find('/') == std::string::npos ? Script(script) : script) + "' --report '" +
                          report + "' > /dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  Report r;
  std::istringstream in(vt::test::ReadFile(report));
  for (std::string l; std::getline(in, l);) r.lines.push_back(l);
  if (!WIFEXITED(status)) r.lines.push_back("{\"event\":\"exit\",\"code\":-1}");
  return r;
}

// The recorded slots of the folder's dummy file.
std::vector<int> RecordedSlots(const fs::path& game) {
  std::vector<int> slots;
  for (const auto& e : fs::directory_iterator(game / "RepDummy")) {
    const std::string bytes = vt::test::ReadFile(e.path());
    CReplayFile f;
    if (f.Parse({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                e.path().filename().string()) != 1)
      continue;
    for (size_t s = 0; s < f.rounds.size(); ++s)
      if (f.rounds[s].GetLength() > 0) slots.push_back(static_cast<int>(s));
  }
  return slots;
}

class TrainingRoad : public ::testing::Test {
 protected:
  // The road is run once for the suite; its folder (with the saved slot) feeds the later tests.
  static void SetUpTestSuite() {
    game_ = FreshGame("training");
    report_ = (fs::current_path() / "training.jsonl").string();
    road_ = RunGame(game_, "training_road.txt", report_);
  }
  static fs::path game_;
  static std::string report_;
  static Report road_;
};
fs::path TrainingRoad::game_;
std::string TrainingRoad::report_;
Report TrainingRoad::road_;

TEST_F(TrainingRoad, RunsFromTheMainMenuThroughTheTrainingMenuAndBackTwiceTheSame) {
  ASSERT_EQ(road_.Exit(), "0") << vt::test::ReadFile(report_);
  // Title, main menu, the select, VS screen, the battle; RESTART starts it over (enter 255);
  // CHARACTER SELECT, the battle again; RETURN MAIN MENU.
  EXPECT_EQ(road_.Scenes(), (std::vector<std::string>{"2", "25", "20", "8", "1", "1r", "20", "8", "1", "25"}))
      << vt::test::ReadFile(report_);
  EXPECT_EQ(road_.Boxes(), (std::vector<std::string>{"Return to character select?", "Exit?"}));
  // The training menu stops the battle: while it is open no battle frame is reported, so the
  // training battle's frames have gaps (menu openings) besides the scene changes.
  int gaps = 0, last = -1;
  for (const std::string& l : road_.Events("battle")) {
    const int f = std::stoi(Report::Field(l, "frame"));
    if (last >= 0 && f != last + 1) ++gaps;
    last = f;
  }
  EXPECT_GE(gaps, 5);
  // The slot the player recorded is saved beside the sample slots 0 and 4.
  EXPECT_EQ(RecordedSlots(game_), (std::vector<int>{0, 2, 4}));
  // The same script gives the same report byte for byte.
  const std::string again = (fs::current_path() / "training2.jsonl").string();
  const Report second = RunGame(FreshGame("training2"), "training_road.txt", again);
  EXPECT_TRUE(vt::test::ReadFile(report_) == vt::test::ReadFile(again));
}

TEST_F(TrainingRoad, AFreshProcessPlaysTheSavedSlot) {
  ASSERT_EQ(road_.Exit(), "0");
  const Report saved = RunGame(game_, "training_slot_play.txt", "play_saved.jsonl");
  const Report sample = RunGame(FreshGame("sample"), "training_slot_play.txt", "play_sample.jsonl");
  ASSERT_EQ(saved.Exit(), "0") << vt::test::ReadFile("play_saved.jsonl");
  ASSERT_EQ(sample.Exit(), "0");
  EXPECT_EQ(saved.Scenes(), (std::vector<std::string>{"2", "25", "20", "8", "1"}));
  // Up to the menu's CONTINUE both battles are the same; then the dummy plays slot 03, which only
  // the saved folder holds (the sample's slot 03 is empty and its dummy stands).
  const std::vector<std::string> a = saved.Battle(), b = sample.Battle();
  ASSERT_EQ(a.size(), b.size());
  size_t same = 0;
  while (same < a.size() && a[same] == b[same]) ++same;
  EXPECT_GT(same, 100u);
  EXPECT_LT(same, a.size());
}

TEST_F(TrainingRoad, RenderedOnTheGlDeviceGivesTheSameBattleFrames) {
  ASSERT_EQ(road_.Exit(), "0");
  // Up to the dummy's RECOVER playback and FN2: every setting moved, the slot recorded and saved.
  const Report rendered =
      RunGame(FreshGame("rendered"), RenderedPart("training_road.txt"), "rendered.jsonl", true);
  ASSERT_EQ(rendered.Exit(), "0") << vt::test::ReadFile("rendered.jsonl");
  ExpectSameStart(rendered, road_, 800);
}

TEST(VersusPauseRoad, CommandListACancelledQuestionThenYesReturnsToTheMainMenu) {
  const Report r = RunGame(FreshGame("versus"), "versus_pause_road.txt", "versus.jsonl");
  ASSERT_EQ(r.Exit(), "0") << vt::test::ReadFile("versus.jsonl");
  EXPECT_EQ(r.Scenes(), (std::vector<std::string>{"2", "25", "20", "8", "1", "25"}));
  // Asked twice: NO by cancel, then YES.
  EXPECT_EQ(r.Boxes(), (std::vector<std::string>{"Return to the title?", "Return to the title?"}));
  // Paused from the first question on: no battle frame runs between the pause and the main menu
  // (a cancel that left the pause menu instead would have resumed the match).
  const int firstBox = r.FirstFrameOf("message", "box", "Return to the title?");
  int menu = -1;
  for (const std::string& l : r.Events("scene"))
    if (Report::Field(l, "id") == "25") menu = std::stoi(Report::Field(l, "frame"));
  const std::vector<std::string> battle = r.Events("battle");
  ASSERT_FALSE(battle.empty());
  const int lastBattle = std::stoi(Report::Field(battle.back(), "frame"));
  EXPECT_LT(lastBattle + 60, firstBox);
  EXPECT_LT(firstBox, menu);
}

TEST(ReplayBrowseRoad, PlaysFromASubFolderSkipsRoundsAndDeletesACopy) {
  const fs::path game = FreshGame("replay");
  fs::copy_file(game / "ReplayVS" / "sample_match.rep", game / "ReplayVS" / "zz_copy.rep");
  const Report r = RunGame(game, "replay_browse_road.txt", "replay.jsonl");
  ASSERT_EQ(r.Exit(), "0") << vt::test::ReadFile("replay.jsonl");
  // The browser, the sub-folder's replay to its winner demo, the browser again, the top folder's
  // replay with NEXT, PREVIOUS and RESET ROUND (each re-enters the battle), and the browser.
  EXPECT_EQ(r.Scenes(), (std::vector<std::string>{"2", "25", "26", "8", "1", "1", "1", "5", "26", "8", "1",
                                                  "1", "1", "1", "26"}))
      << vt::test::ReadFile("replay.jsonl");
  std::vector<std::string> rounds;
  for (const std::string& l : r.Events("replay_round")) rounds.push_back(Report::Field(l, "round"));
  EXPECT_EQ(rounds, (std::vector<std::string>{"0", "1", "2", "0", "1", "0", "0"}));
  EXPECT_TRUE(r.Events("divergence").empty()) << vt::test::ReadFile("replay.jsonl");
  EXPECT_EQ(r.Boxes(), (std::vector<std::string>{"Return to replay file select?", "Delete this replay?"}));
  EXPECT_FALSE(fs::exists(game / "ReplayVS" / "zz_copy.rep"));
  EXPECT_TRUE(fs::exists(game / "ReplayVS" / "sample_match.rep"));
  EXPECT_TRUE(fs::exists(game / "ReplayVS" / "Sample" / "sample_rematch.rep"));

  // The replay chosen in the browser plays as the same file played directly.
  const fs::path direct = FreshGame("direct");
  std::ofstream("direct.txt") << "wait judged 30000\nquit\n";
  const std::string cmd = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VT_DEVICE=recording '" +
                          std::string(VT_BINARY_DIR) + "/vantorel' --data '" + direct.string() +
                          "' --unpaced --input-script direct.txt --report direct.jsonl --play-replay '" +
                          (direct / "ReplayVS" / "Sample" / "sample_rematch.rep").string() +
                          "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Report played;
  std::istringstream in(vt::test::ReadFile("direct.jsonl"));
  for (std::string l; std::getline(in, l);) played.lines.push_back(l);
  std::vector<std::string> browsed;
  for (const std::string& l : r.Events("battle")) {
    if (Report::Field(l, "replay_round") == "-1") continue;
    if (std::stoi(Report::Field(l, "frame")) > r.FirstFrameOf("scene", "id", "5")) break;
    browsed.push_back(Report::Field(l, "replay_round") + ":" + Report::Field(l, "battle_frame") + ":" +
                      Report::Field(l, "replay"));
  }
  std::vector<std::string> straight;
  for (const std::string& l : played.Events("battle"))
    if (Report::Field(l, "replay_round") != "-1")
      straight.push_back(Report::Field(l, "replay_round") + ":" + Report::Field(l, "battle_frame") + ":" +
                         Report::Field(l, "replay"));
  ASSERT_FALSE(browsed.empty());
  EXPECT_TRUE(browsed == straight);
}

TEST(ReplayBrowseRoad, RenderedOnTheGlDeviceGivesTheSameBattleFrames) {
  const fs::path headless = FreshGame("replay_h");
  fs::copy_file(headless / "ReplayVS" / "sample_match.rep", headless / "ReplayVS" / "zz_copy.rep");
  const fs::path rendered = FreshGame("replay_r");
  fs::copy_file(rendered / "ReplayVS" / "sample_match.rep", rendered / "ReplayVS" / "zz_copy.rep");
  // Into the sub-folder and 600 frames of its replay.
  const Report h = RunGame(headless, "replay_browse_road.txt", "replay_h.jsonl");
  const Report r = RunGame(rendered, RenderedPart("replay_browse_road.txt"), "replay_r.jsonl", true);
  ASSERT_EQ(h.Exit(), "0");
  ASSERT_EQ(r.Exit(), "0") << vt::test::ReadFile("replay_r.jsonl");
  ExpectSameStart(r, h, 600);
}

TEST(TestMenuRoad, EveryRowRunsAndExitGoesToTheTitle) {
  const Report r = RunGame(FreshGame("testmenu"), "test_menu_road.txt", "testmenu.jsonl");
  ASSERT_EQ(r.Exit(), "0") << vt::test::ReadFile("testmenu.jsonl");
  // Scene 50 from its stored id, and only "Exit" (the last row, reached after every other row ran
  // and handed back to the menu) leaves it, for the title.
  std::vector<std::string> ids;
  for (const std::string& l : r.Events("scene")) ids.push_back(Report::Field(l, "id"));
  ASSERT_GE(ids.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(ids.end() - 3, ids.end()), (std::vector<std::string>{"50", "2", "2"}));
  const int entered = r.FirstFrameOf("scene", "id", "50");
  int left = -1;
  for (const std::string& l : r.Events("scene"))
    if (std::stoi(Report::Field(l, "frame")) > entered && Report::Field(l, "id") == "2") {
      left = std::stoi(Report::Field(l, "frame"));
      break;
    }
  // Eleven rows of at least 130 frames each before Exit.
  EXPECT_GT(left - entered, 11 * 130);
}

}  // namespace
