// The first sample character ("tester"), drawn procedurally: a round-headed figure in a few
// flat colours, in clearly readable poses, that walks and strikes with the three buttons. Writes its cut-sprite sheet, colour palettes, a
// part-animation file and a frame-data project of two data files (the second, listed later,
// overrides the standing pattern of the first), plus the common effects project.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Dxtools/BmpcutFiles/cut_sprite_builder.h"
#include "Dxtools/BmpcutFiles/cut_sprite_palette.h"
#include "Dxtools/Han6Files/han6_project.h"
#include "Dxtools/Han6Files/pani_data.h"
#include "han6_builder.h"
#include "mkdata.h"

namespace {

using mkdata::BoxDef;
using mkdata::CanvasSprite;
using mkdata::FrameDataBuilder;
using mkdata::IndexCanvas;

// Palette indexes of the figure.
enum : uint8_t { kOutline = 1, kSkin, kShirt, kPants, kHair, kShoes, kBelt, kEye };

// Sprite size and where the feet stand: the sprite frame's origin is at (128, 224).
constexpr int kW = 112, kH = 176;
constexpr int kFeetX = 56, kFeetY = 172;

// Offset of one joint from the feet point; y grows downward, so the head at y -140 lands on canvas
// row 172 - 140 = 32.
struct P {
  float x, y;  // relative to the feet, up negative
};

// A pose: the joints of the figure.
struct Pose {
  // The poses built from brace lists (Stand, Crouch, Jump) fill these fields in declaration order:
  // head, neck, hip, elbowL, handL, elbowR, handR, kneeL, footL, kneeR, footR. Reordering the
  // fields silently changes those poses.
  P head, neck, hip;
  P elbowL, handL, elbowR, handR;
  P kneeL, footL, kneeR, footR;
};

// breathe moves only the head and neck. WriteCharacter passes 0, 2 and 4 for sprites 0..2, so the
// head sinks 0, 2 and 4 pixels while the hip and limbs stay put.
Pose Stand(float breathe) {
  return {{0, -140 + breathe}, {0, -118 + breathe}, {0, -70}, {-16, -95}, {-12, -72}, {16, -95},
          {12, -72},           {-10, -36},          {-12, 0}, {10, -36},  {12, 0}};
}

// s = sin(phase * pi / 2) runs 0, 1, 0, -1 over phases 0..3. At phase 1 footL sits at x 10 and
// footR at x -10, while each hand swings against the leg on its side (handL -22, handR 22).
Pose Walk(int phase) {
  const float s = std::sin(phase * 3.14159265f / 2);
  Pose p = Stand(0);
  p.kneeL = {-6 + 10 * s, -36};
  p.footL = {-8 + 18 * s, 0};
  p.kneeR = {6 - 10 * s, -36};
  p.footR = {8 - 18 * s, 0};
  p.handL = {-12 - 10 * s, -74};
  p.handR = {12 + 10 * s, -74};
  return p;
}

// Lowers the hip from -70 to -34 and spreads the knees to x -22 and 18. The crouch pattern pairs
// this sprite with the low hurt box kLow, whose top is at -96 instead of -150.
Pose Crouch() {
  return {{4, -92},  {2, -72},   {-2, -34}, {-10, -56}, {8, -44}, {16, -58},
          {24, -46}, {-22, -20}, {-16, 0},  {18, -20},  {14, 0}};
}

// Both feet are drawn 30 pixels above the origin (tucked legs), and the hands are raised to y
// -134.
Pose Jump() {
  return {{0, -150},  {0, -128},  {0, -80},  {-20, -112}, {-26, -134}, {20, -112},
          {26, -134}, {-14, -54}, {-8, -30}, {14, -54},   {8, -30}};
}

// Stage 1 is the extended blow, with the hand 58 pixels ahead of the feet; any other stage is the
// chambered arm. WriteCharacter calls Punch(1 - i), so sprite 40 is the blow and 41 the chamber.
// The attack box {20, -118, 66, -96} encloses the extended hand at (58, -106).
Pose Punch(int stage) {
  Pose p = Stand(0);
  p.head.x += 4;
  p.neck.x += 3;
  if (stage == 1) {
    p.elbowR = {34, -104};
    p.handR = {58, -106};
  } else {
    p.elbowR = {22, -100};
    p.handR = {30, -108};
  }
  p.elbowL = {-6, -98};
  p.handL = {6, -110};
  return p;
}

// Stage 1 puts the right foot at (60, -66), inside both kick attack boxes; other stages pull it
// back to (30, -24). The head and neck lean back to balance.
Pose Kick(int stage) {
  Pose p = Stand(0);
  p.head.x -= 6;
  p.neck.x -= 4;
  if (stage == 1) {
    p.kneeR = {28, -62};
    p.footR = {60, -66};
  } else {
    p.kneeR = {22, -50};
    p.footR = {30, -24};
  }
  return p;
}

// Head, neck and both hands are thrown toward negative x, away from the side the strikes reach;
// the legs keep the standing pose.
Pose Hurt() {
  Pose p = Stand(0);
  p.head = {-14, -134};
  p.neck = {-10, -114};
  p.handL = {-30, -84};
  p.handR = {-4, -80};
  return p;
}

// Both hands are raised in front of the face, at y -124 and -118 against the head's -140.
Pose Guard() {
  Pose p = Stand(0);
  p.elbowL = {10, -100};
  p.handL = {18, -124};
  p.elbowR = {18, -96};
  p.handR = {24, -118};
  return p;
}

// Adds every joint to the feet point to get canvas pixels, then paints in order: later calls
// overwrite earlier palette indexes. Returns a sprite of kind 0 with the feet as its origin.
CutSpriteImage DrawPose(int number, const char* name, const Pose& pose) {
  IndexCanvas c(kW, kH);
  auto X = [](const P& p) { return kFeetX + p.x; };
  auto Y = [](const P& p) { return kFeetY + p.y; };
  // Back limbs first, so the front ones overlap them.
  c.Limb(X(pose.hip), Y(pose.hip), X(pose.kneeL), Y(pose.kneeL), 7, kPants, kOutline);
  c.Limb(X(pose.kneeL), Y(pose.kneeL), X(pose.footL), Y(pose.footL), 6, kPants, kOutline);
  c.Ball(X(pose.footL) + 3, Y(pose.footL) - 3, 5, kShoes, kOutline);
  c.Limb(X(pose.neck), Y(pose.neck), X(pose.elbowL), Y(pose.elbowL), 5, kShirt, kOutline);
  c.Limb(X(pose.elbowL), Y(pose.elbowL), X(pose.handL), Y(pose.handL), 4, kSkin, kOutline);
  // The torso starts 8 pixels below the neck and is 13 wide. It is drawn after the back arm and
  // back leg so it covers their roots.
  c.Limb(X(pose.neck), Y(pose.neck) + 8, X(pose.hip), Y(pose.hip), 13, kShirt, kOutline);
  // A band of belt colour with no outline, spanning 12 pixels each side of the hip and from 3
  // above it to 2 below.
  c.Rect(static_cast<int>(X(pose.hip)) - 12, static_cast<int>(Y(pose.hip)) - 3,
         static_cast<int>(X(pose.hip)) + 12, static_cast<int>(Y(pose.hip)) + 2, kBelt);
  c.Limb(X(pose.hip), Y(pose.hip), X(pose.kneeR), Y(pose.kneeR), 7, kPants, kOutline);
  c.Limb(X(pose.kneeR), Y(pose.kneeR), X(pose.footR), Y(pose.footR), 6, kPants, kOutline);
  c.Ball(X(pose.footR) + 3, Y(pose.footR) - 3, 5, kShoes, kOutline);
  // The head comes after the front leg but before the front arm, so a raised front arm overlaps
  // the face.
  c.Ball(X(pose.head), Y(pose.head), 14, kSkin, kOutline);
  c.Segment(X(pose.head) - 13, Y(pose.head) - 8, X(pose.head) + 9, Y(pose.head) - 11, 5, kHair);
  // The eye sits 6 pixels toward positive x: the figure faces the direction its punches and kicks
  // extend.
  c.Disc(X(pose.head) + 6, Y(pose.head) - 2, 2, kEye);
  c.Limb(X(pose.neck), Y(pose.neck), X(pose.elbowR), Y(pose.elbowR), 5, kShirt, kOutline);
  c.Limb(X(pose.elbowR), Y(pose.elbowR), X(pose.handR), Y(pose.handR), 4, kSkin, kOutline);
  c.Ball(X(pose.handR), Y(pose.handR), 4, kSkin, kOutline);
  // c.pixels is moved out here, so c must not be used after this line.
  return CanvasSprite(number, name, 0, kW, kH, kFeetX, kFeetY, std::move(c.pixels));
}

// Four colourways: shirt, pants, hair. Entry 0 transparent, entry 1 the outline.
CutSpritePalette MakePalette(int way) {
  // way picks one row of each table and must lie in 0..3. Skin, shoes, belt and eye stay the same
  // in every colourway.
  static const uint8_t shirts[4][3] = {{200, 40, 40}, {40, 90, 200}, {40, 160, 60}, {230, 200, 40}};
  static const uint8_t pants[4][3] = {{40, 40, 60}, {220, 220, 220}, {90, 60, 30}, {60, 20, 90}};
  static const uint8_t hair[4][3] = {{30, 20, 10}, {240, 230, 200}, {160, 40, 20}, {20, 20, 20}};
  // Value-initialised, so entry 0 and any entry not set below stay zero, including alpha.
  CutSpritePalette p{};
  // Each entry takes four bytes (r, g, b, alpha), so index i starts at byte 4 * i.
  auto set = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
    p[4 * i] = r;
    p[4 * i + 1] = g;
    p[4 * i + 2] = b;
    p[4 * i + 3] = 255;
  };
  set(kOutline, 0, 0, 0);  // pure black: the page fix-up turns it into (1, 1, 1)
  set(kSkin, 240, 200, 160);
  set(kShirt, shirts[way][0], shirts[way][1], shirts[way][2]);
  set(kPants, pants[way][0], pants[way][1], pants[way][2]);
  set(kHair, hair[way][0], hair[way][1], hair[way][2]);
  set(kShoes, 70, 50, 40);
  set(kBelt, 120, 90, 20);
  set(kEye, 20, 20, 40);
  return p;
}

