// Device textures: CPU image, locking, reference counting, pixel format conversions.
#include "platform/gfx/texture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace vt::gfx {

namespace {
std::atomic<uint64_t> g_nextSerial{1};
std::atomic<int64_t> g_liveTextures{0};
std::atomic<int64_t> g_livePixelBytes{0};

// Scales an n-bit channel to 0..255, rounding to nearest: with 5 bits (max 31), 16 gives (4080 +
// 15) / 31 = 132, 31 gives 255 and 0 stays 0.
uint8_t Expand(uint32_t value, int bits) {
  uint32_t max = (1u << bits) - 1;
  return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

// A 565 colour holds red in the top 5 bits, green in the middle 6 and blue in the low 5. The
// output is in B, G, R, A order, so red goes to index 2, and 0xF800 becomes pure red with full
// alpha.
void Rgb565ToBgra(uint16_t c, uint8_t out[4]) {
  out[2] = Expand((c >> 11) & 31, 5);
  out[1] = Expand((c >> 5) & 63, 6);
  out[0] = Expand(c & 31, 5);
  out[3] = 255;
}

// Decodes one 4 x 4 block of a DXT format into 16 B, G, R, A pixels.
void DecodeBlock(Format format, const uint8_t* block, uint8_t out[16][4]) {
  // DXT2 to DXT5 blocks are 16 bytes, with 8 bytes of alpha first and the colour half after them;
  // a DXT1 block is only the 8 colour bytes.
  const uint8_t* colour = block;
  if (format != FMT_DXT1) colour = block + 8;
  uint16_t c0 = static_cast<uint16_t>(colour[0] | (colour[1] << 8));
  uint16_t c1 = static_cast<uint16_t>(colour[2] | (colour[3] << 8));
  uint8_t palette[4][4];
  Rgb565ToBgra(c0, palette[0]);
  Rgb565ToBgra(c1, palette[1]);
  // A DXT1 block with c0 <= c1 uses three colours plus transparent black. Every other format
  // always interpolates four colours.
  bool fourColour = format != FMT_DXT1 || c0 > c1;
  for (int ch = 0; ch < 3; ++ch) {
    if (fourColour) {
      // The two extra entries sit a third and two thirds of the way between the endpoints. With
      // channel values 255 and 0 they come out as 170 and 85.
      palette[2][ch] = static_cast<uint8_t>((2 * palette[0][ch] + palette[1][ch]) / 3);
      palette[3][ch] = static_cast<uint8_t>((palette[0][ch] + 2 * palette[1][ch]) / 3);
    } else {
      palette[2][ch] = static_cast<uint8_t>((palette[0][ch] + palette[1][ch]) / 2);
      palette[3][ch] = 0;
    }
  }
  palette[2][3] = 255;
  palette[3][3] = fourColour ? 255 : 0;
  // These are sixteen 2-bit palette indices, with pixel i (row-major, i = y * 4 + x) in bits 2i
  // and 2i + 1.
  uint32_t bits = static_cast<uint32_t>(colour[4]) | (static_cast<uint32_t>(colour[5]) << 8) |
                  (static_cast<uint32_t>(colour[6]) << 16) | (static_cast<uint32_t>(colour[7]) << 24);
  for (int i = 0; i < 16; ++i) std::memcpy(out[i], palette[(bits >> (2 * i)) & 3], 4);
  if (format == FMT_DXT2 || format == FMT_DXT3) {
    for (int i = 0; i < 16; ++i) {
      // Explicit alpha packs two pixels per byte, low nibble first. Multiplying by 17 maps 0..15
      // onto 0..255, so 15 becomes 255.
      uint8_t nibble = static_cast<uint8_t>((block[i / 2] >> ((i & 1) * 4)) & 15);
      out[i][3] = static_cast<uint8_t>(nibble * 17);
    }
  } else if (format == FMT_DXT4 || format == FMT_DXT5) {
    uint8_t a[8];
    a[0] = block[0];
    a[1] = block[1];
    // With a0 > a1 there are six interpolated steps; otherwise there are four, plus fixed 0 and
    // 255. For example a0 = 255 and a1 = 0 give a[2] = 6 * 255 / 7 = 218.
    if (a[0] > a[1]) {
      for (int i = 1; i < 7; ++i) a[i + 1] = static_cast<uint8_t>(((7 - i) * a[0] + i * a[1]) / 7);
    } else {
      for (int i = 1; i < 5; ++i) a[i + 1] = static_cast<uint8_t>(((5 - i) * a[0] + i * a[1]) / 5);
      a[6] = 0;
      a[7] = 255;
    }
    uint64_t abits = 0;
    // Bytes 2 to 7 hold 48 bits, one 3-bit alpha index per pixel.
    for (int i = 0; i < 6; ++i) abits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i][3] = a[(abits >> (3 * i)) & 7];
  }
}
}  // namespace

