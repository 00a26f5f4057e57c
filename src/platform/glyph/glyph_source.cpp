// Glyph source over FreeType and fontconfig, the Shift-JIS to Unicode conversion (iconv
// "CP932") and the process-wide source selection.
#include "platform/glyph/glyph_source.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "app/lib_debug.h"

namespace vt::glyph {

// ---------------------------------------------------------------------------------------------
// Shift-JIS to Unicode

namespace {

struct Cp932Converter {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  Cp932Converter() { cd = iconv_open("UTF-32LE", "CP932"); }
  ~Cp932Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

}  // namespace

uint32_t ShiftJisToUnicode(uint32_t code) {
  if (code == 0 || code > 0xFFFF) return 0;
  if (code < 0x80) return code;  // CP932 keeps ASCII as it is (the backslash included)
  // thread_local gives each thread its own descriptor, because an iconv descriptor carries
  // conversion state and is reused here on every call. It is opened on the first code from 0x80 up
  // that the thread converts.
  thread_local Cp932Converter conv;
  if (conv.cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[2];
  size_t inLeft = 0;
  // Codes below 0x100 are sent as one byte. Larger codes are split into the lead byte (high half)
  // and the trail byte (low half), so 0x82A0 goes in as the bytes 0x82, 0xA0 with inLeft 2.
  if (code < 0x100) {
    in[0] = static_cast<char>(code);
    inLeft = 1;
  } else {
    in[0] = static_cast<char>(code >> 8);
    in[1] = static_cast<char>(code & 0xFF);
    inLeft = 2;
  }
  // Eight bytes leave room for two UTF-32 units. A result shorter than one whole unit (four bytes)
  // counts as no mapping.
  unsigned char out[8] = {};
  char* inPtr = in;
  char* outPtr = reinterpret_cast<char*>(out);
  size_t outLeft = sizeof(out);
  iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
  size_t r = iconv(conv.cd, &inPtr, &inLeft, &outPtr, &outLeft);
  if (r == static_cast<size_t>(-1) || inLeft != 0 || sizeof(out) - outLeft < 4) return 0;
  // The first UTF-32LE unit is assembled low byte first; a second unit in out is not read.
  return static_cast<uint32_t>(out[0]) | (static_cast<uint32_t>(out[1]) << 8) |
         (static_cast<uint32_t>(out[2]) << 16) | (static_cast<uint32_t>(out[3]) << 24);
}

// ---------------------------------------------------------------------------------------------
// Face names

namespace {

// The faces the game asks for and the installed families that stand in for them, best first.
// Names are matched in UTF-8 and in the game's own Shift-JIS bytes.
struct FaceMapping {
  const char* name;
  // The scan stops at the first nullptr, and every row ends with at least one, so it never runs
  // past the four slots.
  const char* families[4];
};
const FaceMapping kFaceMap[] = {
    {"MS UI Gothic", {"IPAPGothic", "IPAGothic", "Noto Sans CJK JP", nullptr}},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",  // ＭＳ ゴシック
     {"IPAGothic", "IPAPGothic", "Noto Sans Mono CJK JP", nullptr}},
    {"\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E",  // the same name in Shift-JIS
     {"IPAGothic", "IPAPGothic", "Noto Sans Mono CJK JP", nullptr}},
    {"monospace", {"DejaVu Sans Mono", "IPAGothic", nullptr, nullptr}},
};

bool SameFamily(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// fontconfig match for one family; "" unless the matched font really is that family.
std::string MatchFamily(const char* family, bool exact) {
  FcPattern* pat = FcPatternCreate();
  if (!pat) return {};
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  // Without exact, the pattern also asks for Japanese coverage, so fontconfig's pick leans toward
  // faces that cover ja.
  if (!exact) FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  // fontconfig returns its nearest font even for a family that is not installed, which is why the
  // family is checked below.
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  std::string file;
  if (match) {
    FcChar8* path = nullptr;
    FcChar8* got = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
        FcPatternGetString(match, FC_FAMILY, 0, &got) == FcResultMatch) {
      // With exact, each family name the match lists (index 0, 1, ...) is compared
      // case-insensitively with the one requested. A non-exact match is taken as it is.
      bool ok = !exact;
      for (int i = 0; exact && !ok && FcPatternGetString(match, FC_FAMILY, i, &got) == FcResultMatch; ++i)
        ok = SameFamily(reinterpret_cast<const char*>(got), family);
      // path points into match's storage, so it is copied into a std::string before match is
      // destroyed.
      if (ok) file = reinterpret_cast<const char*>(path);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return file;
}

// Guards g_resolved and serialises every fontconfig call made through ResolveFaceFile.
std::mutex g_resolveMutex;
std::map<std::string, std::string, std::less<>> g_resolved;

}  // namespace

std::string ResolveFaceFile(std::string_view face) {
  std::lock_guard lock(g_resolveMutex);
  if (auto it = g_resolved.find(face); it != g_resolved.end()) return it->second;
  // fontconfig is set up once, on the first lookup that misses the cache. If FcInit fails, later
  // uncached lookups return "" before anything is cached.
  static const bool fcReady = [] {
    if (!FcInit()) return false;
    // fontconfig keeps its configuration until told to let go; release it at exit.
    std::atexit(FcFini);
    return true;
  }();
  if (!fcReady) return {};
  std::string file;
  // Only the first row whose name equals face is used. Its families are tried in order and the
  // first one really installed wins; "monospace", for example, tries DejaVu Sans Mono and then
  // IPAGothic.
  for (const FaceMapping& m : kFaceMap) {
    if (face != m.name) continue;
    for (const char* fam : m.families) {
      if (!fam) break;
      file = MatchFamily(fam, true);
      if (!file.empty()) break;
    }
    break;
  }
  // A face the table does not know: the installed family of that name, else any Japanese face.
  if (file.empty() && !face.empty()) file = MatchFamily(std::string(face).c_str(), true);
  // Fallbacks, in order: IPAGothic exactly, then whatever fontconfig picks for sans-serif with
  // Japanese coverage. Only the last step accepts a family other than the one asked for.
  if (file.empty()) file = MatchFamily("IPAGothic", true);
  if (file.empty()) file = MatchFamily("sans-serif", false);
  if (file.empty())
    DebugPrint("glyph: no installed face stands in for \"%.*s\"\n", int(face.size()), face.data());
  // The answer is cached even when it is empty.
  g_resolved.emplace(std::string(face), file);
  return file;
}

// ---------------------------------------------------------------------------------------------
// FreeType source

namespace {

// One FreeType library is shared through shared_ptr by the source and each face it opened, so it
// is freed only after the last of them is gone. lib is null when initialisation failed.
struct FtLibrary {
  FT_Library lib = nullptr;
  std::mutex mutex;  // FT_New_Face / FT_Done_Face on one library must not overlap
  FtLibrary() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~FtLibrary() {
    if (lib) FT_Done_FreeType(lib);
  }
};

class FtFace : public GlyphFace {
 public:
  // bold_ is set from weight 600 up, so weight 700 draws emboldened outlines.
  FtFace(std::shared_ptr<FtLibrary> lib, FT_Face face, const FaceRequest& req)
      : lib_(std::move(lib)), face_(face), bold_(req.weight >= 600) {
    // Heights beyond any screen are cut down rather than rasterised at absurd sizes.
    int height = std::clamp(req.height, 1, 4096);
    // The game's heights are cell heights (ascent + descent), measured as the Windows metrics
    // of the face measure them; the em size follows from that.
    long cellAscent = face->ascender, cellDescent = -face->descender;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->usWinAscent + os2->usWinDescent > 0) {
      cellAscent = os2->usWinAscent;
      cellDescent = os2->usWinDescent;
    }
    long cellUnits = std::max(1L, cellAscent + cellDescent);
    FT_Size_RequestRec sr{};
    sr.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
    // Worked example: 2048 units per em, win metrics 1854 + 434 = 2288, height 16. sr.height =
    // 16*2048*64/2288 = 916 (26.6 fixed point, about a 14.3 px em). Ascent = (1854*16 + 1144)/2288
    // = 13, and descent is 3.
    sr.height = static_cast<FT_Long>(int64_t(height) * face->units_per_EM * 64 / cellUnits);
    FT_Request_Size(face_, &sr);
    metrics_.ascent = static_cast<int>((int64_t(cellAscent) * height + cellUnits / 2) / cellUnits);
    metrics_.height = height;
    metrics_.descent = height - metrics_.ascent;
  }
  ~FtFace() override {
    // The library mutex is held because FT_Done_Face must not overlap FT_New_Face or another
    // FT_Done_Face on the same library.
    std::lock_guard lock(lib_->mutex);
    FT_Done_Face(face_);
  }
  TextMetrics Metrics() const override { return metrics_; }

  bool Glyph(uint32_t code, GlyphFormat format, GlyphBitmap* out) override {
    // The key is the code shifted left one bit, with the low bit marking mono, so a code is cached
    // once per format.
    uint64_t key = (uint64_t(code) << 1) | (format == GlyphFormat::kMono ? 1 : 0);
    if (auto it = cache_.find(key); it != cache_.end()) {
      *out = it->second;
      return true;
    }
    // Codes go through CP932 to Unicode before the charmap lookup. An unmapped code, or glyph
    // index 0, returns false and is not cached, so it is looked up again next time.
    uint32_t uc = ShiftJisToUnicode(code);
    if (uc == 0) return false;
    FT_UInt index = FT_Get_Char_Index(face_, uc);
    if (index == 0) return false;
    bool mono = format == GlyphFormat::kMono;
    // FT_LOAD_NO_BITMAP skips embedded bitmap strikes, so the outline path and the emboldening
    // below are used.
    FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(face_, index, flags) != 0) return false;
    FT_GlyphSlot slot = face_->glyph;
    // 64 in 26.6 fixed point widens the strokes by one pixel.
    if (bold_ && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Embolden(&slot->outline, 64);
    if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bm = slot->bitmap;
    GlyphBitmap g;
    // advance.x is 26.6 fixed point; adding 32 before the shift rounds to the nearest pixel. For
    // example, 672 (10.5 px) gives 11.
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g.originX = slot->bitmap_left;
    g.originY = slot->bitmap_top;
    // A glyph without ink keeps a 0 x 0 box and empty bits but still reports its advance and
    // returns true.
    if (bm.width > 0 && bm.rows > 0 && bm.buffer) {
      g.boxWidth = static_cast<int>(bm.width);
      g.boxHeight = static_cast<int>(bm.rows);
      int rowBytes = mono ? MonoRowBytes(g.boxWidth) : GreyRowBytes(g.boxWidth);
      g.bits.assign(size_t(rowBytes) * g.boxHeight, 0);
      for (int r = 0; r < g.boxHeight; ++r) {
        // bm.pitch is signed, so each row is reached through a signed offset.
        const uint8_t* src = bm.buffer + ptrdiff_t(r) * bm.pitch;
        uint8_t* dst = g.bits.data() + size_t(r) * rowBytes;
        for (int c = 0; c < g.boxWidth; ++c) {
          int v = 0;  // 0..255 coverage
          // Both FreeType pixel modes are first brought to 0..255 coverage; grey values are
          // rescaled by num_grays.
          if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
            v = (src[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
          else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
            v = bm.num_grays > 1 ? src[c] * 255 / (bm.num_grays - 1) : src[c];
          if (mono) {
            // One-bit output sets a pixel at coverage 128 or more, with the leftmost pixel in the
            // high bit of each byte.
            if (v >= 128) dst[c >> 3] |= uint8_t(0x80 >> (c & 7));
          } else {
            // Grey output maps 0..255 onto 0..64, rounding to nearest: 255 gives 64 and 128 gives
            // 32.
            dst[c] = static_cast<uint8_t>((v * 64 + 127) / 255);
          }
        }
      }
    }
    // The whole cache is dropped at 4096 entries rather than evicting single entries.
    if (cache_.size() >= 4096) cache_.clear();
    cache_.emplace(key, g);
    *out = std::move(g);
    return true;
  }

 private:
  std::shared_ptr<FtLibrary> lib_;
  FT_Face face_;
  bool bold_;
  TextMetrics metrics_;
  std::unordered_map<uint64_t, GlyphBitmap> cache_;
};

class FreeTypeSource : public GlyphSource {
 public:
  FreeTypeSource() : lib_(std::make_shared<FtLibrary>()) {}
  std::unique_ptr<GlyphFace> OpenFace(const FaceRequest& request) override {
    // When FT_Init_FreeType failed, lib is null and every call returns null.
    if (!lib_->lib) return nullptr;
    std::string file = ResolveFaceFile(request.face);
    if (file.empty()) return nullptr;
    FT_Face face = nullptr;
    {
      // Opening a face shares the library mutex with face destruction; the FT_Face is wrapped only
      // after it has opened.
      std::lock_guard lock(lib_->mutex);
      if (FT_New_Face(lib_->lib, file.c_str(), 0, &face) != 0) {
        DebugPrint("glyph: cannot open face file %s\n", file.c_str());
        return nullptr;
      }
    }
    return std::make_unique<FtFace>(lib_, face, request);
  }

 private:
  std::shared_ptr<FtLibrary> lib_;
};

// The installed override; null selects the built-in FreeType source.
std::atomic<GlyphSource*> g_override{nullptr};

}  // namespace

std::unique_ptr<GlyphSource> MakeFreeTypeGlyphSource() { return std::make_unique<FreeTypeSource>(); }

GlyphSource& CurrentGlyphSource() {
  // The acquire load pairs with the release store in SetGlyphSource, so a source installed from
  // another thread is seen fully built.
  if (GlyphSource* s = g_override.load(std::memory_order_acquire)) return *s;
  // Built on the first call that finds no override.
  static FreeTypeSource source;
  return source;
}

// The pointer is not owned; the caller keeps the source alive while it is installed.
void SetGlyphSource(GlyphSource* source) { g_override.store(source, std::memory_order_release); }

// ---------------------------------------------------------------------------------------------
// Fake source

class FakeFace : public GlyphFace {
 public:
  // The face refers to its source, which must outlive each face it opened.
  FakeFace(const FakeGlyphSource& src) : src_(src) {}
  TextMetrics Metrics() const override { return src_.metrics_; }
  bool Glyph(uint32_t code, GlyphFormat format, GlyphBitmap* out) override {
    // glyphsDrawn is mutable because the face holds its source through a const reference.
    ++src_.glyphsDrawn;
    FakeGlyphSource::Box b = src_.box_;
    // The overrides are scanned to the end, so if SetBox was called twice for a code, the later
    // box wins.
    for (const auto& [c, box] : src_.overrides_)
      if (c == code) b = box;
    out->boxWidth = b.width;
    out->boxHeight = b.height;
    out->originX = b.originX;
    out->originY = b.originY;
    out->advance = b.advance;
    out->bits.clear();
    // An empty box still reports success, with its advance, a 0 x 0 box and no bits.
    if (b.width <= 0 || b.height <= 0) {
      out->boxWidth = out->boxHeight = 0;
      return true;
    }
    if (format == GlyphFormat::kMono) {
      int rb = MonoRowBytes(b.width);
      out->bits.assign(size_t(rb) * b.height, 0);
      // One-bit glyphs get every bit set only for a positive level; zero or a negative level
      // leaves them all clear.
      for (int r = 0; r < b.height; ++r)
        for (int c = 0; c < b.width; ++c)
          if (b.level > 0) out->bits[size_t(r) * rb + (c >> 3)] |= uint8_t(0x80 >> (c & 7));
    } else {
      int rb = GreyRowBytes(b.width);
      out->bits.assign(size_t(rb) * b.height, 0);
      // Grey levels above 64 are clamped to 64. A negative level gives a ramp: pixel r*width + c
      // gets that index mod 65, so pixel 70 gets level 5.
      for (int r = 0; r < b.height; ++r)
        for (int c = 0; c < b.width; ++c)
          out->bits[size_t(r) * rb + c] =
              uint8_t(b.level >= 0 ? std::min(b.level, 64) : (r * b.width + c) % 65);
    }
    return true;
  }

 private:
  const FakeGlyphSource& src_;
};

std::unique_ptr<GlyphFace> FakeGlyphSource::OpenFace(const FaceRequest& request) {
  // Each call counts and records the request. Faces read metrics and boxes live from the source,
  // so a later SetBox also affects faces already opened.
  ++facesOpened;
  lastRequest = request;
  return std::make_unique<FakeFace>(*this);
}

}  // namespace vt::glyph
