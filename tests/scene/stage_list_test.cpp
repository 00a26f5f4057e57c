// The stage list and its random choice, loading, building and releasing a stage, its info file,
// block A's textures, the sprite-cache keys and the stage's seams, over files written in the
// test's working directory and the recording device.
#include <gtest/gtest.h>

#include <cstring>

#include "Dxtools/Han6Draw/han6_texture_cache.h"
#include "Dxtools/Han6Files/han6_data.h"
#include "Dxtools/IniFile.h"
#include "Dxtools/gfx_test_env.h"
#include "app/lib_debug.h"
#include "app/random.h"
#include "battle/battle_draw.h"
#include "battle/battle_records.h"
#include "battle/battle_seams.h"
#include "battle/frame_effects.h"
#include "scene/stage_bg.h"
#include "scene/stage_fixture.h"
#include "support/test_util.h"

namespace vt::test {
namespace {

// Serialises the description and writes it as `Bg/<name>.dat`, the path the list loader looks for
// when it decides whether an entry survives.
void WriteStage(const std::string& name, const StageFileDesc& d) {
  const std::vector<uint8_t> bytes = WriteStageFile(d);
  WriteFile("Bg/" + name + ".dat",
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The smallest stage that builds to something: one object numbered 0 with a single sprite frame,
// plus a solid block B sheet. A build of it leaves exactly one active object state, which the load
// and release tests count on.
StageFileDesc OneObjectStage() {
  StageFileDesc d;
  StageObjectDesc o;
  o.number = 0;
  o.frames = {SpriteFrame(0, 4, 5)};
  d.objects.push_back(o);
  d.blockB = SolidSheet(2);
  return d;
}

// Counts the object states with a nonzero `active`, so a test can tell a built stage (1 here) from
// an empty or released one (0).
int ActiveStates() {
  int n = 0;
  for (const StageObjectState& s : g_StageObjects) n += s.active != 0;
  return n;
}

// Each test runs on the recording device with the stage seams installed. TearDown releases the
// stage, the list, the sprite cache and both seam tables, so the next test starts with no list, no
// loaded file and an empty cache.
class StageList : public RecordingGfx {
 protected:
  void SetUp() override {
    RecordingGfx::SetUp();
    vt::SetDebugQuiet(true);
    InstallStageSeams();
  }
  void TearDown() override {
    ResetStageBg();
    FreeStageList();
    FlushHan6TextureCache();
    ResetBattleSeams();
    ResetBattleDrawSeams();
    vt::SetDebugQuiet(false);
    RecordingGfx::TearDown();
  }
};

// Only `Bg_NNN` sections make entries. A list with none still gets entry 0: selectable, with an
// empty data file. Every other slot stays null.
TEST_F(StageList, ListWithoutSectionsHasEntryZeroOnly) {
  WriteFile("Bg/BgList.ini", "[Other]\r\nDataFile=x\r\n");
  ASSERT_EQ(LoadBgList(), 1);
  ASSERT_NE(g_StageList[0], nullptr);
  EXPECT_EQ(g_StageList[0]->IsSelectAble, 1);
  EXPECT_EQ(g_StageList[0]->DataFile, "");
  for (int i = 1; i < kStageListSize; ++i) EXPECT_EQ(g_StageList[i], nullptr) << i;
}

TEST_F(StageList, EntriesNamesAndMissingFiles) {
  // 40 characters long, but only the first 32 are written as a file. Entry 2 therefore survives
  // only if the name is cut before its file is looked for.
  const std::string longName(40, 'a');
  WriteStage(longName.substr(0, 32), OneObjectStage());
  WriteStage("harbour", OneObjectStage());
  WriteFile("Bg/BgList.ini",
            "[Bg_001]\r\nDataFile=harbour\r\nInfoFile=1\r\nIsSelectAble=1\r\nIsGiantStage=1\r\nStageColorVal="
            "0.75\r\n"
            "[Bg_002]\r\nDataFile=" +
                longName +
                "\r\n"
                "[Bg_004]\r\nDataFile=missing\r\n"
                "[Bg_005]\r\nIsSelectAble=1\r\n");
  ASSERT_EQ(LoadBgList(), 1);
  ASSERT_NE(g_StageList[1], nullptr);
  EXPECT_EQ(g_StageList[1]->InfoFile, 1);
  EXPECT_EQ(g_StageList[1]->IsGiantStage, 1);
  EXPECT_FLOAT_EQ(g_StageList[1]->StageColorVal, 0.75f);
  ASSERT_NE(g_StageList[2], nullptr) << "the name is cut to 32 characters before the existence test";
  EXPECT_EQ(g_StageList[2]->DataFile, longName.substr(0, 32));
  EXPECT_EQ(g_StageList[4], nullptr) << "a missing .dat drops the stage";
  ASSERT_NE(g_StageList[5], nullptr) << "an empty name needs no file";
  EXPECT_EQ(g_StageList[3], nullptr);
  // With the list file gone, the reload fails with 0 and the previous entries stay in place.
  std::filesystem::remove("Bg/BgList.ini");
  EXPECT_EQ(LoadBgList(), 0);
  EXPECT_NE(g_StageList[1], nullptr) << "a missing list keeps the old one";
}

TEST_F(StageList, PickRandomStageOverTheExcludeLists) {
  WriteStage("s", OneObjectStage());
  std::string ini;
  for (int s : {1, 2, 3, 55, 57})
    ini += "[Bg_" + std::string(s < 10 ? "00" : "0") + std::to_string(s) + "]\r\nDataFile=s\r\n";
  WriteFile("Bg/BgList.ini", ini);
  ASSERT_EQ(LoadBgList(), 1);
  struct Case {
    const int32_t* exclude;
    std::vector<int32_t> candidates;
  };
  const int32_t all[] = {1, 2, 3, 55, 57, -1};
  const std::vector<Case> cases = {{nullptr, {1, 2, 3, 55, 57}},
                                   {TrainingStageExcludeList, {1, 2, 3}},
                                   {VersusStageExcludeList, {1, 2}},
                                   {all, {}}};
  for (const Case& c : cases) {
    // For each seed the test draws the next common-stream value itself, then restores the stream
    // and the draw counter. PickRandomStage then sees the same value `r` and should pick
    // `candidates[r % size]`. For example, r = 7 over five candidates gives index 2, which is
    // stage 3.
    for (int seed = 1; seed < 6; ++seed) {
      SeedRandStream(kRandCommonStream, seed);
      const RandStream saved = g_RandStreams[kRandCommonStream];
      const int32_t count = g_RandDrawCount;
      const int32_t r = RandNext();
      RestoreRandStream(kRandCommonStream, saved);
      g_RandDrawCount = count;
      int32_t stage = -5;
      uint8_t copy = 0;
      PickRandomStage(c.exclude, &stage, &copy);
      // With every stage excluded there is nothing to choose. The result falls back to stage 1 and
      // the stream is not touched.
      if (c.candidates.empty()) {
        EXPECT_EQ(stage, 1);
        EXPECT_EQ(g_RandDrawCount, count) << "no candidate: no draw";
      } else {
        EXPECT_EQ(stage, c.candidates[static_cast<size_t>(r) % c.candidates.size()]);
        EXPECT_EQ(g_RandDrawCount, count + 1) << "exactly one common-stream draw";
        EXPECT_EQ(g_RandLastValue, r);
      }
      // The byte output always mirrors the chosen stage, whichever branch picked it.
      EXPECT_EQ(copy, static_cast<uint8_t>(stage));
    }
  }
}

TEST_F(StageList, LoadTwiceWithoutAndWithForce) {
  WriteStage("s", OneObjectStage());
  WriteFile("Bg/BgList.ini", "[Bg_001]\r\nDataFile=s\r\n");
  ASSERT_EQ(LoadBgList(), 1);
  // Index -1 and an index with no list entry (7) both fail with 0 and load nothing.
  EXPECT_EQ(LoadStageBgFile(0 - 1, 0), 0);
  EXPECT_EQ(LoadStageBgFile(7, 0), 0);
  ASSERT_EQ(LoadStageBgFile(1, 0), 1);
  EXPECT_EQ(g_LoadedStagePath, ".\\Bg\\s.dat");
  EXPECT_EQ(g_LoadedStageBg, 1);
  // Setting the built flag by hand exposes which reload keeps the loaded data and which one clears
  // it.
  g_StageBgBuilt = 1;  // what a build leaves
  ASSERT_EQ(LoadStageBgFile(1, 0), 1);
  EXPECT_EQ(g_StageBgBuilt, 1) << "the same file without force is kept";
  ASSERT_EQ(LoadStageBgFile(1, 1), 1);
  EXPECT_EQ(g_StageBgBuilt, 0) << "force reads it anew";
  ASSERT_EQ(BuildStageBg(), 1);
  EXPECT_EQ(ActiveStates(), 1);
}

// The VS screen's sequence: the loaded-path test never holds for a named stage, so the screen
// forgets the background and the loader reads it again, which brings a released stage back.
TEST_F(StageList, LoadBuildReleaseNextMatch) {
  // `Bg_002` has no DataFile. With nothing loaded, its empty name counts as loaded.
  WriteStage("s", OneObjectStage());
  WriteFile("Bg/BgList.ini", "[Bg_001]\r\nDataFile=s\r\n[Bg_002]\r\n");
  ASSERT_EQ(LoadBgList(), 1);
  EXPECT_EQ(IsStageBgLoaded(2), 1) << "an empty name with nothing loaded";
  g_MatchStage = 1;
  BattleSeamLoadStageBgFile();  // the loader's call
  EXPECT_EQ(g_LoadedStageBg, 1);
  EXPECT_EQ(IsStageBgLoaded(1), 0);
  BuildStageBg();
  EXPECT_EQ(ActiveStates(), 1);
  ReleaseStageBg();
  EXPECT_EQ(ActiveStates(), 0);
  EXPECT_EQ(g_StageBgBuilt, 1) << "release keeps the built flag";
  BuildStageBg();
  EXPECT_EQ(ActiveStates(), 0) << "a released stage stays empty until it is forgotten";
  // Next match.
  if (!IsStageBgLoaded(g_MatchStage)) ResetStageBg();
  BattleSeamLoadStageBgFile();
  BuildStageBg();
  EXPECT_EQ(ActiveStates(), 1) << "the background is back";
}

// A stage file with only block A, whose offset is zeroed below, must split to nothing. No object
// becomes active and no stage data is kept.
TEST_F(StageList, OnlyBlockAAtOffsetZeroShowsNothing) {
  StageFileDesc d = OneObjectStage();
  d.blockB.reset();
  AddSmallBlockA(d);
  std::vector<uint8_t> bytes = WriteStageFile(d);
  const uint32_t zero = 0;
  // Overwrites the 32-bit field at byte 20 of the written file with zero; the test's name takes
  // this field as block A's offset.
  std::memcpy(bytes.data() + 20, &zero, 4);
  WriteFile("Bg/a0.dat", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  WriteFile("Bg/BgList.ini", "[Bg_001]\r\nDataFile=a0\r\n");
  ASSERT_EQ(LoadBgList(), 1);
  LoadStageBgFile(1, 0);
  EXPECT_EQ(SplitStageData(), 0);
  EXPECT_EQ(ActiveStates(), 0);
  EXPECT_EQ(g_StageBgData, nullptr);
}

TEST_F(StageList, ImageTexturesAndScaledSourceRectangles) {
  StageFileDesc d = OneObjectStage();
  // Block A's first image is 512 pixels wide. The second image added below is 128 × 128, filled
  // with 0x40 in every channel.
  AddSmallBlockA(d, 512);
  StageImageDesc second;
  second.number = 1;
  second.size = 128;
  second.bgra.assign(128 * 128 * 4, 0x40);
  d.images.push_back(second);
  WriteStage("a", d);
  WriteFile("Bg/BgList.ini", "[Bg_003]\r\nDataFile=a\r\n");
  ASSERT_EQ(LoadBgList(), 1);
  LoadStageBgFile(3, 0);
  BuildStageBg();
  ASSERT_EQ(StageImageTextureCount(), 2);
  vt::gfx::Texture* t = HandleTexture(StageImageTexture(0));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Width(), 512u);
  EXPECT_EQ(t->GetFormat(), vt::gfx::FMT_A8R8G8B8);
  const StagePartDef& p = *g_StageBgData->blockA->parts[0];
  // The source rectangle comes out in the 512-pixel texture's terms, while the part's drawn width
  // keeps its 64.
  EXPECT_EQ(p.sx, 32);
  EXPECT_EQ(p.sy, 64);
  EXPECT_EQ(p.sw, 128);
  EXPECT_EQ(p.sh, 96);
  EXPECT_EQ(p.width, 64) << "drawn sizes stay";
  // Stage sprites are preloaded under ((stage | 0x7000) << 16) | sprite.
  std::vector<int32_t> keys;
  for (const Han6CacheEntry& e : Han6CacheSnapshot()) keys.push_back(e.key);
  // For stage 3, sprite 1 the key is (0x7003 << 16) | 1 = 0x70030001.
  EXPECT_NE(std::find(keys.begin(), keys.end(), ((3 | 0x7000) << 16) | 1), keys.end());
  ReleaseStageBg();
  EXPECT_EQ(StageImageTextureCount(), 0);
}

TEST_F(StageList, InfoFiles) {
  struct Case {
    const char* text;
    StageInfo want;
    int lights;
  };
  // Builds the expected StageInfo from its arguments in declaration order, so each case below
  // reads as one row.
  auto info = [](int lights, int on, int type, int pat, int frames, int wait, int w, int h, int count,
                 int alpha) {
    StageInfo i;
    i.lightCount = lights;
    i.dropOn = on;
    i.dropType = type;
    i.patternCount = pat;
    i.frameCount = frames;
    i.wait = wait;
    i.width = w;
    i.height = h;
    i.dropCount = count;
    i.dropAlpha = alpha;
    return i;
  };
  // Per the expected values: an empty `[Data]` gives drop type -1 and a drop count of 100.
  // LightNum 12 is cut to 10. Type 1 fills wait 50, height 150 and alpha 100 where they are unset.
  // DropObj_Max does not change the count here. A pattern count of 0 turns type 0 drops off. Type
  // 5 stays on with a wait of 0.
  const std::vector<Case> cases = {
      {"[Data]\r\n", info(0, 0, -1, 0, 0, 0, 0, 0, 100, 0), 0},
      {"[Data]\r\nLightNum=2\r\nLight00Pos=612\r\nLight00Power=300\r\nLight01Pos=100\r\nDropObj=1\r\n",
       info(2, 1, -1, 0, 0, 0, 0, 0, 100, 0), 2},
      {"[Data]\r\nLightNum=12\r\nDropObj=1\r\nDropObj_Type=1\r\n", info(10, 1, 1, 0, 0, 50, 0, 150, 100, 100),
       10},
      {"[Data]\r\nDropObj=1\r\nDropObj_Type=1\r\nDropObj_Max=500\r\nDropObj_Alpha=80\r\nDropObj_H=90\r\n"
       "DropObj_Wait=20\r\n",
       info(0, 1, 1, 0, 0, 20, 0, 90, 100, 80), 0},
      {"[Data]\r\nDropObj=1\r\nDropObj_Type=0\r\nDropObjFile=petal\r\nDropObj_PatNum=4\r\nDropObj_FrameNum="
       "4\r\n"
       "DropObj_Wait=6\r\nDropObj_W=32\r\nDropObj_H=32\r\nDropObj_Max=7\r\n",
       info(0, 1, 0, 4, 4, 6, 32, 32, 100, 0), 0},
      {"[Data]\r\nDropObj=1\r\nDropObj_Type=0\r\nDropObj_PatNum=0\r\n", info(0, 0, 0, 0, 0, 0, 0, 0, 100, 0),
       0},
      {"[Data]\r\nDropObj=1\r\nDropObj_Type=5\r\nDropObj_Wait=9\r\n", info(0, 1, 5, 0, 0, 0, 0, 0, 100, 0),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile("Bg/tInfo.txt", c.text);
    LoadStageInfo(".\\Bg\\tInfo.txt");
    const StageInfo& g = g_StageInfo;
    EXPECT_EQ(g.lightCount, c.want.lightCount);
    EXPECT_EQ(g.dropOn, c.want.dropOn);
    EXPECT_EQ(g.dropType, c.want.dropType);
    EXPECT_EQ(g.patternCount, c.want.patternCount);
    EXPECT_EQ(g.frameCount, c.want.frameCount);
    EXPECT_EQ(g.wait, c.want.wait);
    EXPECT_EQ(g.width, c.want.width);
    EXPECT_EQ(g.height, c.want.height);
    EXPECT_EQ(g.dropCount, c.want.dropCount);
    EXPECT_EQ(g.dropAlpha, c.want.dropAlpha);
    EXPECT_EQ(g_StageLightCount, c.lights);
  }
  // The lights as the battle drawing reads them, through the seam.
  WriteFile("Bg/tInfo.txt",
            "[Data]\r\nLightNum=2\r\nLight00Pos=612\r\nLight00Power=300\r\nLight01Pos=100\r\n");
  LoadStageInfo(".\\Bg\\tInfo.txt");
  BattleStageLights lights;
  ASSERT_NE(g_BattleDrawSeams.StageLights, nullptr);
  g_BattleDrawSeams.StageLights(&lights);
  // The second light has no Power key, so its radius reads 0. Coloured shadows stay off for this
  // file.
  ASSERT_EQ(lights.count, 2);
  EXPECT_EQ(lights.x[0], 612.0f);
  EXPECT_EQ(lights.radius[0], 300.0f);
  EXPECT_EQ(lights.x[1], 100.0f);
  EXPECT_EQ(lights.radius[1], 0.0f);
  EXPECT_EQ(lights.colouredShadows, 0);
  // Loading a missing info file clears the lights left by the previous load.
  LoadStageInfo(".\\Bg\\missingInfo.txt");
  g_BattleDrawSeams.StageLights(&lights);
  EXPECT_EQ(lights.count, 0) << "a missing info file: no lights";
}

TEST_F(StageList, TintAndFadeSeams) {
  uint8_t rgb[3] = {};
  ASSERT_NE(g_BattleDrawSeams.TintFactors, nullptr);
  // From a reset effect state the tint factors are all full (255). A blackout turns all three to
  // 0.
  ResetStageEffectState();
  g_BattleDrawSeams.TintFactors(rgb);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[2], 255);
  g_StageBlackout = 1;
  g_BattleDrawSeams.TintFactors(rgb);
  EXPECT_EQ(rgb[0] | rgb[1] | rgb[2], 0);
  g_StageBlackout = 0;
  // Frame effect 6/152 sets the stage mode (word 4) and routes the fade level to the stage.
  ResetAllBattleGlobals();
  // Frame effect type 6, number 152 copies `params[0]` into the screen-mode word. Mode 3 sets the
  // stage fade level to 255 and mode 2 sets it to 0.
  Han6Effect e;
  e.type = 6;
  e.number = 152;
  e.params[0] = 3;
  RunFrameEffect(&g_PlayerRecords[0].obj, &e);
  EXPECT_EQ(g_BattleState[BattleStateIndex::kScreenMode], 3);
  EXPECT_EQ(g_StageFadeLevel, 255);
  e.params[0] = 2;
  RunFrameEffect(&g_PlayerRecords[0].obj, &e);
  EXPECT_EQ(g_BattleState[BattleStateIndex::kScreenMode], 2);
  EXPECT_EQ(g_StageFadeLevel, 0);
  ResetAllBattleGlobals();
}

// Reads from text with no file. Negative light and drop counts come out as 0 rather than going
// below the table's start.
TEST(StageInfoText, ReaderClampsWhatOverflowsItsTables) {
  IniFile ini;
  ini.LoadFromText("[Data]\r\nLightNum=-4\r\nDropObj=1\r\nDropObj_Type=1\r\nDropObj_Max=-3\r\n");
  StageInfo info;
  std::string file;
  ReadStageInfo(ini, &info, &file);
  EXPECT_EQ(info.lightCount, 0);
  EXPECT_EQ(info.dropCount, 0);
}

}  // namespace
}  // namespace vt::test
