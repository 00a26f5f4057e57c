// A device texture (one level): the CPU image in the game's pixel format, plus a GL copy that the
// rendering thread uploads lazily when the image changed. Reference counted; any thread may create,
// lock and release one, and the GL name of a dead texture is queued to the rendering thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/gfx/gfx_types.h"

namespace vt::gfx {

// GL names whose owners died on some thread; the rendering thread deletes them. It also counts the
// device's live GL textures and the bytes of their storage (names made and not yet deleted).
struct GlDeletionQueue {
  std::mutex mutex;
  std::vector<uint32_t> textures;
  std::vector<uint32_t> programs;
  // Bytes of the queued textures' storage, taken off the live figure when they are deleted.
  int64_t queuedTextureBytes = 0;
  std::atomic<int64_t> liveTextures{0};
  std::atomic<int64_t> liveTextureBytes{0};
  void PushTexture(uint32_t name, int64_t bytes);
  void PushProgram(uint32_t name);
};

// Live textures of the process (both devices) and the bytes of their CPU images.
struct TextureCounts {
  int64_t textures = 0;
  int64_t pixelBytes = 0;
};
TextureCounts LiveTextureCounts();

// A texture's CPU image: zero bytes from calloc, so a big image costs no fill on creation (fresh
// pages come zeroed from the system and those a loader never writes, such as the padding of a
// picture in a power-of-two texture, are never touched). Reads like a vector of bytes and converts
// to one (a copy) where a caller keeps the pixels.
class PixelBuffer {
 public:
  PixelBuffer() = default;
  explicit PixelBuffer(size_t size);
  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  uint8_t& operator[](size_t i) { return data_.get()[i]; }
  const uint8_t& operator[](size_t i) const { return data_.get()[i]; }
  operator std::vector<uint8_t>() const { return std::vector<uint8_t>(begin(), end()); }
  friend bool operator==(const PixelBuffer& a, const std::vector<uint8_t>& b);

 private:
  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], Free> data_;
  size_t size_ = 0;
};

class Texture {
 public:
  Texture(uint32_t width, uint32_t height, Format format, Pool pool, uint32_t usage,
          std::shared_ptr<GlDeletionQueue> deletions);
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  uint32_t AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release();
  uint32_t RefCount() const { return refs_.load(std::memory_order_acquire); }

  SurfaceDesc GetDesc() const;
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  Format GetFormat() const { return format_; }
  Pool GetPool() const { return pool_; }
  uint32_t Usage() const { return usage_; }
  bool IsRenderTarget() const { return (usage_ & USAGE_RENDERTARGET) != 0; }
  bool IsBackBuffer() const { return backBuffer_; }
  void MarkBackBuffer() { backBuffer_ = true; }
  // A serial number, unique for the process: tests and the recorder tell textures apart by it.
  uint64_t Serial() const { return serial_; }

  // Locks the level (whole when rect is null). Render targets cannot be locked.
  int32_t LockRect(LockedRect* out, const Rect* rect);
  int32_t UnlockRect();
  bool IsLocked() const { return locked_.load(std::memory_order_acquire); }

  // The owner's word that the image is complete and that nothing reads or writes it on the CPU
  // any more (a loaded picture, a sprite written once): the GL device then frees the CPU image
  // after its upload, so the pixels are not held twice. The recording device keeps it. A lock
  // after the release starts from a cleared (transparent black) image of the full size.
  void ReleasePixelsAfterUpload() { releaseAfterUpload_.store(true, std::memory_order_release); }
  bool ReleasesPixelsAfterUpload() const { return releaseAfterUpload_.load(std::memory_order_acquire); }
  // True once the CPU image has been freed (Pixels() is then empty).
  bool PixelsReleased() const { return pixels_.empty() && pixelBytes_ != 0; }
  // Rendering thread, between BeginUpload and EndUpload, after the image went to the GL copy:
  // frees the CPU image when the owner allowed it.
  void ReleasePixelsIfAllowed();

