// The next-stage screen (see next_stage_map.h).
#include "scene/next_stage_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Sound/soundproc.h"
#include "app/lib_debug.h"
#include "app/save_data.h"
#include "battle/battle_records.h"
#include "battle/chara_list.h"
#include "battle/command_input.h"
#include "battle/story_routes.h"
#include "scene/arcade_draw.h"
#include "scene/calc_ease.h"
#include "scene/credits.h"
#include "scene/game_modes.h"
#include "scene/new_challenger.h"
#include "scene/scene_battle.h"

// Runs the next-stage screen between arcade fights. InitNextStageScene builds a route summary from
// the main side's story route (opponents, stages, current entry), sets the match stage from it,
// loads the pictures that summary names and starts the music. Each frame Update reads a skip
// press, ticks the clock (seconds at 60 frames) and draws a timed sequence: flash line, shutters,
// swinging map, stage info, route list, player panel and title. After 10 s or a skip it asks for
// the VS screen. Once a challenger is found, the clock and the skip stop and the challenger screen
// runs until it leaves for character select.
NextStageState g_NextStage;

// Home stage per opponent character. BuildNextStageRoute uses it when a route entry names stage 0.
const int32_t g_HomeStageTable[kHomeStageCount] = {2,  18, 13, 5, 7,  8,  9, 21, 10, 4,  17, 3, 1,
                                                   6,  23, 16, 0, 12, 15, 0, 24, 0,  20, 19, 0, 25,
                                                   25, 22, 22, 1, 1,  1,  1, 1,  1,  0,  0,  1};

// Pixel points on the 512x512 map picture. The drawing subtracts 256, so (256, 256) is the map's
// centre. Only the first 16 points get name labels.
const int32_t MAP_POINTS[kMapPointCount][2] = {
    {346, 308}, {100, 352}, {99, 300},  {96, 274},  {247, 255}, {254, 405}, {269, 311},
    {146, 196}, {189, 347}, {204, 293}, {163, 259}, {371, 162}, {305, 125}, {300, 175},
    {306, 352}, {357, 218}, {308, 254}, {251, 202}, {204, 193}, {208, 147}, {434, 225}};

// The map point of each stage, as an index into MAP_POINTS: stage 2 maps to point 2 at (99, 300).
const int32_t STAGE_MAP_POINT[kStageMapPointCount] = {
    0,  0,  2,  2,  9,  2,  0,  0,  4,  1,  6,  0,  8,  19, 0,  0,  10, 10, 12, 18, 12, 14, 1,  19, 2,
    3,  5,  7,  9,  4,  5,  19, 7,  20, 0,  0,  14, 11, 13, 16, 8,  17, 15, 20, 20, 16, 15, 12, 20, 1,
    19, 5,  11, 10, 7,  20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20,
    20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20};

// Finds which segment k.current falls in. d lists durations back to back from k.start and must end
// with a non-positive entry. With d {0.3, 7.0, 0.3, 0} and start 1.1, current 1.25 gives index 0
// and fraction 0.5, and 8.5 gives index 2 and fraction 1/3. A time before the start or past the
// end walks to the terminator, then steps back to the last segment at fraction 1. A first duration
// that is not positive leaves index 0 and fraction 0.
void LookUpKeyframeSegment(KeyframeTracker& k, const float* d) {
  k.index = 0;
  k.timeInSegment = 0.0f;
  k.fraction = 0.0f;
  if (d[0] > 0.0f) {
    float c = k.start;
    for (;;) {
      if (k.current >= c && k.current < c + d[k.index]) {
        k.timeInSegment = k.current - c;
        k.fraction = (k.current - c) / d[k.index];
        break;
      }
      ++k.index;
      if (!(d[k.index] > 0.0f)) break;
      c += d[k.index - 1];
    }
  }
  if (!(d[k.index] > 0.0f) && k.index > 0) {
    --k.index;
    k.fraction = 1.0f;
    k.timeInSegment = d[k.index];
  }
}

// Direction 1 holds 1 until start, then falls to 0 over length. Any other direction holds 0, then
// rises to 1. A zero length always gives 1. Direction 1 with start 1.3 and length 0.5 gives 0.5 at
// t 1.55.
float ComputeFadeRatio(int direction, float t, float start, float length) {
  if (length == 0.0f) return 1.0f;
  const float d = (t - start) / length;
  if (direction == 1) return t < start ? 1.0f : arcade::Clamp01(1.0f - d);
  return t < start ? 0.0f : arcade::Clamp01(d);
}

int32_t HomeStageOf(int32_t opponent) {
  // 255 names no opponent and the route may name any character up to 199: outside the table the
  // stage is 0, which lets the VS screen choose.
  if (opponent < 0 || opponent >= kHomeStageCount) return 0;
  return g_HomeStageTable[opponent];
}

