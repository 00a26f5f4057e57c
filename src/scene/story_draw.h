// The story script's presentation: the text font and the rendering of a message block, the
// transitions the commands start, the ending pictures, the camera pan, zoom and quakes, and the
// frame's drawing of stage, pictures, bands, faces, name plates and texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Dxtools/Text/pixel_target.h"

struct TextureHandle;
namespace vt::text {
struct FntFont;
}

struct StoryFontMetrics {
  int32_t cellWidth = 0;
  int32_t cellHeight = 0;
  int32_t advance = 0;  // truncated 0.85 x cell width
  bool english = false;
  const vt::text::FntFont* widthFont = nullptr;  // the English font, for its glyph widths
};
StoryFontMetrics& GetStoryFontMetrics();

void SetStoryTextFont(int index);
// Lays a message block out into a 1024 x 512 picture: main text into rows 0..255, readings into
// 256..511, each clipped to its half. Returns the laid-out width of the last line; `rows`, when
// given, receives how many rows from the top of each half the layout may have written.
int RenderStoryTextPixels(const vt::text::PixelTarget& target, std::string_view block,
                          const vt::text::FntFont* main, const vt::text::FntFont* reading,
                          int32_t* rows = nullptr);
// The block rendered with the story fonts into a text picture. `picture` is one that an earlier
// block was rendered into (or null) and `rows` its rows written (as RenderStoryTextPixels gives
// them): when its size and format still fit, those rows are cleared and it is reused, otherwise
// it is freed and a new picture made. Returns the picture, `rows` updated; null when the needed
// font is not loaded (width untouched then).
TextureHandle* RenderStoryBlock(std::string_view block, int32_t* laidOutWidth,
                                TextureHandle* picture = nullptr, int32_t* rows = nullptr);

void StartStoryTransition();
void StepStoryTransition();
// XH's picture a loaded into the other ending buffer and made visible; a negative a loads nothing.
void LoadEndingPicture(int a);
void CaptureStoryStage();
void StartStoryPan(int frames);
void StartStoryZoom(int frames);
// The battle camera's position, zoom and scale back to rest, the matrices rebuilt.
void ResetStoryCamera();
// Pan, zoom and quakes of one frame (their words are battle state).
void StepStoryCamera();
// Which story textures FreeStoryTextures lets go of.
enum class StoryTextureRelease {
  // A script's own pictures: faces, name plates, pictures and captures. Its text pictures are
  // set aside for the next blocks rendered into the same windows.
  kScript,
  // The same and the window picture, which the script may have changed: a script that replaces
  // another keeps the band, the extra-glyph sheets and the text pictures set aside.
  kReplaced,
  // Every story texture.
  kAll,
};
void FreeStoryTextures(StoryTextureRelease release);

void DrawStoryScene();
void DrawStoryBand();
void DrawStoryLowerBand();