bool IsBlockCompressed(Format f) {
  return f == FMT_DXT1 || f == FMT_DXT2 || f == FMT_DXT3 || f == FMT_DXT4 || f == FMT_DXT5;
}

// Block formats and unknown formats give 0; IsTextureFormatSupported relies on that to accept only
// the listed formats and the DXT ones.
int BytesPerPixel(Format f) {
  switch (f) {
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
    case FMT_A8B8G8R8:
    case FMT_X8B8G8R8:
      return 4;
    case FMT_R8G8B8:
      return 3;
    case FMT_R5G6B5:
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5:
    case FMT_A4R4G4B4:
    case FMT_X4R4G4B4:
    case FMT_A8L8:
      return 2;
    case FMT_A8:
    case FMT_L8:
      return 1;
    case FMT_A32B32G32R32F:
      return 16;
    default:
      return 0;
  }
}

bool IsTextureFormatSupported(Format f) { return BytesPerPixel(f) != 0 || IsBlockCompressed(f); }

int RowPitch(Format f, int width) {
  // For block formats a row is a row of 4 x 4 blocks. A DXT5 image 10 wide needs 3 blocks of 16
  // bytes, so its pitch is 48.
  if (IsBlockCompressed(f)) return ((width + 3) / 4) * (f == FMT_DXT1 ? 8 : 16);
  return width * BytesPerPixel(f);
}

// Block formats count rows of blocks, so a height of 10 gives 3.
int RowCount(Format f, int height) { return IsBlockCompressed(f) ? (height + 3) / 4 : height; }

// Destructors on any thread call this, hence the mutex. The queued bytes are kept so the live
// figure can be reduced when the rendering thread deletes the names.
void GlDeletionQueue::PushTexture(uint32_t name, int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex);
  textures.push_back(name);
  queuedTextureBytes += bytes;
}

// The two loads are separate relaxed reads, so the pair can be briefly out of step while other
// threads create or free textures.
TextureCounts LiveTextureCounts() {
  return {g_liveTextures.load(std::memory_order_relaxed), g_livePixelBytes.load(std::memory_order_relaxed)};
}

void GlDeletionQueue::PushProgram(uint32_t name) {
  std::lock_guard<std::mutex> lock(mutex);
  programs.push_back(name);
}

// calloc returns zeroed memory. A null result is an error only when bytes were asked for, since a
// zero size may legitimately give null.
PixelBuffer::PixelBuffer(size_t size) : data_(static_cast<uint8_t*>(std::calloc(size, 1))), size_(size) {
  if (!data_ && size != 0) throw std::bad_alloc();
}

// Frees with std::free to match the calloc in the constructor.
void PixelBuffer::Free::operator()(uint8_t* p) const { std::free(p); }