// Sprite numbers of the character.
enum : int16_t {
  // Each move's sprites fit inside its own block of ten numbers.
  kSprStand = 0,  // 0..2 breathing
  kSprWalk = 10,  // 10..13
  kSprCrouch = 20,
  kSprJump = 30,
  // 40 is the extended punch, 41 the chambered one; 50 and 51 are the same for the kick.
  kSprPunch = 40,  // 40..41
  kSprKick = 50,   // 50..51
  kSprHurt = 60,
  kSprGuard = 70,
};

// Boxes as x0, y0, x1, y1 around the feet. The push box is narrower and lower than the body box.
// kLow replaces kBody for stance 2.
const BoxDef kPush{-14, -120, 14, 0};
const BoxDef kBody{-18, -150, 18, 0};
const BoxDef kLow{-20, -96, 20, 0};

// Sets the push and body hurt boxes and a fresh standing state, then returns f so calls can chain.
// It must run before Moving, which writes through f.state.
mkdata::FrameDef& Body(mkdata::FrameDef& f, uint8_t stance = 0, bool free = true) {
  f.hurt = {kPush, stance == 2 ? kLow : kBody};
  f.state = mkdata::StandingState(stance, free);
  return f;
}

// A frame that sets the horizontal speed (the vertical one left as it is); 0 stops the figure.
mkdata::FrameDef& Moving(mkdata::FrameDef& f, int16_t speedX) {
  // The new motion replaces whatever motion the frame's state held.
  Han6Motion m;
  m.flags = 0x10;
  m.velocityX = speedX;
  f.state->motion = m;
  return f;
}

