// Textures: creators, image loading with masks, locking, freeing and the default-pool register.
#include "Dxtools/D3D_Tools/d3d_texture.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/D3D_Tools/d3d_files.h"
#include "FilePacFunc/FilePac.h"
#include "app/file_loader.h"
#include "app/lib_debug.h"
#include "platform/image.h"

using namespace vt::gfx;

// Counts live handles: raised once for each handle WrapTexture returns and lowered once in
// FreeTexture. The relaxed order makes it only a count; other memory is not ordered by it.
std::atomic<int> g_TextureCount{0};

namespace {
// The register is changed by creation and freeing on any thread and walked by the recovery.
std::mutex g_defaultPoolMutex;
// Handles whose textures sit in the default pool. WrapTexture adds them, FreeTexture removes them,
// and ReleaseDefaultPoolTextures and RecreateDefaultPoolTextures walk them.
std::vector<TextureHandle*> g_DefaultPoolTextures;

// Doubles from minimum until it reaches v. For v = 100 and minimum 16 it goes 16, 32, 64, 128 and
// returns 128. For v = 0 it returns minimum. The stop at 0x80000000 keeps the shift from
// overflowing to 0, so any v above that gives 0x80000000.
uint32_t PowerOfTwo(uint32_t v, uint32_t minimum) {
  uint32_t p = minimum;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

// A format of 0 means the caller chose none, and the fallback is used.
Format FormatOr(uint32_t format, Format fallback) {
  return format == 0 ? fallback : static_cast<Format>(format);
}

// Sizes of zero or less are refused before the casts to unsigned, where a negative would become
// huge. The device lock is held across creation and wrapping.
TextureHandle* CreatePooled(int32_t width, int32_t height, uint32_t format, uint32_t usage, Pool pool) {
  if (width <= 0 || height <= 0) return nullptr;
  auto lock = LockD3DDevice();
  Texture* t =
      CreateD3DTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), usage, format, pool);
  if (!t) return nullptr;
  TextureHandle* h = WrapTexture(t, width, height);
  // AttachD3DTexture, called through WrapTexture, took the handle's own two references, so the
  // creation reference is dropped here. If wrapping failed, h is null.
  t->Release();
  return h;
}

// Makes a managed texture holding a decoded image at its top-left, sized to powers of two.
Texture* TextureFromImage(const vt::image::Image& img, Format format) {
  Format f = FormatOr(format, img.info.format);
  // A minimum of 1 rounds each side separately, so a 3 x 5 image gets a 4 x 8 texture. Block
  // formats are raised to 4 because they store 4 x 4 blocks.
  uint32_t w = PowerOfTwo(img.info.width, 1), h = PowerOfTwo(img.info.height, 1);
  if (IsBlockCompressed(f)) {
    w = std::max<uint32_t>(w, 4);
    h = std::max<uint32_t>(h, 4);
  }
  TextureRef t = g_D3DDevice->CreateTexture(w, h, 0, f, POOL_MANAGED);
  if (!t) return nullptr;
  // With the same format the rows are copied raw, as many as RowCount gives for the format. Each
  // row copies the smaller of the two pitches, so neither row is overrun.
  if (f == img.info.format) {
    int rows = RowCount(f, static_cast<int>(img.info.height));
    int rowBytes = std::min(img.pitch, t->Pitch());
    for (int y = 0; y < rows; ++y)
      std::copy_n(img.pixels.data() + static_cast<size_t>(y) * img.pitch, rowBytes,
                  t->Pixels().data() + static_cast<size_t>(y) * t->Pitch());
  } else if (!IsBlockCompressed(f)) {
    // With another uncompressed format, ConvertRect converts the image's own width and height into
    // the texture's top-left corner. The padding beyond it is left as created.
    ConvertRect(img.info.format, img.pixels.data(), img.pitch, 0, 0, f, t->Pixels().data(), t->Pitch(), 0, 0,
                static_cast<int>(img.info.width), static_cast<int>(img.info.height));
  } else {
    return nullptr;  // no encoder for block formats
  }
  t->MarkDirty();
  // Detach hands the creation reference to the caller, who must Release it. Without it the
  // TextureRef would free the texture on return.
  return t.Detach();
}