  // Direct access to the CPU image (rendering-thread helpers, copies, the recorder's clears).
  // Empty once released.
  PixelBuffer& Pixels() { return pixels_; }
  const PixelBuffer& Pixels() const { return pixels_; }
  int Pitch() const { return pitch_; }
  void MarkDirty() { dirty_.store(true, std::memory_order_release); }
  // The rendering thread reads the image between these two; false (nothing to do) while the
  // owner has it locked. A lock taken meanwhile waits for the read to end.
  bool BeginUpload();
  void EndUpload() { uploading_.store(false); }
  bool TakeDirty() { return dirty_.exchange(false, std::memory_order_acq_rel); }
  GlDeletionQueue* Deletions() const { return deletions_.get(); }

  // GL side, rendering thread only.
  uint32_t glName = 0;
  uint32_t glFormatInternal = 0;
  // Bytes of the GL storage allocated for glName (0 until it has storage).
  int64_t glBytes = 0;
  // Render target contents live on the GPU: the CPU image is stale when this is set.
  bool gpuNewer = false;
  // Every texel of the GL copy has full alpha (set at each upload; targets by their format).
  bool glOpaque = false;
  // Render targets: after a whole-target clear every pixel outside glWritten (x0, y0, x1, y1,
  // pixels, end exclusive; empty when x0 >= x1) still has glClearColour, so the next clear to the
  // same colour needs to clear only that rectangle. False until the first whole clear.
  bool glClearKnown = false;
  uint32_t glClearColour = 0;
  int32_t glWritten[4] = {0, 0, 0, 0};

 private:
  ~Texture();
  std::atomic<uint32_t> refs_{1};
  uint32_t width_, height_;
  Format format_;
  Pool pool_;
  uint32_t usage_;
  bool backBuffer_ = false;
  uint64_t serial_;
  int pitch_;
  size_t pixelBytes_;  // the CPU image's size, also while it is released
  PixelBuffer pixels_;
  std::atomic<bool> releaseAfterUpload_{false};
  std::atomic<bool> locked_{false};
  std::atomic<bool> dirty_{true};
  std::atomic<bool> uploading_{false};
  std::shared_ptr<GlDeletionQueue> deletions_;
};

// A counted reference (AddRef on copy, Release on drop).
class TextureRef {
 public:
  TextureRef() = default;
  // Adopts a reference that the caller already holds.
  static TextureRef Adopt(Texture* t) {
    TextureRef r;
    r.p_ = t;
    return r;
  }
  explicit TextureRef(Texture* t) : p_(t) {
    if (p_) p_->AddRef();
  }
  TextureRef(const TextureRef& o) : TextureRef(o.p_) {}
  TextureRef(TextureRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  TextureRef& operator=(TextureRef o) {
    std::swap(p_, o.p_);
    return *this;
  }
  ~TextureRef() {
    if (p_) p_->Release();
  }
  Texture* get() const { return p_; }
  Texture* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  Texture* Detach() { return std::exchange(p_, nullptr); }

 private:
  Texture* p_ = nullptr;
};

// Pixel conversion helpers shared by the device, the image readers and the copies.
// Reads pixel (x, y) of an image in a format as 8-bit B, G, R, A (alpha 255 for X formats).
void ReadPixelBgra(Format format, const uint8_t* image, int pitch, int x, int y, uint8_t out[4]);
// Writes a B, G, R, A pixel into an uncompressed image.
void WritePixelBgra(Format format, uint8_t* image, int pitch, int x, int y, const uint8_t bgra[4]);
// Decodes a whole image (any supported format, block formats included) to B, G, R, A rows of
// width * 4 bytes.
std::vector<uint8_t> DecodeToBgra(Format format, const uint8_t* image, int pitch, int width, int height);
// Copies a rectangle between two images with format conversion (block formats as sources only).
void ConvertRect(Format srcFormat, const uint8_t* src, int srcPitch, int sx, int sy, Format dstFormat,
                 uint8_t* dst, int dstPitch, int dx, int dy, int width, int height);

}  // namespace vt::gfx