// A standing strike: wind-up, the blow, recovery, back to the stand.
void StandingNormal(FrameDataBuilder& b, int number, const char* title, int16_t sprite, uint16_t windUp,
            const BoxDef& reach, int16_t damage, uint8_t level, uint16_t recovery) {
  // Three frames: wind-up on sprite + 1, four active frames on sprite, and recovery on sprite + 1;
  // then the pattern ends into pattern 0. For example, stand A lasts 3 + 4 + 6 = 13 ticks and
  // stand C 9 + 4 + 14 = 27. The wind-up sets speed 0, so a strike started from a walk stops in
  // place.
  auto& p = b.Pattern(number, title);
  Moving(Body(p.Frame(static_cast<int16_t>(sprite + 1), windUp), 0, false), 0);
  auto& hit = Body(p.Frame(sprite, 4), 0, false);
  hit.state->asaa = 1;  // one hit per swing; without it the box strikes nothing
  hit.attack = {reach};
  hit.hit = mkdata::Strike(damage, level, 1);
  Body(p.Frame(static_cast<int16_t>(sprite + 1), recovery), 0, false);
  p.EndInto(0);
}

// Pattern numbers are the ids the data files are keyed by. The overriding file reuses 0 for its
// stand.
void DeclareMoves(FrameDataBuilder& b) {
  auto& stand = b.Pattern(0, "stand");
  // Frames 0, 1, 2, 1 at 10 ticks each make a 40-tick breath that loops back to the start without
  // a jump from sprite 2 to 0.
  for (int i : {0, 1, 2, 1}) Body(stand.Frame(static_cast<int16_t>(kSprStand + i), 10));
  // Only the first frame carries a speed. front() is read after every frame has been added.
  Moving(stand.Frames().front(), 0);
  stand.Loop(0);
  auto& walk = b.Pattern(10, "walk forward");
  for (int i = 0; i < 4; ++i) Body(walk.Frame(static_cast<int16_t>(kSprWalk + i), 6));
  Moving(walk.Frames().front(), 384);
  walk.Loop(0);
  auto& back = b.Pattern(11, "walk back");
  // Plays the walk sprites backwards (13 down to 10), with one tick more per frame and a smaller
  // negative speed than the forward walk.
  for (int i = 3; i >= 0; --i) Body(back.Frame(static_cast<int16_t>(kSprWalk + i), 7));
  Moving(back.Frames().front(), -288);
  back.Loop(0);
  // The standing normals the buttons start: A a quick punch, B a kick, C a slower, harder kick.
  StandingNormal(b, 1, "stand A", kSprPunch, 3, {20, -118, 66, -96}, 300, 1, 6);
  StandingNormal(b, 2, "stand B", kSprKick, 5, {24, -78, 70, -54}, 500, 2, 8);
  StandingNormal(b, 3, "stand C", kSprKick, 9, {24, -84, 76, -54}, 800, 3, 14);
  auto& crouch = b.Pattern(13, "crouch");
  Body(crouch.Frame(kSprCrouch, 30), 2).hurt = {kPush, kLow};
  crouch.Loop(0);
  auto& jump = b.Pattern(35, "jump");
  Body(jump.Frame(kSprJump, 40), 1, false);
  jump.EndInto(0);
  // Pattern 200 repeats stand A's boxes and damage, written out frame by frame.
  auto& punch = b.Pattern(200, "punch");
  Body(punch.Frame(kSprPunch + 1, 3), 0, false);
  {
    auto& hit = Body(punch.Frame(kSprPunch, 4), 0, false);
    hit.attack = {{20, -118, 66, -96}};
    hit.hit = mkdata::Strike(300, 1, 1);
  }
  Body(punch.Frame(kSprPunch + 1, 6), 0, false);
  punch.EndInto(0);
  auto& kick = b.Pattern(210, "kick");
  Body(kick.Frame(kSprKick + 1, 5), 0, false);
  {
    auto& hit = Body(kick.Frame(kSprKick, 5), 0, false);
    hit.attack = {{24, -78, 70, -54}};
    hit.hit = mkdata::Strike(500, 2, 2);
  }
  Body(kick.Frame(kSprKick + 1, 8), 0, false);
  kick.EndInto(0);
  auto& hurt = b.Pattern(300, "hurt");
  Body(hurt.Frame(kSprHurt, 14), 0, false);
  hurt.EndInto(0);
  auto& guard = b.Pattern(320, "guard");
  Body(guard.Frame(kSprGuard, 12), 0, false);
  guard.EndInto(0);
  // A pattern drawn from the part animation: a pulsing aura over the standing pose.
  auto& aura = b.Pattern(500, "aura");
  for (int i = 0; i < 2; ++i) {
    // spriteKind 1 makes sprite select a part-animation pattern, so i picks aura0 or aura1 from
    // MakeAuraPAni.
    auto& f = aura.Frame(0, 8);
    f.spriteKind = 1;
    f.sprite = static_cast<int16_t>(i);
  }
  aura.Loop(0);
}