// Copies a mask's blue channel into a texture's alpha over the overlapping area.
void CopyMaskAlpha(DxTexture* dx, const vt::image::Image& mask) {
  Texture* target = dx->texture;
  if (!target || IsBlockCompressed(target->GetFormat())) return;
  // The area is clamped to the mask, the used size and the real texture size, so every read and
  // write stays inside all three. For example, a 300 x 200 mask on a 256 x 256 texture gives 256 x
  // 200.
  int w = std::min<int>(static_cast<int>(mask.info.width), dx->usedWidth);
  int h = std::min<int>(static_cast<int>(mask.info.height), dx->usedHeight);
  w = std::min<int>(w, static_cast<int>(target->Width()));
  h = std::min<int>(h, static_cast<int>(target->Height()));
  // The mask is decoded once into 4 bytes a pixel, with rows the mask's width long. That is why
  // the index below uses mask.info.width.
  std::vector<uint8_t> maskBgra =
      DecodeToBgra(mask.info.format, mask.pixels.data(), mask.pitch, static_cast<int>(mask.info.width),
                   static_cast<int>(mask.info.height));
  uint8_t px[4];
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      ReadPixelBgra(target->GetFormat(), target->Pixels().data(), target->Pitch(), x, y, px);
      // Byte 0 of BGRA is blue. It becomes alpha, and the colour bytes read back are written
      // unchanged.
      px[3] = maskBgra[(static_cast<size_t>(y) * mask.info.width + x) * 4 + 0];
      WritePixelBgra(target->GetFormat(), target->Pixels().data(), target->Pitch(), x, y, px);
    }
  }
  target->MarkDirty();
}

// The real length of an image given with size 0: only a bitmap, and only when its header's size
// lies within the buffer the caller knows.
bool ResolveSize(const void* data, uint32_t size, size_t known, uint32_t* out, const char* what) {
  // A nonzero size is taken as given, without comparing it to known.
  if (size != 0) {
    *out = size;
    return true;
  }
  // Six bytes are enough for a bitmap file header's two-byte signature and four-byte size. A known
  // buffer shorter than that is refused.
  size_t peek = known == 0 ? 6 : std::min<size_t>(known, 6);
  if (known != 0 && known < 6) return false;
  uint32_t header = vt::image::BitmapFileSize({static_cast<const uint8_t*>(data), peek});
  if (header == 0) {
    DebugPrint("%s of size 0 is not a bitmap\n", what);
    return false;
  }
  // With known 0 the header's size cannot be checked against anything, so it is refused. A header
  // claiming 10000 bytes in a 6000-byte buffer is refused too.
  if (known == 0 || header > known) {
    DebugPrint("%s: bitmap header size %u beyond the known buffer\n", what, header);
    return false;
  }
  *out = header;
  return true;
}
}  // namespace

Texture* CreateD3DTexture(uint32_t width, uint32_t height, uint32_t usage, uint32_t format, Pool pool) {
  if (!g_D3DDevice) return nullptr;
  // Sizes round up to powers of two of at least 16: 100 x 20 becomes 128 x 32, and 2 x 2 becomes
  // 16 x 16.
  uint32_t w = PowerOfTwo(width, 16), h = PowerOfTwo(height, 16);
  Format f = FormatOr(format, FMT_A8R8G8B8);
  // Creation is tried up to 1002 times. After each failure the loop sleeps 1 ms and retries only
  // if the device answered kErrNotAvailable; any other error returns null after that one sleep.
  for (int failures = 1;; ++failures) {
    int32_t result = kOk;
    TextureRef t = g_D3DDevice->CreateTexture(w, h, usage, f, pool, &result);
    if (t) {
      // GrowDepthBuffer is given the rounded size of every render target made.
      if (usage & USAGE_RENDERTARGET) GrowDepthBuffer(w, h);
      return t.Detach();
    }
    if (failures == 1002) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (result != kErrNotAvailable) return nullptr;
  }
}

