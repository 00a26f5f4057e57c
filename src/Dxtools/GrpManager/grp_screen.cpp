// Fades, screenshots and notices.
#include "Dxtools/GrpManager/grp_screen.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/D3D_Tools/d3d_effect.h"
#include "Dxtools/D3D_Tools/d3d_files.h"
#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_frame_targets.h"
#include "app/lib_debug.h"
#include "platform/image.h"

using namespace vt::gfx;

// A null fade is ignored. The fade starts at full alpha (255) on frame 0 of a 30-frame length, so
// Advance reaches the end after 30 calls.
void InitScreenFadeState(CScreenFadeData* fade) {
  if (!fade) return;
  fade->active = 1;
  std::memset(fade->reserved, 0, sizeof fade->reserved);
  fade->alpha = 255;
  fade->length = 30;
  fade->frame = 0;
}

// The frame stops at length and does not move while the fade is inactive, so a fade started by
// InitScreenFadeState stays within 0..length.
void CScreenFadeData::Advance() {
  if (active && frame < length) ++frame;
}

// --- screenshots -----------------------------------------------------------------------------

namespace {
// The index of an entry in kShotFormats is cast to vt::image::FileFormat when saving, so the order
// of the table is the order of the saver's format values.
struct ShotFormat {
  const char* name;
  const char* extension;
};
const ShotFormat kShotFormats[] = {
    {"BMP", ".bmp"}, {"JPG", ".jpg"}, {"TGA", ".tga"}, {"PNG", ".png"}, {"DDS", ".dds"},
    {"PPS", ".ppm"}, {"DIB", ".dib"}, {"HDR", ".hdr"}, {"PFM", ".pfm"},
};
// This is an index into kShotFormats. It is 0 (BMP) by default and after any name that is not
// recognised.
int g_shotFormat = 0;

// Reads a texture's rectangle (0, 0, w, h) as B, G, R, A rows.
bool ReadTexture(Texture* t, int w, int h, std::vector<uint8_t>* bgra) {
  Texture* source = t;
  TextureRef copy;
  // A render target is read through a system-memory copy of the same size and format filled by
  // GetRenderTargetData. If that copy cannot be made or filled, nothing is read.
  if (t->IsRenderTarget()) {
    copy = g_D3DDevice->CreateTexture(t->Width(), t->Height(), 0, t->GetFormat(), POOL_SYSTEMMEM);
    if (!copy || g_D3DDevice->GetRenderTargetData(t, copy.get()) != kOk) return false;
    source = copy.get();
  }
  // The requested size is clipped to the texture that is read: asking for 640 x 480 of a 512 x 512
  // texture reads 512 x 480. A zero size or released CPU pixels give false.
  w = std::min<int>(w, static_cast<int>(source->Width()));
  h = std::min<int>(h, static_cast<int>(source->Height()));
  if (w <= 0 || h <= 0 || source->PixelsReleased()) return false;
  *bgra = DecodeToBgra(source->GetFormat(), source->Pixels().data(), source->Pitch(), w, h);
  // Formats without alpha are saved opaque.
  return true;
}
}  // namespace

// Names match exactly and are case-sensitive, so "png" leaves BMP. A null or unknown name selects
// index 0.
void SetScreenshotFormat(const char* name) {
  g_shotFormat = 0;
  if (!name) return;
  for (int i = 0; i < 9; ++i)
    if (std::strcmp(name, kShotFormats[i].name) == 0) g_shotFormat = i;
}

int GetScreenshotFormat() { return g_shotFormat; }
const char* GetScreenshotExtension() { return kShotFormats[g_shotFormat].extension; }