std::unique_ptr<PAniData> MakeAuraPAni() {
  auto owned = std::make_unique<PAniData>();
  PAniData& pani = *owned;
  // Part coordinates are in a 256 x 256 space: the texture is that size, the ring in its corner.
  mkdata::ColorCanvas ring(256, 256);
  ring.Ring(32, 32, 18, 30, 120, 200, 255);
  auto tex = std::make_unique<PAniTexture>();
  std::snprintf(tex->name, sizeof tex->name, "aura");
  tex->pgtp = 0;
  tex->width = tex->height = 256;
  tex->pixels = ring.pixels;
  pani.textures.push_back(std::move(tex));
  auto part = std::make_unique<PAniPart>();
  std::snprintf(part->name, sizeof part->name, "ring");
  part->u = 0;
  part->v = 0;
  part->w = 64;
  part->h = 64;
  part->width = 64;
  part->height = 64;
  part->pivotX = 32;
  part->pivotY = 32;
  // Slot 0 must match the partId 0 used by every ref below.
  pani.parts[0] = std::move(part);
  for (int n = 0; n < 2; ++n) {
    auto pattern = std::make_unique<PAniPattern>();
    std::snprintf(pattern->name, sizeof pattern->name, "aura%d", n);
    for (int s = 0; s < 2; ++s) {
      auto r = std::make_unique<PAniPartRef>();
      r->partId = 0;
      r->partPriority = s;
      // y -70 is the standing hip height, so the aura centres on the body's middle.
      r->y = -70;
      r->zoomX = r->zoomY = 1.5f + 0.5f * n + 0.75f * s;
      r->angle = 0.125f * (n + s);
      r->color = s == 0 ? 0xC0FFFFFFu : 0x80FFFFFFu;
      r->blend = 1;
      r->filter = 1;
      r->reverse = static_cast<uint8_t>(s);
      pattern->refs[s] = std::move(r);
    }
    pani.patterns[n] = std::move(pattern);
  }
  return owned;
}