int AttachD3DTexture(DxTexture* dx, int32_t width, int32_t height, Texture* texture) {
  if (!dx) return 0;
  // Any lock and the previous references are dropped first, so attaching over an old texture
  // neither leaks nor keeps it locked. A null texture leaves the record empty and returns 0.
  UnlockTexture(dx);
  if (dx->surface) dx->surface->Release();
  if (dx->texture) dx->texture->Release();
  dx->surface = nullptr;
  dx->texture = nullptr;
  if (!texture) return 0;
  // The record holds a reference for the texture and one for its level-0 surface.
  dx->texture = texture;
  texture->AddRef();
  // The surface is the texture object itself. The two references are balanced by the two Release
  // calls in FreeTexture and ReleaseDefaultPoolTextures.
  dx->surface = texture;
  texture->AddRef();
  dx->desc = texture->GetDesc();
  // A width or height of zero or less means the whole texture. Otherwise the used size can be
  // smaller, such as 100 used of 128.
  dx->usedWidth = width > 0 ? width : static_cast<int32_t>(dx->desc.Width);
  dx->usedHeight = height > 0 ? height : static_cast<int32_t>(dx->desc.Height);
  // Reciprocals of the full allocated size, not the used size: 128 gives 0.0078125.
  dx->invWidth = 1.0f / static_cast<float>(dx->desc.Width);
  dx->invHeight = 1.0f / static_cast<float>(dx->desc.Height);
  return 1;
}

TextureHandle* WrapTexture(Texture* texture, int32_t width, int32_t height) {
  if (!texture) return nullptr;
  // The allocations use nothrow, so running out of memory returns null instead of throwing. A
  // failed second allocation frees the first.
  auto* h = new (std::nothrow) TextureHandle();
  if (!h) return nullptr;
  h->dx = new (std::nothrow) DxTexture();
  if (!h->dx) {
    delete h;
    return nullptr;
  }
  AttachD3DTexture(h->dx, width, height, texture);
  // Only default-pool textures are registered, so only they are dropped and rebuilt by the
  // recovery.
  if (h->dx->desc.pool == POOL_DEFAULT) {
    std::lock_guard<std::mutex> lock(g_defaultPoolMutex);
    g_DefaultPoolTextures.push_back(h);
  }
  g_TextureCount.fetch_add(1, std::memory_order_relaxed);
  return h;
}

TextureHandle* CreateTexture(int32_t width, int32_t height, uint32_t format) {
  return CreatePooled(width, height, format, 0, POOL_MANAGED);
}

// Render targets go to the default pool and are therefore registered.
TextureHandle* CreateRenderTargetTexture(int32_t width, int32_t height, uint32_t format) {
  return CreatePooled(width, height, format, USAGE_RENDERTARGET, POOL_DEFAULT);
}

TextureHandle* CreateSystemMemTexture(int32_t width, int32_t height, uint32_t format) {
  return CreatePooled(width, height, format, 0, POOL_SYSTEMMEM);
}

namespace {
TextureHandle* FromMemory(const void* image, uint32_t imageSize, size_t imageKnown, const void* mask,
                          uint32_t maskSize, size_t maskKnown, uint32_t format) {
  // An image that fails to resolve or decode makes the whole call fail. A mask that fails is only
  // left out.
  if (!g_D3DDevice) return nullptr;
  vt::image::Image img, maskImg;
  bool haveImage = false, haveMask = false;
  if (image) {
    uint32_t size = 0;
    if (!ResolveSize(image, imageSize, imageKnown, &size, "image")) return nullptr;
    if (!vt::image::DecodeImage({static_cast<const uint8_t*>(image), size}, &img, "image")) return nullptr;
    haveImage = true;
  }
  if (mask) {
    uint32_t size = 0;
    if (ResolveSize(mask, maskSize, maskKnown, &size, "mask") &&
        vt::image::DecodeImage({static_cast<const uint8_t*>(mask), size}, &maskImg, "mask"))
      haveMask = true;
  }
  Format f = FormatOr(format, FMT_A8R8G8B8);
  auto lock = LockD3DDevice();
  // A 2 x 2 request, which CreateD3DTexture rounds to 16 x 16, gives the handle a texture before
  // the real one is swapped in by AttachD3DTexture.
  Texture* small = CreateD3DTexture(2, 2, 0, f, POOL_MANAGED);
  if (!small) return nullptr;
  TextureHandle* h = WrapTexture(small, 2, 2);
  small->Release();
  if (!h) return nullptr;
  if (haveImage) {
    // The raw format is passed, so a format of 0 keeps the image's own format here. The
    // placeholder above used f instead.
    Texture* t = TextureFromImage(img, static_cast<Format>(format));
    if (!t) {
      FreeTexture(h);
      return nullptr;
    }
    AttachD3DTexture(h->dx, static_cast<int32_t>(img.info.width), static_cast<int32_t>(img.info.height), t);
    t->Release();
  } else if (haveMask) {
    Texture* t = CreateD3DTexture(maskImg.info.width, maskImg.info.height, 0, f, POOL_MANAGED);
    if (!t) {
      FreeTexture(h);
      return nullptr;
    }
    AttachD3DTexture(h->dx, static_cast<int32_t>(maskImg.info.width),
                     static_cast<int32_t>(maskImg.info.height), t);
    // The record still holds its references, so t stays valid for the fill after this Release.
    t->Release();
    std::fill(t->Pixels().begin(), t->Pixels().end(), 0);  // transparent black
  } else {
    // Only reached when there is no image and no usable mask. The placeholder handle is returned.
    return h;
  }
  // A mask over an image replaces the image's alpha. A mask alone gives black with the mask as
  // alpha.
  if (haveMask) CopyMaskAlpha(h->dx, maskImg);
  // A loaded picture is complete here and nothing reads or writes its pixels on the CPU again.
  if (h->dx->texture != nullptr) h->dx->texture->ReleasePixelsAfterUpload();
  return h;
}
}  // namespace