int32_t MapPointOfStage(int32_t stage) {
  // Stages outside the table take point 0.
  if (stage < 0 || stage >= kStageMapPointCount) return 0;
  return STAGE_MAP_POINT[stage];
}

void BuildNextStageRoute(NextStageRoute& r) {
  r = NextStageRoute{};
  // A main side outside 0 and 1 reads side 0's selection and route.
  const int side = g_MainSide < 2 ? g_MainSide : 0;
  r.character = g_PlayerSelections[side].character;
  if (const CharaListEntry* e = GetCharaListEntry(r.character)) {
    // A longer name is cut (r.name came zeroed).
    std::memcpy(r.name, e->Name, strnlen(e->Name, sizeof r.name - 1));
  }
  const StoryBattleRoute* route = StoryBattleRouteOfSide(side);
  // Without a route the summary has no entries, and the match stage is left as it was.
  if (!route) return;
  // Clamped so the loops below, and the per-entry pictures, never pass the entries array.
  r.count = std::clamp(route->stageCount, 0, kNextStageEntries);
  r.current = route->stageIndex;
  for (int i = 0; i < r.count; ++i) {
    const RouteStage& s = route->stages[i];
    NextStageEntry& e = r.entries[i];
    e.opponent = s.opponent;
    e.hidden = s.flags & 1;
    // Bit 0 of the route flags hides the opponent. A stage of 0 falls back to the opponent's home
    // stage.
    e.stage = s.stage != 0 ? s.stage : HomeStageOf(s.opponent);
  }
  if (r.current < 0 || r.current >= r.count) {
    DebugPrint("next stage: the current stage %d lies past the route's %d entries\n", r.current, r.count);
    return;
  }
  // Set only for a current entry inside the list; in the logged case the earlier match stage
  // stays.
  g_MatchStage = r.entries[r.current].stage;
}