bool operator==(const PixelBuffer& a, const std::vector<uint8_t>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The initialisers depend on member declaration order: pitch_ comes before pixelBytes_, which
// comes before pixels_. For a 10 x 10 DXT1 image that gives a pitch of 24 and 3 block rows, so 72
// bytes. An unsupported format yields a pitch of 0 and an empty image.
Texture::Texture(uint32_t width, uint32_t height, Format format, Pool pool, uint32_t usage,
                 std::shared_ptr<GlDeletionQueue> deletions)
    : width_(width),
      height_(height),
      format_(format),
      pool_(pool),
      usage_(usage),
      serial_(g_nextSerial.fetch_add(1)),
      pitch_(RowPitch(format, static_cast<int>(width))),
      pixelBytes_(static_cast<size_t>(pitch_) *
                  static_cast<size_t>(RowCount(format, static_cast<int>(height)))),
      pixels_(pixelBytes_),
      deletions_(std::move(deletions)) {
  g_liveTextures.fetch_add(1, std::memory_order_relaxed);
  // Adds the image's actual size, which the destructor and ReleasePixelsIfAllowed subtract again,
  // so the figure counts only images still held.
  g_livePixelBytes.fetch_add(static_cast<int64_t>(pixels_.size()), std::memory_order_relaxed);
}

Texture::~Texture() {
  g_liveTextures.fetch_sub(1, std::memory_order_relaxed);
  g_livePixelBytes.fetch_sub(static_cast<int64_t>(pixels_.size()), std::memory_order_relaxed);
  // Only a texture that got a GL name hands it, with its storage size, to the rendering thread's
  // queue.
  if (glName != 0 && deletions_) deletions_->PushTexture(glName, glBytes);
}

void Texture::ReleasePixelsIfAllowed() {
  // Does nothing when the image is already gone or the owner has not allowed the release, so
  // repeated calls subtract the bytes only once.
  if (pixels_.empty() || !releaseAfterUpload_.load(std::memory_order_acquire)) return;
  g_livePixelBytes.fetch_sub(static_cast<int64_t>(pixels_.size()), std::memory_order_relaxed);
  pixels_ = PixelBuffer();
}

uint32_t Texture::Release() {
  // acq_rel makes every holder's earlier writes visible to the thread that deletes. The return
  // value is the count left after this release.
  uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

SurfaceDesc Texture::GetDesc() const {
  SurfaceDesc d;
  d.format = format_;
  d.Usage = usage_;
  d.pool = pool_;
  d.Width = width_;
  d.Height = height_;
  return d;
}

int32_t Texture::LockRect(LockedRect* out, const Rect* rect) {
  if (!out) return kErrInvalidCall;
  if (pool_ == POOL_DEFAULT) return kErrInvalidCall;  // render targets are not lockable
  // The exchange makes a lock exclusive: a second lock fails instead of nesting, and leaves the
  // first lock in place.
  if (locked_.exchange(true)) return kErrInvalidCall;
  // The rendering thread may be reading the image for an upload: wait for it to finish.
  while (uploading_.load()) std::this_thread::yield();
  if (PixelsReleased()) {
    // Written again after its release: the writer starts from a cleared image.
    pixels_ = PixelBuffer(pixelBytes_);
    g_livePixelBytes.fetch_add(static_cast<int64_t>(pixelBytes_), std::memory_order_relaxed);
  }
  size_t offset = 0;
  if (rect) {
    // Rejects rectangles that leave the image or are inverted. The lock flag is dropped first so
    // the texture can still be locked later.
    if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<int32_t>(width_) ||
        rect->bottom > static_cast<int32_t>(height_) || rect->left > rect->right ||
        rect->top > rect->bottom) {
      locked_.store(false, std::memory_order_release);
      return kErrInvalidCall;
    }
    if (IsBlockCompressed(format_)) {
      // Block images are addressed in whole blocks. For DXT1 with top = 4 and left = 8 the offset
      // is one block row (pitch) plus 2 blocks of 8 bytes, so pitch + 16.
      offset =
          static_cast<size_t>(rect->top / 4) * pitch_ + static_cast<size_t>(RowPitch(format_, rect->left));
    } else {
      offset =
          static_cast<size_t>(rect->top) * pitch_ + static_cast<size_t>(rect->left) * BytesPerPixel(format_);
    }
  }
  // The pitch is the full image's pitch, so the caller steps rows of the whole image even when a
  // sub-rectangle is locked.
  out->Pitch = pitch_;
  out->pBits = pixels_.data() + offset;
  return kOk;
}

bool Texture::BeginUpload() {
  // Sets uploading_ before checking locked_, the mirror of the order in LockRect. Backing out when
  // the texture is locked lets a waiting LockRect continue.
  uploading_.store(true);
  if (locked_.load()) {
    uploading_.store(false);
    return false;
  }
  return true;
}

int32_t Texture::UnlockRect() {
  if (!locked_.exchange(false, std::memory_order_acq_rel)) return kErrInvalidCall;
  // Every successful unlock marks the image dirty, even if nothing was written, so the next upload
  // picks it up.
  MarkDirty();
  return kOk;
}

void ReadPixelBgra(Format format, const uint8_t* image, int pitch, int x, int y, uint8_t out[4]) {
  const uint8_t* row = image + static_cast<ptrdiff_t>(y) * pitch;
  switch (format) {
    // In memory A8R8G8B8 is already B, G, R, A, so the bytes copy straight across.
    case FMT_A8R8G8B8:
      std::memcpy(out, row + x * 4, 4);
      return;
    case FMT_X8R8G8B8:
      std::memcpy(out, row + x * 4, 3);
      out[3] = 255;
      return;
    case FMT_A8B8G8R8:
    // These formats store R, G, B, A in memory, so red and blue are swapped on the way out.
    case FMT_X8B8G8R8: {
      const uint8_t* p = row + x * 4;
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      out[3] = format == FMT_A8B8G8R8 ? p[3] : 255;
      return;
    }
    case FMT_R8G8B8:
      std::memcpy(out, row + x * 3, 3);
      out[3] = 255;
      return;
    case FMT_R5G6B5: {
      // The 16-bit value is assembled from two bytes as little-endian, whatever the host byte
      // order is.
      uint16_t c = static_cast<uint16_t>(row[x * 2] | (row[x * 2 + 1] << 8));
      Rgb565ToBgra(c, out);
      return;
    }
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5: {
      uint16_t c = static_cast<uint16_t>(row[x * 2] | (row[x * 2 + 1] << 8));
      out[2] = Expand((c >> 10) & 31, 5);
      out[1] = Expand((c >> 5) & 31, 5);
      out[0] = Expand(c & 31, 5);
      // Only A1R5G5B5 takes alpha from the top bit; X1R5G5B5 always reads as opaque.
      out[3] = format == FMT_A1R5G5B5 ? ((c & 0x8000) ? 255 : 0) : 255;
      return;
    }
    case FMT_A4R4G4B4:
    case FMT_X4R4G4B4: {
      uint16_t c = static_cast<uint16_t>(row[x * 2] | (row[x * 2 + 1] << 8));
      // Each nibble is multiplied by 17, so 0xA becomes 170.
      out[3] = format == FMT_A4R4G4B4 ? static_cast<uint8_t>(((c >> 12) & 15) * 17) : 255;
      out[2] = static_cast<uint8_t>(((c >> 8) & 15) * 17);
      out[1] = static_cast<uint8_t>(((c >> 4) & 15) * 17);
      out[0] = static_cast<uint8_t>((c & 15) * 17);
      return;
    }
    case FMT_A8:
      // An alpha-only pixel reads as black carrying that alpha.
      out[0] = out[1] = out[2] = 0;
      out[3] = row[x];
      return;
    case FMT_L8:
      out[0] = out[1] = out[2] = row[x];
      out[3] = 255;
      return;
    case FMT_A8L8:
      out[0] = out[1] = out[2] = row[x * 2];
      out[3] = row[x * 2 + 1];
      return;
    case FMT_A32B32G32R32F: {
      float f[4];
      std::memcpy(f, row + x * 16, 16);
      for (int i = 0; i < 4; ++i) {
        // The float is clamped to [0, 1] and rounded, so 0.5 becomes 127.5 + 0.5, which truncates
        // to 128. Floats are stored in R, G, B, A order, so index i goes to out[2 - i] and alpha
        // stays at 3.
        float v = std::clamp(f[i], 0.0f, 1.0f) * 255.0f + 0.5f;
        uint8_t b = static_cast<uint8_t>(v);
        if (i == 3)
          out[3] = b;
        else
          out[2 - i] = b;
      }
      return;
    }
    default:
      // A single pixel costs a decode of its whole block. DecodeToBgra instead decodes each block
      // only once.
      if (IsBlockCompressed(format)) {
        int blockBytes = format == FMT_DXT1 ? 8 : 16;
        const uint8_t* block = image + static_cast<ptrdiff_t>(y / 4) * pitch + (x / 4) * blockBytes;
        uint8_t px[16][4];
        DecodeBlock(format, block, px);
        std::memcpy(out, px[(y % 4) * 4 + (x % 4)], 4);
        return;
      }
      // Unknown formats read as transparent black.
      out[0] = out[1] = out[2] = out[3] = 0;
  }
}

void WritePixelBgra(Format format, uint8_t* image, int pitch, int x, int y, const uint8_t c[4]) {
  uint8_t* row = image + static_cast<ptrdiff_t>(y) * pitch;
  auto put16 = [&](uint16_t v) {
    row[x * 2] = static_cast<uint8_t>(v & 0xFF);
    row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
  };
  switch (format) {
    case FMT_A8R8G8B8:
      std::memcpy(row + x * 4, c, 4);
      return;
    case FMT_X8R8G8B8:
      std::memcpy(row + x * 4, c, 3);
      row[x * 4 + 3] = 255;
      return;
    case FMT_A8B8G8R8:
    case FMT_X8B8G8R8:
      row[x * 4] = c[2];
      row[x * 4 + 1] = c[1];
      row[x * 4 + 2] = c[0];
      row[x * 4 + 3] = format == FMT_A8B8G8R8 ? c[3] : 255;
      return;
    case FMT_R8G8B8:
      std::memcpy(row + x * 3, c, 3);
      return;
    case FMT_R5G6B5:
      // Writing truncates to the top bits of each channel; unlike reading, there is no rounding.
      put16(static_cast<uint16_t>(((c[2] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[0] >> 3)));
      return;
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5:
      // X1R5G5B5 always stores the top bit set, and A1R5G5B5 sets it only when alpha is at least
      // 128.
      put16(static_cast<uint16_t>((format == FMT_X1R5G5B5 || c[3] >= 128 ? 0x8000 : 0) | ((c[2] >> 3) << 10) |
                                  ((c[1] >> 3) << 5) | (c[0] >> 3)));
      return;
    case FMT_A4R4G4B4:
    case FMT_X4R4G4B4:
      // The X4 format writes an alpha nibble of 15.
      put16(static_cast<uint16_t>(((format == FMT_X4R4G4B4 ? 15 : c[3] >> 4) << 12) | ((c[2] >> 4) << 8) |
                                  ((c[1] >> 4) << 4) | (c[0] >> 4)));
      return;
    case FMT_A8:
      row[x] = c[3];
      return;
    case FMT_L8:
      // The weights for B, G and R sum to 256, so after the shift white (255, 255, 255) stays 255.
      row[x] = static_cast<uint8_t>((c[0] * 29 + c[1] * 150 + c[2] * 77) >> 8);
      return;
    case FMT_A8L8:
      row[x * 2] = static_cast<uint8_t>((c[0] * 29 + c[1] * 150 + c[2] * 77) >> 8);
      row[x * 2 + 1] = c[3];
      return;
    case FMT_A32B32G32R32F: {
      // Float pixels are stored as R, G, B, A, the reverse of the incoming colour order.
      float f[4] = {c[2] / 255.0f, c[1] / 255.0f, c[0] / 255.0f, c[3] / 255.0f};
      std::memcpy(row + x * 16, f, 16);
      return;
    }
    default:
      // Block formats and unknown formats are left unchanged.
      return;  // block formats are never written pixel by pixel
  }
}

std::vector<uint8_t> DecodeToBgra(Format format, const uint8_t* image, int pitch, int width, int height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  // An image with zero width or height returns before anything is read.
  if (width <= 0 || height <= 0) return out;
  // This format already matches the output layout, so it is copied row by row, which also drops
  // any padding in the source pitch.
  if (format == FMT_A8R8G8B8) {
    for (int y = 0; y < height; ++y)
      std::memcpy(out.data() + static_cast<size_t>(y) * width * 4, image + static_cast<ptrdiff_t>(y) * pitch,
                  static_cast<size_t>(width) * 4);
    return out;
  }
  if (IsBlockCompressed(format)) {
    int blockBytes = format == FMT_DXT1 ? 8 : 16;
    uint8_t px[16][4];
    // Edge blocks cover pixels beyond the image. With width 6 there are two block columns, and x =
    // 6 and 7 are dropped.
    for (int by = 0; by < (height + 3) / 4; ++by) {
      for (int bx = 0; bx < (width + 3) / 4; ++bx) {
        DecodeBlock(format, image + static_cast<ptrdiff_t>(by) * pitch + bx * blockBytes, px);
        for (int i = 0; i < 16; ++i) {
          int x = bx * 4 + (i % 4), y = by * 4 + (i / 4);
          if (x < width && y < height)
            std::memcpy(out.data() + (static_cast<size_t>(y) * width + x) * 4, px[i], 4);
        }
      }
    }
    return out;
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ReadPixelBgra(format, image, pitch, x, y, out.data() + (static_cast<size_t>(y) * width + x) * 4);
  return out;
}

void ConvertRect(Format srcFormat, const uint8_t* src, int srcPitch, int sx, int sy, Format dstFormat,
                 uint8_t* dst, int dstPitch, int dx, int dy, int width, int height) {
  // When both images share an uncompressed format, whole rows are copied. Anything else goes pixel
  // by pixel through B, G, R, A. No bounds are checked, so the caller must make the rectangle fit
  // both images.
  if (srcFormat == dstFormat && !IsBlockCompressed(srcFormat)) {
    int bpp = BytesPerPixel(srcFormat);
    for (int y = 0; y < height; ++y)
      std::memcpy(dst + static_cast<ptrdiff_t>(dy + y) * dstPitch + dx * bpp,
                  src + static_cast<ptrdiff_t>(sy + y) * srcPitch + sx * bpp,
                  static_cast<size_t>(width) * bpp);
    return;
  }
  uint8_t px[4];
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      ReadPixelBgra(srcFormat, src, srcPitch, sx + x, sy + y, px);
      WritePixelBgra(dstFormat, dst, dstPitch, dx + x, dy + y, px);
    }
  }
}

}  // namespace vt::gfx