TextureHandle* CreateTextureFromMemory(const void* image, uint32_t imageSize, const void* mask,
                                       uint32_t maskSize, uint32_t format) {
  // A size of 0 names a bitmap sized by its header; without the buffer's length that size cannot
  // be trusted, so such calls are refused (the loaders here pass real lengths).
  return FromMemory(image, imageSize, imageSize, mask, maskSize, maskSize, format);
}

int OpenImageFile(const char* baseName, CFileLoader* loader, uint32_t chunkSize, uint32_t pause) {
  if (!baseName || !loader) return 0;
  // The extensions are tried in this order. The first name found in the pack list or on disk that
  // also opens is used.
  static const char* kExtensions[] = {".dds", ".png", ".bmp"};
  bool opened = false;
  for (const char* ext : kExtensions) {
    std::string name = std::string(baseName) + ext;
    if ((GetPackList().Exists(name) || GfxDiskFileExists(name)) && loader->Open(name)) {
      opened = true;
      break;
    }
  }
  if (!opened) return 0;
  // A nonzero chunk size is raised to at least 2048.
  if (chunkSize != 0) loader->SetChunk(std::max<uint32_t>(chunkSize, 2048), pause);
  // On failure the loader is closed. On success it stays open for the caller, who takes its
  // buffer.
  if (!loader->ReadAndWait(nullptr, 0, 0) || !loader->ReadComplete()) {
    loader->Close();
    return 0;
  }
  return 1;
}

TextureHandle* LoadTexture(const char* baseName, uint32_t chunkSize, uint32_t pause) {
  CFileLoader loader;
  if (!OpenImageFile(baseName, &loader, chunkSize, pause)) return nullptr;
  DataBuffer bytes = loader.TakeBuffer();
  if (!bytes || bytes.size() == 0) return nullptr;
  // The buffer length serves as both the size and the known length, so any decodable format loads.
  TextureHandle* h = FromMemory(bytes.data(), bytes.size(), bytes.size(), nullptr, 0, 0, 0);
  if (!h) DebugPrint("%s: texture not made\n", baseName);
  return h;
}

TextureHandle* LoadTextureWithAlpha(const char* imageFile, const char* maskFile) {
  std::vector<uint8_t> image, mask;
  bool haveImage = imageFile && ReadGfxFile(imageFile, &image) && !image.empty();
  bool haveMask = maskFile && ReadGfxFile(maskFile, &mask) && !mask.empty();
  if (!haveImage && !haveMask) return nullptr;
  // A 16-bit display format selects A4R4G4B4; otherwise A8R8G8B8 is used.
  uint32_t format =
      (g_AdapterInfo && FormatBitsPerPixel(g_AdapterInfo->displayFormat) == 16) ? FMT_A4R4G4B4 : FMT_A8R8G8B8;
  // Sizes come from the bitmap headers, checked against the lengths actually read.
  return FromMemory(haveImage ? image.data() : nullptr, 0, image.size(), haveMask ? mask.data() : nullptr, 0,
                    mask.size(), format);
}