// project is taken by value, so setting projectPath leaves the caller's copy unchanged. The path
// is stored with backslashes while the file itself is written under "data/".
bool WriteProject(const std::filesystem::path& root, const std::string& projectFile, Han6Project project) {
  project.projectPath = ".\\data\\" + projectFile;
  return mkdata::WriteText(root, "data/" + projectFile, WriteHan6ProjectText(project));
}

bool WriteCharacter(const std::filesystem::path& root) {
  CutSpriteSheetBuilder sheet(16);
  sheet.SetPalette(MakePalette(0));
  for (int i = 0; i < 3; ++i) sheet.Add(DrawPose(kSprStand + i, "stand", Stand(static_cast<float>(i * 2))));
  for (int i = 0; i < 4; ++i) sheet.Add(DrawPose(kSprWalk + i, "walk", Walk(i)));
  sheet.Add(DrawPose(kSprCrouch, "crouch", Crouch()));
  sheet.Add(DrawPose(kSprJump, "jump", Jump()));
  // i = 0 draws Punch(1), the blow, as sprite 40; i = 1 draws the chamber as 41.
  for (int i = 0; i < 2; ++i) sheet.Add(DrawPose(kSprPunch + i, "punch", Punch(1 - i)));
  for (int i = 0; i < 2; ++i) sheet.Add(DrawPose(kSprKick + i, "kick", Kick(1 - i)));
  sheet.Add(DrawPose(kSprHurt, "hurt", Hurt()));
  sheet.Add(DrawPose(kSprGuard, "guard", Guard()));
  const auto cut = WriteCutSpriteFile(sheet.Build());

  std::vector<CutSpritePalette> palettes;
  for (int way = 0; way < 4; ++way) palettes.push_back(MakePalette(way));
  const auto pal = WritePaletteFile(palettes);

  FrameDataBuilder base;
  DeclareMoves(base);
  // The later-listed file overrides the standing pattern: a slower breath.
  FrameDataBuilder extra;
  auto& stand = extra.Pattern(0, "stand (slow)");
  // Reuses pattern number 0, so this file's stand takes the place of the base one. Five frames at
  // 12 ticks give a 60-tick breath against the base's 40.
  for (int i : {0, 1, 2, 2, 1}) Body(stand.Frame(static_cast<int16_t>(kSprStand + i), 12));
  Moving(stand.Frames().front(), 0);
  stand.Loop(0);
  const auto aura = MakeAuraPAni();

  Han6Project project;
  project.projectName = "tester";
  // The order sets which file overrides which. The names must match the WriteBytes paths below.
  project.dataFiles = {"tester_0.ha6", "tester_0_add.ha6"};
  project.cutSpriteFiles = {"tester.cut"};
  project.paniFiles = {"tester.pan"};
  const auto data = base.Write(), data2 = extra.Write(), pan = WritePAniData(*aura);
  // && stops at the first failed write and returns false; files already written stay on disk.
  return mkdata::WriteBytes(root, "data/tester.cut", cut.data(), cut.size()) &&
         mkdata::WriteBytes(root, "data/tester.pal", pal.data(), pal.size()) &&
         mkdata::WriteBytes(root, "data/tester_0.ha6", data.data(), data.size()) &&
         mkdata::WriteBytes(root, "data/tester_0_add.ha6", data2.data(), data2.size()) &&
         mkdata::WriteBytes(root, "data/tester.pan", pan.data(), pan.size()) &&
         WriteProject(root, "tester_0.txt", project);
}