// swing runs from 0 to 1 (DrawMap's G). At 0 the world only scales map pixels by 1/256 and pushes
// them to depth, so the whole map is seen tilted from the fixed camera. At 1 it first moves (px,
// py) to the centre and, for points left of x 256, turns the map half round. The projection then
// scales to pixels and puts the centre at (320, 290) for swing 0 and (410, 340) for swing 1. For
// px 346 at swing 1, x moves by -90 pixels, which is -0.35 after scaling.
D3DMatrix NextStageMapMatrix(float swing, float depth, int32_t px, int32_t py) {
  constexpr float kPi = 3.14159265358979323846f;
  D3DMatrix view;
  BuildLookAtMatrix(&view, {0.0f, 1.6f, -0.8f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  // Left-handed perspective: vertical field of view 70 degrees, aspect 1, near 0.01, far 1000.
  const float zn = 0.01f, zf = 1000.0f;
  // The cotangent of half the field of view, about 1.428.
  const float ys = 1.0f / std::tan(70.0f * kPi / 180.0f / 2.0f);
  D3DMatrix proj{};
  proj.m[0][0] = ys;
  proj.m[1][1] = ys;
  proj.m[2][2] = zf / (zf - zn);
  proj.m[2][3] = 1.0f;
  proj.m[3][2] = -zn * zf / (zf - zn);
  // Scaled to 512 and shifted, so that after ProjectMapPoint divides by w the coordinates are
  // screen pixels.
  MultiplyMatrix(&proj, proj, D3DMatrix::Scaling(512.0f, 512.0f, 1.0f));
  MultiplyMatrix(
      &proj, proj,
      D3DMatrix::Translation(static_cast<float>(static_cast<int>(90.0f * swing) + 320),
                             static_cast<float>(static_cast<int>(50.0f * swing + 50.0f) + 240), 0.0f));
  D3DMatrix world = D3DMatrix::Translation((256.0f - static_cast<float>(px)) * swing,
                                           (256.0f - static_cast<float>(py)) * swing, 0.0f);
  MultiplyMatrix(&world, world, D3DMatrix::Scaling(1.0f / 256.0f, 1.0f / 256.0f, 1.0f));
  MultiplyMatrix(&world, world, D3DMatrix::RotationZ(px < 256 ? 180.0f * swing * kPi / 180.0f : 0.0f));
  MultiplyMatrix(&world, world, D3DMatrix::Translation(0.0f, 0.0f, depth));
  D3DMatrix m;
  MultiplyMatrix(&m, world, view);
  MultiplyMatrix(&m, m, proj);
  return m;
}

// Multiplies the point as a row vector by m and divides by w; a zero w is taken as 1.
void ProjectMapPoint(const D3DMatrix& m, float x, float y, float* sx, float* sy) {
  const float p[4] = {x, y, 0.0f, 1.0f};
  float out[4] = {};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out[c] += p[r] * m.m[r][c];
  const float w = out[3] != 0.0f ? out[3] : 1.0f;
  *sx = out[0] / w;
  *sy = out[1] / w;
}

namespace {

using arcade::Argb;
using arcade::Clamp01;
using arcade::Fill;
using arcade::kBlendAdd;
using arcade::kFilterPoint;
using arcade::Quad;
using arcade::White;

constexpr int kMusic = 85;

// Texture handles for one visit of the screen, filled by LoadNextStageGraphics and released by
// FreeNextStageGraphics.
struct NextStageGraphics {
  TextureHandle* map[5] = {};
  TextureHandle* bar[2] = {};
  TextureHandle* bg = nullptr;
  TextureHandle* flash = nullptr;
  TextureHandle* shutter[2] = {};
  TextureHandle* selectPortrait = nullptr;
  TextureHandle* smallPortrait = nullptr;
  TextureHandle* plate[2] = {};
  TextureHandle* title[4] = {};  // 0, 2 and 3 are used
  TextureHandle* stagePicture = nullptr;
  TextureHandle* stageName[3] = {};
  TextureHandle* opponentName[kNextStageEntries] = {};
  TextureHandle* opponentFace[kNextStageEntries] = {};
};
NextStageGraphics g_Graphics;
CSceneNextStage g_Scene;

// Formats that take one number ignore b.
TextureHandle* LoadPath(const char* format, int a, int b = 0) {
  char path[192];
  std::snprintf(path, sizeof path, format, a, b);
  return arcade::Load(path);
}

float EaseOut(float t) { return CalcEase(1, t); }
float EaseIn(float t) { return CalcEase(2, t); }
GrpDrawList* Main() { return &g_MainDrawList; }

}  // namespace

void LoadNextStageGraphics() {
  // Frees first, so the handles of an earlier visit are given back before the slots are
  // overwritten.
  FreeNextStageGraphics();
  NextStageGraphics& g = g_Graphics;
  const NextStageRoute& r = g_NextStage.route;
  for (int i = 0; i < 5; ++i) g.map[i] = LoadPath(".\\grp\\nextstage_QZ\\map_m%02d", i);
  for (int i = 0; i < 2; ++i) g.bar[i] = LoadPath(".\\grp\\nextstage_QZ\\map_Bar%02d", i);
  g.bg = arcade::Load(".\\grp\\nextstage_QZ\\map_BG01");
  g.flash = LoadPath(".\\grp\\nextstage_QZ\\map_ef%02d", 0);
  for (int i = 0; i < 2; ++i) g.shutter[i] = LoadPath(".\\grp\\nextstage_QZ\\map_Shutter%02d", i);
  g.selectPortrait = LoadPath(".\\grp\\c_sel_QZ\\Chara\\csel_c%02d", r.character);
  g.smallPortrait = LoadPath(".\\grp\\nextstage_QZ\\Chara_s\\map_cs%02d", r.character);
  for (int i = 0; i < 2; ++i)
    g.plate[i] = LoadPath(".\\grp\\nextstage_QZ\\p_name\\map_pn%02d%02d", i, r.character);
  for (const int i : {0, 2, 3}) g.title[i] = LoadPath(".\\grp\\nextstage_QZ\\nextstage%02d", i);
  // The stage picture and the three name pictures are loaded only when the route has a current
  // entry; otherwise those slots stay null.
  const bool current = r.current >= 0 && r.current < r.count;
  if (current) {
    const int32_t stage = r.entries[r.current].stage;
    g.stagePicture = LoadPath(".\\grp\\nextstage_QZ\\info_bg\\map_infoBG%02d", stage);
    for (int i = 0; i < 3; ++i)
      g.stageName[i] = LoadPath(".\\grp\\nextstage_QZ\\bg_name\\map_bg%02d%02d", i, stage);
  }
  // Language 1 takes the English name pictures; any other value takes the Japanese ones.
  const char* nameFormat = GetSelectLanguage() == 1 ? ".\\grp\\nextstage_QZ\\c_name\\eng\\map_cn%02d"
                                                    : ".\\grp\\nextstage_QZ\\c_name\\jpn\\map_cn%02d";
  for (int j = 0; j < r.count; ++j) {
    const NextStageEntry& e = r.entries[j];
    // A hidden opponent loads name picture 99 in place of its own. Its face is still its own, and
    // DrawRouteList darkens it.
    g.opponentName[j] = LoadPath(nameFormat, e.hidden ? 99 : e.opponent);
    g.opponentFace[j] = LoadPath(".\\grp\\nextstage_QZ\\face\\map_c%02d", e.opponent);
  }
}

void FreeNextStageGraphics() {
  NextStageGraphics& g = g_Graphics;
  for (TextureHandle*& t : g.map) arcade::Free(t);
  for (TextureHandle*& t : g.bar) arcade::Free(t);
  arcade::Free(g.bg);
  arcade::Free(g.flash);
  for (TextureHandle*& t : g.shutter) arcade::Free(t);
  arcade::Free(g.selectPortrait);
  arcade::Free(g.smallPortrait);
  for (TextureHandle*& t : g.plate) arcade::Free(t);
  for (TextureHandle*& t : g.title) arcade::Free(t);
  arcade::Free(g.stagePicture);
  for (TextureHandle*& t : g.stageName) arcade::Free(t);
  for (TextureHandle*& t : g.opponentName) arcade::Free(t);
  for (TextureHandle*& t : g.opponentFace) arcade::Free(t);
}

void InitNextStageScene() {
  NextStageState& s = g_NextStage;
  // The route must be built before loading, because the pictures chosen depend on its character,
  // stages and entries.
  BuildNextStageRoute(s.route);
  LoadNextStageGraphics();
  s.frames = 0;
  s.seconds = 0.0f;
  s.skipLatch = 0;
  s.skipInput = 0;
  s.flashClock = s.shutterClock = 0.0f;
  StopBgm();
  // StartBgm starts the stream silent and then applies the stored volume under the mute rule,
  // which keeps the attract loop silent when background sound is off.
  if (LoadBgm(kMusic)) StartBgm();
  g_SceneEnter = 0;
  for (CreditPlayer& p : g_CreditState.players) p.joinMode = 0;  // a second player may join
}

void TickNextStage() {
  NextStageState& s = g_NextStage;
  // The flash and shutter clocks copy seconds before it advances, so they run one frame behind it;
  // on the first frame both draw at 0.
  s.flashClock = s.shutterClock = s.seconds;
  // Presses in the first 0.2 s (a button held over from the last scene) do not skip.
  if (s.seconds > 0.2f && s.skipInput != 0) s.skipLatch = 1;
  // The press is used once; Update sets it again each frame.
  s.skipInput = 0;
  ++s.frames;
  s.seconds = static_cast<float>(s.frames) / 60.0f;
}

namespace {

void DrawFlashLine(float T) {
  // Segments end at 0.15, 0.45, 0.95, 1.15, 8.65, 8.85, 9.35 and 9.85 s. The line grows as a
  // square up to 128, widens to 2176 while its height drops to 8, changes L and height, hides for
  // 7.5 s, and last fades while narrowing. Past 9.85 the tracker stays in that last segment at
  // fraction 1, where alpha is 0 and nothing is drawn.
  static constexpr float kDurations[] = {0.15f, 0.3f, 0.5f, 0.2f, 7.5f, 0.2f, 0.5f, 0.5f, 0.0f};
  KeyframeTracker k{0.0f, T};
  LookUpKeyframeSegment(k, kDurations);
  const float f = k.fraction;
  int K = 2176, M = 8, alpha = 255;
  float L = 121.0f;
  switch (k.index) {
    case 0:
      K = M = static_cast<int>(128.0f * f), L = 0.0f;
      break;
    case 1:
      // Width goes from 128 to 2176 and height from 128 to 8, linear in f: halfway through, the
      // line is 1152 by 68.
      K = 128 + static_cast<int>(2048.0f * f);
      M = 8 + static_cast<int>(120.0f * (1.0f - f));
      L = 0.0f;
      break;
    case 2:
      L = 121.0f * EaseOut(f);
      break;
    case 3:
      M = 8 + static_cast<int>(16.0f * EaseOut(f));
      break;
    case 4:
      return;
    case 5:
      M = 8 + static_cast<int>(16.0f * EaseIn(1.0f - f));
      break;
    case 6:
      L = 121.0f + 239.0f * EaseOut(f);
      break;
    default:
      alpha = static_cast<int>(255.0f * (1.0f - f));
      K = static_cast<int>(2176.0f * EaseIn(1.0f - f));
      L = 0.0f;
      break;
  }
  if (alpha <= 0 || !g_Graphics.flash || K <= 0 || M <= 0) return;
  // The global blend and filter modes are saved and restored around the draw, so the next sprites
  // keep the caller's modes.
  const uint8_t b = g_DrawBlendMode, fm = g_DrawFilterMode;
  g_DrawBlendMode = kBlendAdd;
  g_DrawFilterMode = arcade::kFilterLinear;
  DrawSprite3D(Main(), g_Graphics.flash, 320, 240, 0, K, M, static_cast<float>(K) / 2.0f,
               static_cast<float>(M) / 2.0f, 0, 0, 128, 128, 0, 0, L, Argb(alpha), 0, 522);
  g_DrawBlendMode = b;
  g_DrawFilterMode = fm;
}

void DrawShutters(float T) {
  // From 1.1 s: 0.3 s moving, 7.0 s held, 0.3 s moving back. Past 8.7 s, as before 1.1 s, fraction
  // 1 of the last segment gives b 0 and a black screen.
  static constexpr float kDurations[] = {0.3f, 7.0f, 0.3f, 0.0f};
  KeyframeTracker k{1.1f, T};
  LookUpKeyframeSegment(k, kDurations);
  const float f = k.fraction;
  float c = 320.0f;
  int b = 255;
  // Before 1.1 s the tracker resolves to its last segment completed: shut and black.
  if (k.index == 0) {
    // c is how far the panels are pushed apart and b is their grey level. Both grow through
    // segment 0 and shrink through segment 2; in the held segment they stay at 320 and 255.
    c = 320.0f * EaseOut(f);
    b = static_cast<int>(255.0f * f);
  } else if (k.index == 2) {
    c = 320.0f * EaseOut(1.0f - f);
    b = static_cast<int>(255.0f * (1.0f - f));
  }
  if (b <= 0) {
    Fill(Main(), 0, 0, 640, 480, 0xFF000000u, 520);
    return;
  }
  // The grey level b goes into all three colour channels: b 128 gives 0xFF808080.
  const uint32_t tint = 0xFF000000u | static_cast<uint32_t>(b) * 0x010101u;
  Quad(Main(), g_Graphics.shutter[0], -c, 0, 512, 512, 0, 0, 512, 512, tint, 0, k.index == 1 ? 517 : 521);
  Quad(Main(), g_Graphics.shutter[1], c + 130.0f, 0, 512, 512, 0, 0, 512, 512, tint, 0, 521);
  Fill(Main(), 0, 0, 640, 480, Argb(255 - b), 521);
  Quad(Main(), g_Graphics.bg, 0, 0, 640, 480, 0, 0, 640, 480, 0xFFFFFFFFu, 0, 512);
}

void MatrixSprite(TextureHandle* t, const D3DMatrix& m, float x, float y, float w, float h, float sx,
                  float sy, float sw, float sh, uint32_t colour, uint8_t blend = arcade::kBlendAlpha) {
  // A null texture or a non-positive size draws nothing, as with a ripple of size 0 at its start.
  if (!t || w <= 0.0f || h <= 0.0f) return;
  // The corners are placed about the point: a translation to it before the map matrix.
  D3DMatrix at = D3DMatrix::Translation(x, y, 0.0f);
  MultiplyMatrix(&at, at, m);
  // Flat on the screen as every sprite is: a depth left in z would fail against the layers
  // already drawn.
  MultiplyMatrix(&at, at, D3DMatrix::Scaling(1.0f, 1.0f, 0.0f));
  const uint8_t b = g_DrawBlendMode, fm = g_DrawFilterMode;
  g_DrawBlendMode = blend;
  g_DrawFilterMode = arcade::kFilterLinear;
  DrawSpriteMatrix(Main(), t, &at, static_cast<int32_t>(w), static_cast<int32_t>(h), w / 2.0f, h / 2.0f, sx,
                   sy, sw, sh, colour, 0, 514);
  g_DrawBlendMode = b;
  g_DrawFilterMode = fm;
}

void DrawMap(float T, const NextStageRoute& r) {
  // From 1.5 s: fade in for 0.3 s, hold for 0.25 s, swing for 1 s, then hold at G 1. Past the end
  // the tracker stays in the held case.
  static constexpr float kDurations[] = {0.3f, 0.25f, 1.0f, 6.0f, 0.0f};
  KeyframeTracker k{1.5f, T};
  LookUpKeyframeSegment(k, kDurations);
  const float f = k.fraction;
  int alpha = 255;
  float z = 0.0f, G = 0.0f;
  switch (k.index) {
    case 0:
      alpha = static_cast<int>(255.0f * f);
      // While fading in, alpha rises from 0 to 255 and the depth is 0.15 times an ease of the time
      // left, bringing the map forward.
      z = 0.15f * EaseIn(1.0f - f);
      break;
    case 1:
      break;
    case 2:
      G = EaseOut(f);
      break;
    default:
      G = 1.0f;
      break;
  }
  const bool hasCurrent = r.current >= 0 && r.current < r.count;
  // Without a current entry the camera swings to stage 0's point.
  const int32_t point = MapPointOfStage(hasCurrent ? r.entries[r.current].stage : 0);
  const int32_t px = MAP_POINTS[point][0], py = MAP_POINTS[point][1];
  const D3DMatrix W = NextStageMapMatrix(G, z, px, py);
  const uint32_t colour = Argb(alpha);
  const NextStageGraphics& g = g_Graphics;
  if (g.map[1]) {
    // The first 16 points get labels from map[1], two 128x16 cells per row: point 5 reads (128,
    // 32). Quad draws them at the projected point, so they stay unrotated.
    for (int j = 0; j < 16; ++j) {
      float sx = 0, sy = 0;
      ProjectMapPoint(W, static_cast<float>(MAP_POINTS[j][0] - 256),
                      static_cast<float>(MAP_POINTS[j][1] - 256), &sx, &sy);
      Quad(Main(), g.map[1], sx - 8.0f, sy - 8.0f, 128, 16, static_cast<float>(j % 2 * 128),
           static_cast<float>(j / 2 * 16), 128, 16, colour, 0, 514);
    }
  }
  bool marked[kMapPointCount] = {};
  // Every stage fought so far, the current one included, gets a mark; stages that share a point
  // mark it once.
  for (int j = 0; hasCurrent && j <= r.current; ++j) {
    const int32_t p = MapPointOfStage(r.entries[j].stage);
    if (marked[p]) continue;
    marked[p] = true;
    MatrixSprite(g.map[2], W, static_cast<float>(MAP_POINTS[p][0] - 256),
                 static_cast<float>(MAP_POINTS[p][1] - 256), 32, 32, 0, 0, 32, 32, colour);
  }
  // U counts from the map's start. The beam widens from 0 to 30 over U 1.5 to 1.75, its alpha is
  // capped at 128, and from U 3 it fades out over 0.3 s. It rises 244 above the point.
  const float U = T - 1.5f;
  float sx = 0, sy = 0;
  ProjectMapPoint(W, static_cast<float>(px - 256), static_cast<float>(py - 256), &sx, &sy);
  const float width = 30.0f * Clamp01(4.0f * (U - 1.5f));
  const float h = U < 3.0f ? 1.0f : Clamp01(1.0f - (U - 3.0f) / 0.3f);
  Quad(Main(), g.map[4], sx - width / 2.0f, sy - 244.0f, width, 256, 0, 0, 32, 256,
       Argb(std::min(alpha, static_cast<int>(128.0f * h))), 0, 514);
  // Four ripples start 0.4 s apart from U 1.5, each growing to 64 and fading over 0.75 s. Size is
  // 64(1 - (1-v)^2), so v 0.5 gives 48.
  for (int kk = 0; kk < 4; ++kk) {
    const float v = Clamp01((U - (1.5f + 0.4f * static_cast<float>(kk))) / 0.75f);
    const int a = std::min(alpha, static_cast<int>(255.0f * (1.0f - v)));
    const int size = static_cast<int>(64.0f * (1.0f - (1.0f - v) * (1.0f - v)));
    MatrixSprite(g.map[3], W, static_cast<float>(px - 256), static_cast<float>(py - 256),
                 static_cast<float>(size), static_cast<float>(size), 0, 0, 64, 64, Argb(a));
  }
  // The map picture itself, 512 square about the origin, drawn through the same matrix.
  MatrixSprite(g.map[0], W, 0, 0, 512, 512, 0, 0, 512, 512, colour);
}

void DrawStageInfo(float T) {
  const NextStageGraphics& g = g_Graphics;
  // The second colour starts at White(255) at T 3 and falls to 0 by 3.8, for every info piece.
  const uint32_t s = White(static_cast<int>(255.0f * Clamp01(1.0f - (T - 3.0f) / 0.8f)));
  Quad(Main(), g.stageName[0], 120, 18, 512, 32, 0, 0, 512, 32, 0xFFFFFFFFu, s, 520);
  // The first name line stays put. The second slides in from 320 px right from T 3.1, and the
  // third line, the rule and the picture block slide from T 3.0, each over half a second with
  // squared easing.
  const float l = Clamp01(1.0f - 2.0f * (T - 3.1f));
  Quad(Main(), g.stageName[1], 376.0f + static_cast<float>(static_cast<int>(320.0f * l * l)), 58, 256, 32, 0,
       0, 256, 32, 0xFFFFFFFFu, s, 520);
  const float m = Clamp01(1.0f - 2.0f * (T - 3.0f));
  const float P = static_cast<float>(static_cast<int>(320.0f * m * m));
  Quad(Main(), g.stageName[2], 404.0f + P, 196, 128, 16, 0, 0, 128, 16, 0xFFFFFFFFu, s, 520);
  Fill(Main(), 400.0f + P, 212, 240, 2, Argb(128), 520);
  Quad(Main(), g.stagePicture, 384.0f + P, 92, 256, 128, 0, 0, 256, 128, 0xFFFFFFFFu, s, 520);
  Fill(Main(), 390.0f + P, 98, 256, 128, Argb(128, 0), 520);
}

void DrawRouteList(float T, const NextStageRoute& r) {
  const NextStageGraphics& g = g_Graphics;
  int n = 0;
  // Entries are walked from last to first, and n counts from the last, so each earlier entry
  // starts 0.05 s later. a is the row distance from the current entry, less 24 rows while sliding
  // in: o is 1 until T 4 + 0.05n and reaches 0 0.8 s after that.
  for (int j = r.count - 1; j >= 0; --j, ++n) {
    const float o = Clamp01(1.0f - ((T - 4.0f) - 0.05f * static_cast<float>(n)) / 0.8f);
    const float a = static_cast<float>(j - r.current) - 24.0f * o * o;
    // Rows are 32 px apart, with the current entry at y 326, and each row above it sits 20 px
    // further right. Rows above y 200 fade by 1.8 per pixel: y 150 gives alpha 165, and y 58 or
    // less gives 0. Entries before the current one are greyed.
    const int R = static_cast<int>(32.0f * a + 326.0f);
    const float X = static_cast<float>(static_cast<int>(264.0f - 20.0f * a));
    const int alpha =
        R > 199 ? 255 : std::max(0, static_cast<int>(255.0f - static_cast<float>(200 - R) * 1.8f));
    const uint32_t colour = Argb(alpha, j < r.current ? 0x808080u : 0xFFFFFFu);
    const float y = static_cast<float>(R);
    // bar[1] holds five 64x24 cells per column: entry 7 reads (64, 48).
    Quad(Main(), g.bar[1], X + 36.0f, y + 6.0f, 64, 24, static_cast<float>(j / 5 * 64),
         static_cast<float>(j % 5 * 24), 64, 24, colour, 0, 520);
    // Only entries reached so far show a name and face; later ones are bars only.
    if (j <= r.current) {
      const bool isCurrent = j == r.current;
      // The current name slides in from 256 px right between T 5.3 and 5.8.
      const float rr = isCurrent ? ComputeFadeRatio(1, T - 4.0f, 1.3f, 0.5f) : 0.0f;
      Quad(Main(), g.opponentName[j], X + 76.0f + 256.0f * rr * rr, y + 2.0f, 256, 32, 0, 0, 256, 32, colour,
           0, 520);
      const float flash = ComputeFadeRatio(1, T - 4.0f, 1.8f, 0.7f);
      // flash is 1 until T 5.8 and 0 by 6.5. The current face appears at 5.8 with White at full,
      // and its flash fades out; earlier faces always show, with no flash.
      if (!isCurrent || flash < 1.0f) {
        // A hidden opponent's face is a black silhouette.
        const uint32_t face = r.entries[j].hidden ? Argb(alpha, 0) : colour;
        Quad(Main(), g.opponentFace[j], X + 120.0f, y - 94.0f, 256, 128, 0, 0, 256, 128, face,
             isCurrent ? White(static_cast<int>(flash * 255.0f)) : 0, 520, arcade::kBlendAlpha, kFilterPoint);
      }
    }
    Quad(Main(), g.bar[0], X, y, 333, 34, 0, 0, 333, 34, colour, 0, 520);
  }
}

void DrawPlayerPanel(float T) {
  const NextStageGraphics& g = g_Graphics;
  // The two plates and the line between them slide in from the left, starting 0.1 s apart, each
  // over half a second with squared easing.
  const float o = Clamp01(2.0f * (T - 1.5f));
  Quad(Main(), g.plate[0], -32.0f - 256.0f * (1.0f - o) * (1.0f - o), 380, 256, 32, 0, 0, 256, 32,
       0xFFFFFFFFu, 0, 520);
  const float p = Clamp01(2.0f * (T - 1.6f));
  Fill(Main(), -32.0f - 256.0f * (1.0f - p) * (1.0f - p), 412, 256, 2, 0xFFFFFFFFu, 520);
  const float q = Clamp01(2.0f * (T - 1.7f));
  Quad(Main(), g.plate[1], -256.0f * (1.0f - q) * (1.0f - q), 410, 256, 32, 0, 0, 256, 32, 0xFFFFFFFFu, 0,
       520);
  const float r = Clamp01(2.0f * (T - 1.5f));
  // The portraits slide from x 576 to -64 between T 1.5 and 2.0; the large one then drifts a
  // further 32 px left over six seconds.
  const float x = 640.0f * (1.0f - r) * (1.0f - r) - 64.0f;
  Quad(Main(), g.selectPortrait, x - 32.0f * Clamp01((T - 1.5f) / 6.0f), -16, 512, 512, 0, 0, 512, 512,
       0xFFFFFFFFu, 0, 520, arcade::kBlendAlpha, kFilterPoint);
  Quad(Main(), g.smallPortrait, x, -16, 512, 512, 0, 0, 512, 512, 0xFFFFFFFFu, 0, 520);
}

void DrawTitle(float T) {
  // Segments end at 0.1, 0.4, 1.1, 1.4, 8.5 and 108.5 s; the 100 s segment draws nothing.
  static constexpr float kDurations[] = {0.1f, 0.3f, 0.7f, 0.3f, 7.1f, 100.0f, 0.0f};
  static constexpr int kCells[9] = {0, 1, 2, 3, 4, 3, 5, 6, 1};
  static constexpr int kAdvance[9] = {133, 39, 39, 42, 48, 37, 30, 44, 40};
  KeyframeTracker k{0.0f, T};
  LookUpKeyframeSegment(k, kDurations);
  const float f = k.fraction;
  const NextStageGraphics& g = g_Graphics;
  switch (k.index) {
    case 0:
    case 1: {
      int s = 0;
      for (int i = 0; i < 9; ++i) {
        s += kAdvance[i];
        // First all nine letters slide together from 200 px left to x 133. Then they spread to
        // running sums of kAdvance: the first stays at 133 and the second ends at 172. Letter
        // cells are 64 square, four to a row of title[0].
        const float x = k.index == 0
                            ? 133.0f - 200.0f * (1.0f - f)
                            : 133.0f + static_cast<float>(s - 133) * (1.0f - (1.0f - f) * (1.0f - f));
        Quad(Main(), g.title[0], x, 209, 64, 64, static_cast<float>(kCells[i] % 4 * 64),
             static_cast<float>(kCells[i] / 4 * 64), 64, 64, 0xFFFFFFFFu, 0, 522);
      }
      break;
    }
    case 2:
      Quad(Main(), g.title[3], 64, 208, 512, 64, 0, 0, 512, 64, 0xFFFFFFFFu, 0, 522);
      // The whole word, with its second row laid over it and fading out.
      Quad(Main(), g.title[3], 64, 208, 512, 64, 0, 64, 512, 64, Argb(static_cast<int>(255.0f * (1.0f - f))),
           0, 522);
      break;
    case 3: {
      const float sc = 0.25f + 0.75f * (1.0f - f);
      // The word shrinks to a quarter while moving 266 right and 217 down. At f 1 it is 128 by 16
      // at (522, 449), exactly where segment 4 draws title[2].
      Quad(Main(), g.title[3], 266.0f * f + (640.0f - 512.0f * sc) / 2.0f,
           (480.0f - 64.0f * sc) / 2.0f + 217.0f * f, 512.0f * sc, 64.0f * sc, 0, 0, 512, 64, 0xFFFFFFFFu, 0,
           522);
      break;
    }
    case 4:
      Quad(Main(), g.title[2], 522, 449, 128, 16, 0, 0, 128, 16, 0xFFFFFFFFu, 0, 522);
      break;
    default:
      break;
  }
}

}  // namespace

void DrawNextStageMap() {
  const NextStageState& s = g_NextStage;
  const float T = s.seconds;
  // Flash and shutters run on the clocks one frame behind; each of the other parts starts only
  // after its T threshold.
  DrawFlashLine(s.flashClock);
  DrawShutters(s.shutterClock);
  if (T > 1.5f) DrawMap(T, s.route);
  if (T > 3.0f) DrawStageInfo(T);
  if (T > 4.0f) DrawRouteList(T, s.route);
  if (T > 1.5f) DrawPlayerPanel(T);
  DrawTitle(T);
}

void CSceneNextStage::Update() {
  PollSceneInput();
  NextStageState& s = g_NextStage;
  // A found challenger freezes input, the clock and the skip, while this screen is still drawn
  // under the challenger screen.
  if (g_ChallengeState == 0) {
    int dir = 0;
    uint32_t pressed = 0;
    ReadHumanPlayersInput(&dir, &pressed, nullptr);
    s.skipInput = pressed;
    TickNextStage();
  }
  DrawNextStageMap();
  // Ten seconds, or a skip latched after the first 0.2 s, asks for the VS screen; Process sees the
  // change on the same frame.
  if (g_ChallengeState == 0 && (s.seconds > 10.0f || s.skipLatch)) {
    g_SceneId = SCENE_VS_SCREEN;
    g_SceneEnter = 1;
  }
}

int CSceneNextStage::Process(int /*keepRunning*/) {
  // An entry frame sets the screen up before Execute.
  if (g_SceneEnter) InitNextStageScene();
  Execute();
  // A scene change, or a new entry asked for this frame, ends the visit, and the pictures are
  // released before leaving.
  if (g_SceneId != SCENE_NEXT_STAGE || g_SceneEnter) {
    FreeNextStageGraphics();
    return 1;
  }
  if (g_ChallengeState == 0) {
    // Checked every frame until a challenger appears. State 1 then stops the clock and the VS
    // change in Update.
    if (!CheckNewChallenger()) return 1;
    StartChallengerScreen();
    g_ChallengeState = 1;
  }
  UpdateChallengerScreen();
  DrawChallengerScreen();
  // After kChallengerSeconds the challenger screen leads to character select, and the map's
  // pictures are released.
  if (ChallengerScreenTime() > kChallengerSeconds) {
    GoToCharacterSelect();
    FreeNextStageGraphics();
  }
  return 1;
}

namespace {

int NextStageScene(int keepRunning) { return g_Scene.Process(keepRunning); }

}  // namespace

// FreeNextStageGraphics is registered beside the frame function as the scene's leave hook.
void InstallNextStageScene() { RegisterScene(SCENE_NEXT_STAGE, {NextStageScene, FreeNextStageGraphics}); }