void* LockTexture(DxTexture* dx, const Rect* rect) {
  if (!dx || !dx->texture) return nullptr;
  // A second lock returns the pointer from the first lock and ignores the new rect.
  if (dx->locked) return dx->lockBits;
  LockedRect lr;
  if (dx->texture->LockRect(&lr, rect) != kOk) return nullptr;
  dx->lockPitch = lr.Pitch;
  dx->lockBits = lr.pBits;
  dx->locked = 1;
  return lr.pBits;
}

void UnlockTexture(DxTexture* dx) {
  if (!dx || !dx->locked) return;
  if (dx->texture) dx->texture->UnlockRect();
  dx->lockPitch = 0;
  dx->lockBits = nullptr;
  dx->locked = 0;
}

// The pitch is known only while locked. It is 0 at any other time.
int32_t GetTexturePitch(TextureHandle* handle) { return handle && handle->dx ? handle->dx->lockPitch : 0; }

void UnregisterDefaultPoolTexture(TextureHandle* handle) {
  std::lock_guard<std::mutex> lock(g_defaultPoolMutex);
  // Removes every entry equal to handle. A handle that was never registered leaves the list
  // unchanged.
  std::erase(g_DefaultPoolTextures, handle);
}

void FreeTexture(TextureHandle* handle) {
  if (!handle) return;
  // The handle leaves the register before it is deleted, so the recovery cannot walk a freed
  // handle.
  UnregisterDefaultPoolTexture(handle);
  if (handle->dx) {
    UnlockTexture(handle->dx);
    if (handle->dx->surface) handle->dx->surface->Release();
    if (handle->dx->texture) handle->dx->texture->Release();
    delete handle->dx;
  }
  delete handle;
  g_TextureCount.fetch_sub(1, std::memory_order_relaxed);
}

// Both references are dropped, but the used size and desc stay in the record so that
// RecreateDefaultPoolTextures can rebuild it.
void ReleaseDefaultPoolTextures() {
  std::lock_guard<std::mutex> lock(g_defaultPoolMutex);
  for (TextureHandle* h : g_DefaultPoolTextures) {
    DxTexture* dx = h->dx;
    if (!dx) continue;
    if (dx->surface) dx->surface->Release();
    if (dx->texture) dx->texture->Release();
    dx->surface = nullptr;
    dx->texture = nullptr;
  }
}

void RecreateDefaultPoolTextures() {
  std::lock_guard<std::mutex> lock(g_defaultPoolMutex);
  for (TextureHandle* h : g_DefaultPoolTextures) {
    DxTexture* dx = h->dx;
    // Handles that still hold a texture are skipped. Each one rebuilt becomes a default-pool
    // render target of its used size and old format. If creation fails, the handle stays empty for
    // a later call.
    if (!dx || dx->texture) continue;
    Texture* t = CreateD3DTexture(static_cast<uint32_t>(dx->usedWidth), static_cast<uint32_t>(dx->usedHeight),
                                  USAGE_RENDERTARGET, dx->desc.format, POOL_DEFAULT);
    if (!t) continue;
    AttachD3DTexture(dx, dx->usedWidth, dx->usedHeight, t);
    t->Release();
  }
}

size_t DefaultPoolTextureCount() {
  std::lock_guard<std::mutex> lock(g_defaultPoolMutex);
  return g_DefaultPoolTextures.size();
}

// Matches by texture pointer. It returns false with the outputs untouched for a texture that is
// not registered or has been released.
bool DefaultPoolUsedSize(const Texture* texture, int32_t* width, int32_t* height) {
  std::lock_guard<std::mutex> lock(g_defaultPoolMutex);
  for (TextureHandle* h : g_DefaultPoolTextures) {
    if (h->dx && h->dx->texture == texture) {
      *width = h->dx->usedWidth;
      *height = h->dx->usedHeight;
      return true;
    }
  }
  return false;
}
