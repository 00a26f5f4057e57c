// Glyph text into pictures: the font manager, the glyph writer, string drawing and measuring.
#include "Dxtools/Text/font_manage.h"

#include <algorithm>
#include <cstring>

#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/Text/text_texture.h"
#include "app/lib_debug.h"

namespace vt::text {

namespace {

// Lead-byte ranges of the two-byte encoding (0x81 to 0x9F and 0xE0 to 0xFE). A byte in either
// range starts a two-byte character.
bool IsLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFE); }

// Reads one character at p: its code and its length (1 or 2). A lead byte followed by the
// terminating zero is a character of its own, so no walk ever steps over the end.
uint32_t ReadChar(const uint8_t* p, int* length) {
  if (IsLeadByte(p[0]) && p[1] != 0) {
    *length = 2;
    // The code is the two bytes in big-endian order. For example, lead 0x82 followed by 0xA0 is
    // code 0x82A0.
    return (uint32_t(p[0]) << 8) | p[1];
  }
  *length = 1;
  return p[0];
}

}  // namespace

// p points at "<". Up to four components are read in the order r, g, b, a. Each one skips spaces,
// takes an optional sign and digits, then skips anything else up to the next "," or ">".
uint32_t ParseColourEscape(const uint8_t* p) {
  int values[4] = {0, 0, 0, 0};
  ++p;  // "<"
  for (int i = 0; i < 4; ++i) {
    while (*p == ' ') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int v = 0;
    while (*p >= '0' && *p <= '9') {
      // The cap stops a long run of digits from overflowing int. Any capped value clamps to 255
      // anyway.
      v = std::min(v * 10 + (*p - '0'), 1 << 24);
      ++p;
    }
    // Each component is one byte: a typo such as 2555 must not run into its neighbour.
    values[i] = std::clamp(negative ? -v : v, 0, 255);
    while (*p && *p != ',' && *p != '>') ++p;
    // A ">" or the end of text stops parsing, and the components not reached stay 0. So
    // "<255,0,0>" gives alpha 0 (fully transparent).
    if (*p != ',') break;
    ++p;
  }
  // Packs as 0xAARRGGBB. For example, "<255,128,0,255>" gives 0xFFFF8000.
  return uint32_t(values[3]) * 0x1000000u + uint32_t(values[0]) * 0x10000u + uint32_t(values[1]) * 0x100u +
         uint32_t(values[2]);
}

