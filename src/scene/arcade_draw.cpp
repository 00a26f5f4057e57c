// The arcade screens' queueing helpers (see arcade_draw.h).
#include "scene/arcade_draw.h"

#include <cmath>
#include <cstdio>

#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "app/file_loader.h"

namespace arcade {

namespace {

// Saves the shared blend and filter words, sets the requested ones only for the duration of the
// queue call, then puts the saved pair back, so one helper's modes never carry over into whatever
// is queued next.
template <typename F>
void WithModes(uint8_t blend, uint8_t filter, F&& queue) {
  const uint8_t b = g_DrawBlendMode, f = g_DrawFilterMode;
  g_DrawBlendMode = blend;
  g_DrawFilterMode = filter;
  queue();
  g_DrawBlendMode = b;
  g_DrawFilterMode = f;
}

// Rounds to the nearest whole pixel, with halves going away from zero: 2.5 gives 3 and -2.5 gives
// -3.
int32_t Px(float v) { return static_cast<int32_t>(std::lround(v)); }

}  // namespace

void Quad(GrpDrawList* list, TextureHandle* t, float x, float y, float w, float h, float sx, float sy,
          float sw, float sh, uint32_t colour, uint32_t specular, int32_t priority, uint8_t blend,
          uint8_t filter) {
  // A missing texture or list, a list whose slots were never made, or a zero or negative size
  // queues nothing. Position and size are rounded to pixels, while the source rectangle stays in
  // floats.
  if (!t || !list || !list->slots || w <= 0.0f || h <= 0.0f) return;
  WithModes(blend, filter, [&] {
    DrawSprite(list, t, Px(x), Px(y), Px(w), Px(h), sx, sy, sw, sh, colour, specular, priority);
  });
}

void Fill(GrpDrawList* list, float x, float y, float w, float h, uint32_t colour, int32_t priority,
          uint8_t blend) {
  if (!list || !list->slots || w <= 0.0f || h <= 0.0f) return;
  // An untextured quad always uses the linear filter; only its blend can be chosen, and the same
  // colour goes to all four corners.
  WithModes(blend, kFilterLinear,
            [&] { DrawRect(list, Px(x), Px(y), Px(w), Px(h), colour, colour, colour, colour, priority); });
}

void MakeList(GrpDrawList& list, uint32_t slots, uint32_t pool) {
  // The list is created only while its slots are null, so calling this every frame keeps the list
  // that already exists.
  if (!list.slots) CreateDrawList(&list, slots, pool);
}

void MakeTarget(TextureHandle*& target, int32_t w, int32_t h) {
  // A target that already exists, or no device, returns at once. Creation happens only while the
  // device lock is held.
  if (target || !g_D3DDevice) return;
  auto device = LockD3DDevice();
  target = CreateRenderTargetTexture(w, h, vt::gfx::FMT_A8R8G8B8);
}

void RenderPrivateList(GrpDrawList& list, TextureHandle* target) {
  // Draws only when there is a target; a null target just empties the list.
  RenderPrivateList(list, target, target != nullptr);
}

void RenderPrivateList(GrpDrawList& list, TextureHandle* target, bool draw) {
  if (!list.slots) return;
  if (g_D3DDevice && draw) {
    auto device = LockD3DDevice();
    D3DSurface* saved[3];
    // The three current render targets are saved, and slots 1 and 2 are cleared so the list draws
    // only into slot 0. The saved surfaces are then restored and released.
    SaveRenderTargets(saved);
    g_D3DDevice->SetRenderTarget(0, HandleTexture(target));
    g_D3DDevice->SetRenderTarget(1, nullptr);
    g_D3DDevice->SetRenderTarget(2, nullptr);
    RunDrawList(&list);
    RestoreRenderTargets(saved);
    ReleaseRenderTargets(saved);
  }
  // Emptying happens under the draw-list lock whether or not anything was drawn, so queued
  // commands never carry into the next frame.
  std::lock_guard<std::recursive_mutex> lock(g_DrawListLock);
  ResetDrawList(&list);
}

TextureHandle* Load(const char* path) { return LoadTexture(path); }

TextureHandle* LoadNumbered(const char* folder, const char* format, int n) {
  char name[96], path[192];
  // snprintf truncates a name longer than 95 characters or a path longer than 191. Example: folder
  // "a\\", format "x%02d.png" and n 7 give "a\\x07.png".
  std::snprintf(name, sizeof name, format, n);
  std::snprintf(path, sizeof path, "%s%s", folder, name);
  return LoadTexture(path);
}

TextureHandle* LoadNumberedAlpha(const char* folder, const char* format, int n) {
  char name[96], path[192];
  std::snprintf(name, sizeof name, format, n);
  std::snprintf(path, sizeof path, "%s%s", folder, name);
  CFileLoader loader;
  if (!OpenImageFile(path, &loader)) return nullptr;
  DataBuffer bytes = loader.TakeBuffer();
  if (!bytes || bytes.size() == 0) return nullptr;
  // The file's bytes go in as the second source pair, with the first pair null, and are requested
  // as A8R8G8B8.
  return CreateTextureFromMemory(nullptr, 0, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                 vt::gfx::FMT_A8R8G8B8);
}

void Free(TextureHandle*& t) {
  // The handle is cleared even when it was already null, so calling Free twice is harmless.
  if (t) FreeTexture(t);
  t = nullptr;
}

}  // namespace arcade