// The common effects: sparks and dust as 32-bit sprites, a ring from a part animation.
bool WriteEffects(const std::filesystem::path& root) {
  CutSpriteSheetBuilder sheet(16);
  // Effect sprites are kind 1 colour images, with their origin at the canvas centre.
  auto colour = [](int number, const char* name, const mkdata::ColorCanvas& c) {
    return CanvasSprite(number, name, 1, c.width, c.height, c.width / 2, c.height / 2, c.pixels);
  };
  for (int i = 0; i < 4; ++i) {
    mkdata::ColorCanvas hit(64, 64);
    // Inner radius 6..12 and outer 14..29 grow with i while green falls from 230 to 110, so later
    // sparks are bigger and redder. Sprite numbers 0..3, 10..13 and 20..23 keep the three effects
    // apart.
    hit.Star(32, 32, 6.0f + 2 * i, 14.0f + 5 * i, 8, 255, static_cast<uint8_t>(230 - 40 * i), 80);
    sheet.Add(colour(i, "hit spark", hit));
    mkdata::ColorCanvas guard(64, 64);
    guard.Ring(32, 32, 8.0f + 5 * i, 14.0f + 5 * i, 120, 180, 255);
    sheet.Add(colour(10 + i, "guard spark", guard));
    mkdata::ColorCanvas dust(48, 32);
    dust.Glow(16, 20, 8.0f + 2 * i, 200, 190, 170);
    dust.Glow(32, 22, 6.0f + 2 * i, 200, 190, 170);
    sheet.Add(colour(20 + i, "dust", dust));
  }
  const auto cut = WriteCutSpriteFile(sheet.Build());

  FrameDataBuilder b;
  // Four 3-tick frames. Alpha fades 255, 215, 175, 135 while the scale grows 1.0 to 1.75 and the
  // rotation 0 to 0.15.
  auto spark = [&](int number, const char* title, int16_t first, uint8_t blend) {
    auto& p = b.Pattern(number, title);
    for (int i = 0; i < 4; ++i) {
      auto& f = p.Frame(static_cast<int16_t>(first + i), 3);
      f.blendMode = blend;
      f.alpha = static_cast<uint8_t>(255 - 40 * i);
      f.scaleX = f.scaleY = 1.0f + 0.25f * i;
      f.rotationZ = 0.05f * i;
    }
    p.EndInto(-1);
  };
  spark(0, "hit spark", 0, 2);
  spark(1, "guard spark", 10, 2);
  spark(2, "dust", 20, 1);
  auto& ring = b.Pattern(3, "ring");
  for (int i = 0; i < 2; ++i) {
    // Frames 0 and 1 use spriteKind 1, so they draw patterns aura0 and aura1 from effect.pan.
    auto& f = ring.Frame(static_cast<int16_t>(i), 6);
    f.spriteKind = 1;
  }
  ring.EndInto(-1);
  const auto data = b.Write();
  // Builds a second, independent aura animation; the temporary lives until the end of this
  // statement, after the bytes are written out.
  const auto pan = WritePAniData(*MakeAuraPAni());

  Han6Project project;
  project.projectName = "effect";
  project.dataFiles = {"effect.ha6"};
  project.cutSpriteFiles = {"effect.cut"};
  project.paniFiles = {"effect.pan"};
  return mkdata::WriteBytes(root, "data/effect.cut", cut.data(), cut.size()) &&
         mkdata::WriteBytes(root, "data/effect.ha6", data.data(), data.size()) &&
         mkdata::WriteBytes(root, "data/effect.pan", pan.data(), pan.size()) &&
         WriteProject(root, "effect.txt", project);
}

}  // namespace

MKDATA_STEP("20_chara_tester", WriteCharacter);
MKDATA_STEP("21_common_effects", WriteEffects);