namespace {

// Past the next ">" (or at the end of the text when there is none).
const uint8_t* SkipPastClose(const uint8_t* p) {
  while (*p && *p != '>') ++p;
  // With no ">" the pointer stays on the terminating zero, so the caller's loop ends there.
  return *p ? p + 1 : p;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void FontManageDesc::SetDefaults() {
  *this = FontManageDesc{};
  SetFaceName("MS UI Gothic");
}

void FontManageDesc::SetFaceName(const char* name) {
  // The array is zeroed first and at most 31 bytes are copied, so the name always ends in a zero,
  // even when it is cut. A null name leaves it empty.
  std::memset(faceName, 0, sizeof(faceName));
  if (name) std::strncpy(faceName, name, sizeof(faceName) - 1);
}

GlyphWriter::GlyphWriter() {
  // Maps the 65 grey levels 0..64 onto the current alpha. With alpha 255, ramp[32] is 127 and
  // ramp[64] is 255.
  for (int i = 0; i <= 64; ++i) ramp[i] = static_cast<uint8_t>(i * alpha / 64);
}

// Doubles from 16 until n is reached, capped at 2^30. So 100 gives 128, and 16, 0 or a negative n
// give 16.
int TextureAllocSize(int n) {
  int size = 16;
  while (size < n && size < (1 << 30)) size <<= 1;
  return size;
}

CD3DXFontManage::CD3DXFontManage(const FontManageDesc& desc) { Setup(desc); }

CD3DXFontManage::~CD3DXFontManage() {
  DropTarget();
  ReleaseGdiFont(&writer_);
}

// Ends drawing first so a locked texture is unlocked before its pointer is dropped. The texture
// itself is not released here.
void CD3DXFontManage::DropTarget() {
  EndDraw();
  ownPixels_.clear();
  // Frees the memory of the manager's own picture, not only its contents.
  ownPixels_.shrink_to_fit();
  pixels_ = {};
  texture_ = nullptr;
  callerTarget_ = false;
  targetWidth_ = targetHeight_ = 0;
}

void CD3DXFontManage::Setup(const FontManageDesc& desc) {
  DropTarget();
  if (desc.textureWidth > 0 && desc.textureHeight > 0) {
    // A picture of our own, cleared to transparent black; kept until the next Setup or the end.
    int w = TextureAllocSize(desc.textureWidth), h = TextureAllocSize(desc.textureHeight);
    // Four bytes per pixel at the rounded sizes. For example, 100 x 20 becomes 128 x 32, which is
    // 16384 bytes.
    ownPixels_.assign(size_t(w) * h * 4, 0);
    pixels_ = {ownPixels_.data(), w * 4, w, h, PixelFormat::kA8R8G8B8};
    targetWidth_ = w;
    targetHeight_ = h;
  }
  MakeFont(desc);
}

void CD3DXFontManage::MakeFont(const FontManageDesc& desc) {
  ReleaseGdiFont(&writer_);
  glyph::FaceRequest req;
  req.face.assign(desc.faceName, strnlen(desc.faceName, sizeof(desc.faceName)));
  req.height = desc.height;
  req.weight = static_cast<int>(desc.weight);
  req.quality = desc.quality;
  // Only quality 4 gives grey-level glyphs; any other value draws one-bit glyphs.
  writer_.antialiased = desc.quality == 4;
  writer_.face = glyph::CurrentGlyphSource().OpenFace(req);
  if (writer_.face) {
    writer_.metrics = writer_.face->Metrics();
    writer_.fontHeight = writer_.metrics.height;
  } else {
    DebugPrint("text: no face for \"%s\" at height %d\n", req.face.c_str(), req.height);
    writer_.metrics = {};
    writer_.fontHeight = desc.height;
  }
}

void CD3DXFontManage::SetTargetTexture(TextureHandle* texture) {
  DropTarget();
  // A null texture, or one without dx, leaves no target, so BeginDraw does nothing.
  if (!texture || !texture->dx) return;
  texture_ = texture;
  callerTarget_ = true;
  targetWidth_ = static_cast<int>(texture->dx->desc.Width);
  targetHeight_ = static_cast<int>(texture->dx->desc.Height);
}

void CD3DXFontManage::SetTargetPixels(const PixelTarget& target) {
  DropTarget();
  // The caller's description is copied; the bits it points to are neither copied nor freed.
  pixels_ = target;
  callerTarget_ = true;
  targetWidth_ = target.width;
  targetHeight_ = target.height;
}

void CD3DXFontManage::BeginDraw() {
  // Calling BeginDraw again while locked changes nothing.
  if (locked_) return;
  if (texture_) {
    // A failed lock leaves locked_ false, so DrawString returns without drawing.
    if (!LockTargetTexture(texture_, &lock_)) return;
  } else if (pixels_.Valid()) {
    // A plain picture needs no lock; lock_ simply takes its description.
    lock_ = pixels_;
  } else {
    return;
  }
  locked_ = true;
}

void CD3DXFontManage::EndDraw() {
  if (locked_ && texture_) UnlockTargetTexture(texture_);
  locked_ = false;
  // Clearing lock_ means no stale pointer is drawn into after the unlock.
  lock_ = {};
}

void CD3DXFontManage::SetColour(uint32_t argb) {
  uint8_t a = static_cast<uint8_t>(argb >> 24);
  // The ramp is rebuilt only when alpha changes.
  if (a != writer_.alpha) {
    writer_.alpha = a;
    for (int i = 0; i <= 64; ++i) writer_.ramp[i] = static_cast<uint8_t>(i * a / 64);
  }
  writer_.red = static_cast<uint8_t>(argb >> 16);
  writer_.green = static_cast<uint8_t>(argb >> 8);
  writer_.blue = static_cast<uint8_t>(argb);
}

int CD3DXFontManage::DrawString(const DrawStringArgs& args) {
  if (!args.text) return 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(args.text);
  int x = args.x, y = args.y;
  // x is taken as the width of a box that starts at 0, and only the text up to its first "\n" is
  // measured. For example, text 60 wide with x = 200 starts at 70.
  if (args.flags & 1) x = (x - MeasureFontString(this, args.text, args.raw)) / 2;
  const int lineStart = x;
  // The colour is applied before the target check, so even a call that draws nothing leaves the
  // writer at args.colour.
  SetColour(args.colour);
  // Without a locked 32-bit target there is nothing to write into.
  if (!locked_ || !lock_.Valid() || lock_.format != PixelFormat::kA8R8G8B8) return 0;
  while (*p) {
    if (*p == '\\' && !args.raw) {
      // "\n" returns to the line's starting x and moves down by fontHeight.
      if (p[1] == 'n') {
        x = lineStart;
        y += writer_.fontHeight;
        p += 2;
        continue;
      }
      if (std::strncmp(reinterpret_cast<const char*>(p + 1), "@COLOR@", 7) == 0) {
        // Skips the backslash and the 7-character tag. The colour changes only if "<" follows, and
        // the text through ">" is skipped either way.
        p += 8;
        if (*p == '<') SetColour(ParseColourEscape(p));
        p = SkipPastClose(p);
        continue;
      }
      ++p;  // only the backslash; the next character is drawn normally
      // A backslash that ends the text stops drawing.
      if (!*p) break;
    }
    int len = 1;
    uint32_t code = ReadChar(p, &len);
    // x grows by each glyph's advance, including glyphs that are clipped partly or wholly off the
    // target.
    x += DrawFontGlyph(&writer_, code, lock_.bits, x, y, lock_.width, lock_.height, lock_.pitch);
    p += len;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------

int DrawFontGlyph(GlyphWriter* w, uint32_t code, uint8_t* bits, int x, int y, int targetWidth,
                  int targetHeight, int pitch) {
  if (!w || !w->face) return 0;
  glyph::GlyphBitmap& g = w->scratch;
  if (!w->face->Glyph(code, w->antialiased ? glyph::GlyphFormat::kGrey65 : glyph::GlyphFormat::kMono, &g))
    return 0;
  // The advance is scaled by scaleX and truncated toward zero.
  int advance = static_cast<int>(static_cast<float>(g.advance) * w->scaleX);
  // Glyphs with an empty box, such as blanks, still return their advance.
  if (!bits || g.boxWidth <= 0 || g.boxHeight <= 0 || g.bits.empty()) return advance;
  // A pitch shorter than targetWidth pixels would make rows overlap, so nothing is drawn.
  if (pitch < targetWidth * 4) return advance;

  // Source rows as the bitmap lays them out; a bitmap too small for its box draws nothing.
  size_t size = g.bits.size();
  // Rows are taken as padded to 4 bytes. Grey: size / boxHeight, for example 144 bytes over 12
  // rows gives 12. One-bit: boxWidth 10 gives (41 / 8) & ~3 = 4 bytes.
  size_t stride =
      w->antialiased ? (size / size_t(g.boxHeight)) & ~size_t(3) : size_t((g.boxWidth + 31) / 8) & ~size_t(3);
  size_t needRow = w->antialiased ? size_t(g.boxWidth) : size_t((g.boxWidth + 7) / 8);
  if (stride < needRow || stride * size_t(g.boxHeight) > size) return advance;

  const int left = x + g.originX;
  // For example, y 0, ascent 14 and originY 10 put the box top at row 4.
  const int top = y + w->metrics.ascent - g.originY;
  // Clipped on all four sides: glyphs with a negative origin, or centred text wider than its
  // box, start left of column 0.
  const int c0 = std::max(0, -left), c1 = std::min(g.boxWidth, targetWidth - left);
  // For example, left = -3 gives c0 = 3. A box 10 wide at left 95 on a 100-wide target gives c1 =
  // 5.
  const int r0 = std::max(0, -top), r1 = std::min(g.boxHeight, targetHeight - top);
  const uint32_t rgb = (uint32_t(w->red) << 16) | (uint32_t(w->green) << 8) | w->blue;
  const uint32_t solid = (uint32_t(w->alpha) << 24) | rgb;
  for (int r = r0; r < r1; ++r) {
    const uint8_t* src = g.bits.data() + size_t(r) * stride;
    uint8_t* dstRow = bits + ptrdiff_t(top + r) * pitch;
    for (int c = c0; c < c1; ++c) {
      uint32_t v;
      if (w->antialiased)
        v = (uint32_t(w->ramp[std::min<uint8_t>(src[c], 64)]) << 24) | rgb;
      else
        v = (src[c >> 3] & (0x80 >> (c & 7))) ? solid : rgb;
      // Every pixel in the clipped box is replaced, not blended. memcpy writes it byte by byte
      // with no alignment assumption.
      std::memcpy(dstRow + ptrdiff_t(left + c) * 4, &v, 4);
    }
  }
  return advance;
}

int MeasureFontString(CD3DXFontManage* manager, const char* text, int raw) {
  if (!manager || !text) return 0;
  GlyphWriter& w = manager->Writer();
  const auto fmt = w.antialiased ? glyph::GlyphFormat::kGrey65 : glyph::GlyphFormat::kMono;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  int width = 0;
  while (*p) {
    if (*p == '\\' && !raw) {
      // Only the first line is measured.
      if (p[1] == 'n') break;
      // Any "\@" escape is skipped through the next ">" and adds no width.
      if (p[1] == '@') {
        while (*p && *p != '>') ++p;
        if (!*p) break;
        ++p;
        continue;
      }
      if (!p[1]) break;  // a final backslash: the zero after it ends the text
      // Other escapes skip the backslash and the next byte here, adding no width.
      p += 2;
      continue;
    }
    int len = 1;
    uint32_t code = ReadChar(p, &len);
    // Sums the unscaled advances, ignoring scaleX.
    if (w.face && w.face->Glyph(code, fmt, &w.scratch)) width += w.scratch.advance;
    p += len;
  }
  return width;
}

void ReleaseGdiFont(GlyphWriter* writer) {
  // A null writer is ignored.
  if (writer) writer->face.reset();
}

// The face the one-off text pictures use: regular weight, grey levels, 32-bit.
static FontManageDesc TextFontDesc(int height, bool fullWidthFace) {
  FontManageDesc desc;
  // SetDefaults resets every field before the overrides below.
  desc.SetDefaults();
  desc.height = height;
  desc.weight = 400;
  desc.quality = 4;
  desc.textureFormat = kFontFormatA8R8G8B8;
  desc.SetFaceName(fullWidthFace ? kFullWidthFaceName : "MS UI Gothic");
  return desc;
}

bool RenderTextPixels(int height, const char* text, bool fullWidthFace, int raw, RenderedText* out) {
  CD3DXFontManageEx manager(TextFontDesc(height, fullWidthFace != 0));
  // Refuses a missing face or a height outside 1..4096, and leaves out untouched.
  if (!manager.Writer().face || height <= 0 || height > 4096) return false;
  int width = MeasureFontString(&manager, text ? text : "", raw);
  out->width = width;
  out->height = height;
  // For example, width 70 and height 20 give a 128 x 32 picture with a pitch of 512, while
  // out->width stays 70.
  int aw = TextureAllocSize(width), ah = TextureAllocSize(height);
  out->pixels.assign(size_t(aw) * ah * 4, 0);
  out->target = {out->pixels.data(), aw * 4, aw, ah, PixelFormat::kA8R8G8B8};
  manager.SetTargetPixels(out->target);
  manager.BeginDraw();
  DrawStringArgs args;
  args.text = text;
  args.colour = 0xFFFFFFFF;
  args.raw = raw;
  // Draws at (0, 0) in white.
  manager.DrawString(args);
  manager.EndDraw();
  return true;
}

TextureHandle* RenderTextTexture(int height, const char* text, int* outWidth, int fullWidthFace, int raw) {
  CD3DXFontManageEx manager(TextFontDesc(height, fullWidthFace != 0));
  // The texture is requested at the measured width, before any drawing.
  const int width = MeasureFontString(&manager, text ? text : "", raw);
  // CreateTexture takes the device lock and leaves it on every path.
  TextureHandle* texture = CreateTexture(width, height, vt::gfx::FMT_A8R8G8B8);
  if (!texture) return nullptr;
  // A texture without dx leaves no target, so nothing is drawn, yet the texture is still returned.
  manager.SetTargetTexture(texture);
  manager.BeginDraw();
  DrawStringArgs args;
  args.text = text;
  args.colour = 0xFFFFFFFF;
  args.raw = raw;
  manager.DrawString(args);
  manager.EndDraw();
  if (outWidth) *outWidth = width;
  return texture;
}

}  // namespace vt::text