int SaveScreenshot(TextureHandle* texture) {
  std::error_code ec;
  std::string folder = GfxDiskPath(".\\ScreenShot");
  // Filesystem errors land in ec instead of throwing.
  if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directory(folder, ec);
  const char* ext = GetScreenshotExtension();
  char name[64];
  int n = 0;
  for (;; ++n) {
    // Names run 00000000, 00000001 and so on. A number is taken if the name is in a pack or exists
    // on disk. At 99999999 the loop stops and that name is used even if it is taken.
    std::snprintf(name, sizeof name, "%s\\%08d%s", ".\\ScreenShot", n, ext);
    if (!GfxPackContains(name) && !std::filesystem::exists(GfxDiskPath(name), ec)) break;
    if (n == 99999999) break;
  }
  bool saved = false;
  std::vector<uint8_t> bgra;
  int w = 0, h = 0;
  if (g_D3DDevice) {
    // A null texture means the back buffer is captured.
    Texture* t = texture ? HandleTexture(texture) : g_D3DDevice->GetBackBuffer().get();
    if (t) {
      if (texture && !t->IsRenderTarget()) {
        w = static_cast<int>(t->Width());
        h = static_cast<int>(t->Height());
      } else if (texture) {
        w = texture->dx->usedWidth;
        h = texture->dx->usedHeight;
        // The scene occupies only the 640 x 480 top-left of scene target 0.
        if (texture == GetSceneTarget(0)) {
          w = std::min(w, 640);
          h = std::min(h, 480);
        }
      } else {
        w = static_cast<int>(t->Width());
        h = static_cast<int>(t->Height());
      }
      // ReadTexture clipped only its own copies of w and h, so they are clipped again here to
      // match the rows it produced.
      if (ReadTexture(t, w, h, &bgra)) {
        w = std::min<int>(w, static_cast<int>(t->Width()));
        h = std::min<int>(h, static_cast<int>(t->Height()));
        saved = vt::image::SaveImage(GfxDiskPath(name), static_cast<vt::image::FileFormat>(g_shotFormat),
                                     bgra.data(), w, h);
      }
    }
  }
  // A notice is posted either way, with the number that was tried.
  char notice[96];
  if (saved) {
    std::snprintf(notice, sizeof notice, "save screenshot %08d%s", n, ext);
  } else {
    std::snprintf(notice, sizeof notice, "screenshot not saved %08d%s", n, ext);
    DebugPrint("%s: screenshot not saved\n", name);
  }
  PostScreenMessage(notice);
  return saved ? 1 : 0;
}

// --- notices ---------------------------------------------------------------------------------

namespace {
// The list is null until InitScreenMessages and after FreeScreenMessages. While it is null, posts
// are dropped and GetScreenMessages returns nothing. Every access holds the mutex.
struct MessageList {
  std::mutex mutex;
  std::unique_ptr<std::vector<ScreenMessage>> list;
  std::function<double()> clock;
};

MessageList& Messages() {
  static MessageList m;
  return m;
}

// An injected clock takes precedence; otherwise steady_clock seconds are used. Only differences
// against `started` are used.
double Now(MessageList& m) {
  if (m.clock) return m.clock();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void InitScreenMessages() {
  MessageList& m = Messages();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (!m.list) m.list = std::make_unique<std::vector<ScreenMessage>>();
}

// An empty function restores steady_clock timing.
void SetScreenMessageClock(std::function<double()> clock) {
  MessageList& m = Messages();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.clock = std::move(clock);
}

void PostScreenMessage(const char* text) {
  MessageList& m = Messages();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (!m.list || !text) return;
  double now = Now(m);
  // Expired notices are dropped here (the list was never drained); live ones keep their lifetimes.
  std::erase_if(*m.list, [now](const ScreenMessage& s) { return now - s.started >= s.lifetime; });
  ScreenMessage s;
  s.text = text;
  // Each notice lives 2 s plus 0.05 s for every notice still live: with two live notices, the new
  // one lasts 2.1 s.
  s.lifetime = 2.0 + 0.05 * static_cast<double>(m.list->size());
  s.started = now;
  m.list->push_back(std::move(s));
}

void FreeScreenMessages() {
  MessageList& m = Messages();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.list.reset();
}

// A copy is returned so the caller reads it outside the lock. Expired notices remain in it until
// the next post.
std::vector<ScreenMessage> GetScreenMessages() {
  MessageList& m = Messages();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (!m.list) return {};
  return *m.list;
}
