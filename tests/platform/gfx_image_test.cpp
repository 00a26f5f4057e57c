// Image readers and writers: DDS headers and pixel formats, DXT block decoding, round trips through
// our own writers, and damaged files refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "app/lib_debug.h"
#include "platform/gfx/texture.h"
#include "platform/image.h"
#include "support/test_util.h"

namespace vt::test {
namespace {

using namespace vt::gfx;
using vt::image::Image;

// Views a string's bytes as unsigned bytes without copying, so strings holding embedded zero bytes
// can be passed to the readers; the view is valid only while the string lives.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Appends v little-endian, low byte first: 124 becomes the bytes 7C 00 00 00.
void PutLe32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// A DDS header for a w x h image with the given pixel-format words.
std::string DdsHeader(uint32_t w, uint32_t h, uint32_t pfFlags, uint32_t fourCC, uint32_t bits, uint32_t r,
                      uint32_t g, uint32_t b, uint32_t a) {
  std::string s = "DDS ";
  PutLe32(s, 124);
  PutLe32(s, 0x100F);
  PutLe32(s, h);
  PutLe32(s, w);
  // Pitch, depth and mip count, then the eleven reserved words of the DDS header.
  for (int i = 0; i < 3 + 11; ++i) PutLe32(s, 0);
  // The pixel-format block: its own size 32, then flags, fourCC, bit count and the four channel
  // masks.
  for (uint32_t v : {32u, pfFlags, fourCC, bits, r, g, b, a}) PutLe32(s, v);
  // Caps and reserved words end the header at 128 bytes, which is the 4-byte magic plus the 124
  // given as the header size.
  for (int i = 0; i < 5; ++i) PutLe32(s, 0);
  return s;
}

TEST(DdsReader, PixelFormatsAndDamage) {
  vt::SetDebugQuiet(true);
  // The DDS pixel-format flag bits for uncompressed RGB, alpha present and fourCC-compressed data.
  const uint32_t kRgb = 0x40, kAlpha = 0x1, kFourCC = 0x4;
  struct Case {
    const char* name;
    std::string file;
    bool ok;
    Format format;
  };
  // At 32 bits a 2x2 image needs exactly 16 pixel bytes.
  std::string argb =
      DdsHeader(2, 2, kRgb | kAlpha, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u) + std::string(16, '\x7f');
  std::string xrgb = DdsHeader(2, 2, kRgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0) + std::string(16, '\x7f');
  std::string dxt1 = DdsHeader(4, 4, kFourCC, FMT_DXT1, 0, 0, 0, 0, 0) + std::string(8, '\0');
  // Width and height 5 round up to 2x2 blocks of 16 bytes each, which is 64 bytes.
  std::string dxt5 = DdsHeader(5, 5, kFourCC, FMT_DXT5, 0, 0, 0, 0, 0) + std::string(64, '\0');
  std::string r565 = DdsHeader(2, 1, kRgb, 0, 16, 0xF800, 0x7E0, 0x1F, 0) + std::string(4, '\0');
  std::string bgr24 = DdsHeader(1, 1, kRgb, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0) + std::string(3, '\x10');
  std::string badSize = argb;
  // Byte 4 is the low byte of the header-size word, so 124 becomes 100.
  badSize[4] = 100;
  // No pixel bytes follow, and a zero width asks for none, so only a check on the width itself can
  // refuse this file.
  std::string zeroWide = DdsHeader(0, 2, kRgb | kAlpha, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
  // 70000 pixels wide at 32 bits would need far more than the 16 bytes supplied.
  std::string huge = DdsHeader(70000, 2, kRgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0) + std::string(16, '\0');
  const Case cases[] = {
      {"A8R8G8B8", argb, true, FMT_A8R8G8B8},
      {"X8R8G8B8", xrgb, true, FMT_X8R8G8B8},
      {"DXT1", dxt1, true, FMT_DXT1},
      {"DXT5 5x5 needs 2x2 blocks", dxt5, true, FMT_DXT5},
      {"R5G6B5", r565, true, FMT_R5G6B5},
      {"R8G8B8 becomes X8R8G8B8", bgr24, true, FMT_X8R8G8B8},
      {"pixels short by one byte", argb.substr(0, argb.size() - 1), false, FMT_UNKNOWN},
      {"DXT5 short", dxt5.substr(0, dxt5.size() - 16), false, FMT_UNKNOWN},
      {"header truncated", argb.substr(0, 100), false, FMT_UNKNOWN},
      {"header size wrong", badSize, false, FMT_UNKNOWN},
      {"zero width", zeroWide, false, FMT_UNKNOWN},
      {"too wide", huge, false, FMT_UNKNOWN},
      {"unknown fourcc",
       DdsHeader(4, 4, kFourCC, MakeFourCC('A', 'T', 'I', '2'), 0, 0, 0, 0, 0) + std::string(16, '\0'), false,
       FMT_UNKNOWN},
      {"not dds", "DDX " + argb.substr(4), false, FMT_UNKNOWN},
  };
  for (const Case& c : cases) {
    Image img;
    bool ok = vt::image::ReadDds(Bytes(c.file), &img, c.name);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (ok) {
      EXPECT_EQ(img.info.format, c.format) << c.name;
      // Accepted images must hold exactly pitch times RowCount for the format and height.
      EXPECT_EQ(img.pixels.size(),
                static_cast<size_t>(img.pitch) * RowCount(img.info.format, img.info.height))
          << c.name;
    }
  }
  vt::SetDebugQuiet(false);
}

TEST(BlockDecoding, KnownBlocks) {
  // DXT1: colour 0 pure red (0xF800), colour 1 pure blue (0x001F), c0 > c1 so four colours;
  // index rows 0, 1, 2, 3.
  const uint8_t dxt1[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
  // The output is BGRA, so byte 2 of a pixel is red and byte 0 is blue; index byte 0x55 gives
  // every pixel of row 1 index 1, 0xAA index 2 and 0xFF index 3.
  std::vector<uint8_t> px = DecodeToBgra(FMT_DXT1, dxt1, 8, 4, 4);
  // Pixel (x, y) of the 4-wide output starts at (y*4 + x)*4.
  auto at = [&](int x, int y) { return px.data() + (y * 4 + x) * 4; };
  EXPECT_EQ(at(0, 0)[2], 255);  // red
  EXPECT_EQ(at(0, 0)[0], 0);
  EXPECT_EQ(at(3, 1)[0], 255);  // blue
  // In four-colour mode, index 2 is (2*c0 + c1)/3, so red is 255*2/3 = 170; index 3 gives 85.
  EXPECT_EQ(at(0, 2)[2], 170);  // two thirds red
  EXPECT_EQ(at(0, 3)[2], 85);
  EXPECT_EQ(at(0, 3)[3], 255);
  // DXT5 alpha: a0 255, a1 0, eight-step ramp; all indices 1 -> alpha 0.
  uint8_t dxt5[16] = {255, 0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24};
  std::memcpy(dxt5 + 8, dxt1, 8);
  px = DecodeToBgra(FMT_DXT5, dxt5, 16, 4, 4);
  // Alpha of pixel (0,0), taken from the alpha half of the block.
  EXPECT_EQ(px[3], 0);
}

TEST(ImageWriters, RoundTripThroughOurReaders) {
  const int w = 5, h = 3;
  std::vector<uint8_t> bgra(w * h * 4);
  for (int i = 0; i < w * h; ++i) {
    // With i up to 14, the channels reach 140, 115 and 42, so no value wraps.
    bgra[i * 4 + 0] = static_cast<uint8_t>(i * 10);
    bgra[i * 4 + 1] = static_cast<uint8_t>(255 - i * 10);
    bgra[i * 4 + 2] = static_cast<uint8_t>(i * 3);
    bgra[i * 4 + 3] = 255;
  }
  struct Case {
    vt::image::FileFormat format;
    int tolerance;
  };
  // Lossless formats must match exactly; PFM and HDR store floats and lose a little; JPEG may
  // drift by up to 40.
  const Case cases[] = {{vt::image::kFileBmp, 0}, {vt::image::kFileTga, 0}, {vt::image::kFilePng, 0},
                        {vt::image::kFileDds, 0}, {vt::image::kFilePpm, 0}, {vt::image::kFileDib, 0},
                        {vt::image::kFilePfm, 1}, {vt::image::kFileHdr, 3}, {vt::image::kFileJpg, 40}};
  for (const Case& c : cases) {
    // Every format writes the same file, so each is read back before the next one overwrites it.
    ASSERT_TRUE(vt::image::SaveImage("out.img", c.format, bgra.data(), w, h)) << c.format;
    std::string bytes = ReadFile("out.img");
    Image img;
    ASSERT_TRUE(vt::image::DecodeImage(Bytes(bytes), &img)) << c.format;
    ASSERT_EQ(img.info.width, static_cast<uint32_t>(w));
    ASSERT_EQ(img.info.height, static_cast<uint32_t>(h));
    // The reader picks its own format and pitch, and DecodeToBgra converts that back for
    // comparison.
    std::vector<uint8_t> back = DecodeToBgra(img.info.format, img.pixels.data(), img.pitch, w, h);
    for (int i = 0; i < w * h * 4; ++i) {
      // Only the colour bytes are compared.
      if (i % 4 == 3) continue;
      ASSERT_NEAR(back[i], bgra[i], c.tolerance) << "format " << c.format << " byte " << i;
    }
  }
  // Saving into a directory that does not exist must report failure.
  EXPECT_FALSE(vt::image::SaveImage("missing_dir/out.png", vt::image::kFilePng, bgra.data(), w, h));
}

TEST(ImageReaders, DamagedCommonFormatsAreRefused) {
  vt::SetDebugQuiet(true);
  std::vector<uint8_t> bgra(16 * 16 * 4, 200);
  ASSERT_TRUE(vt::image::SaveImage("ok.png", vt::image::kFilePng, bgra.data(), 16, 16));
  // Cutting this file at 40 bytes passes the 8-byte signature and the 25-byte IHDR chunk, so the
  // file ends inside the next chunk.
  std::string png = ReadFile("ok.png");
  // A Huffman table of more than 256 codes (which would overrun the decoder's tables) and a
  // progressive frame are refused before decoding.
  std::string hugeTable("\xFF\xD8\xFF\xC4\x00\x13\x00", 7);
  // The DHT length 0x13 covers 19 bytes: the length itself, the table byte and 16 counts; each
  // count is 0x20, so 16*32 = 512 codes.
  hugeTable += std::string(16, '\x20') + std::string("\xFF\xD9", 2);
  // Marker C2 starts a progressive frame.
  std::string progressive("\xFF\xD8\xFF\xC2\x00\x02\xFF\xD9", 8);
  const std::string cases[] = {
      "", "BM", png.substr(0, 40), "PF\n9999999 2\n-1.0\n", "PF\n2 2\n-1.0\nabc", hugeTable, progressive};
  for (const std::string& c : cases) {
    Image img;
    EXPECT_FALSE(vt::image::DecodeImage(Bytes(c), &img)) << c.size();
  }
  // The size word after "BM" is read little-endian: 10 00 00 00 is 16; any other magic gives 0.
  EXPECT_EQ(vt::image::BitmapFileSize(Bytes(std::string("BM\x10\x00\x00\x00", 6))), 16u);
  EXPECT_EQ(vt::image::BitmapFileSize(Bytes(std::string("XM\x10\x00\x00\x00", 6))), 0u);
  vt::SetDebugQuiet(false);
}

TEST(PixelFormats, ReadWriteRoundTripAndMissingAlpha) {
  struct Case {
    Format format;
    uint8_t in[4];
    uint8_t out[4];
  };
  // The in and out bytes are in B, G, R, A order; 4-bit channels widen by repeating the nibble
  // (0x80 to 0x88), and formats with no alpha read it as 255.
  const Case cases[] = {
      {FMT_A8R8G8B8, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {FMT_X8R8G8B8, {1, 2, 3, 4}, {1, 2, 3, 255}},  // X8 reads alpha as 1
      {FMT_A4R4G4B4, {0xF0, 0x80, 0x10, 0x70}, {0xFF, 0x88, 0x11, 0x77}},
      {FMT_A1R5G5B5, {0xFF, 0x00, 0xFF, 0x00}, {0xFF, 0x00, 0xFF, 0x00}},
      {FMT_R5G6B5, {0xFF, 0xFF, 0x00, 0x00}, {0xFF, 0xFF, 0x00, 0xFF}},
  };
  for (const Case& c : cases) {
    uint8_t image[8] = {};
    // With a pitch of 8, pixel (0,0) lies at the start of the buffer.
    WritePixelBgra(c.format, image, 8, 0, 0, c.in);
    uint8_t got[4];
    ReadPixelBgra(c.format, image, 8, 0, 0, got);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.out[i]) << c.format << " channel " << i;
  }
  // Memory layout of A8R8G8B8: bytes B, G, R, A.
  uint8_t image[4];
  const uint8_t px[4] = {0x11, 0x22, 0x33, 0x44};
  WritePixelBgra(FMT_A8R8G8B8, image, 4, 0, 0, px);
  uint32_t word;
  std::memcpy(&word, image, 4);
  // The word 0x44332211 assumes a little-endian host.
  EXPECT_EQ(word, 0x44332211u);
}

// A new texture's image is transparent black in every byte, small or large, even when its memory
// held another texture's pixels before (nothing is filled on creation: the zeros come from the
// allocation).
TEST(TextureImage, NewImagesAreZeroWhateverTheMemoryHeldBefore) {
  struct Case {
    uint32_t w, h;
    Format format;
  };
  const Case cases[] = {
      {4, 4, FMT_A8R8G8B8}, {64, 32, FMT_R5G6B5}, {1024, 1024, FMT_A8R8G8B8}, {256, 256, FMT_DXT5}};
  for (const Case& c : cases) {
    for (int round = 0; round < 3; ++round) {
      Texture* t = new Texture(c.w, c.h, c.format, POOL_MANAGED, 0, nullptr);
      ASSERT_EQ(t->Pixels().size(),
                static_cast<size_t>(t->Pitch()) * RowCount(c.format, static_cast<int>(c.h)));
      // Every byte must be zero: the count of zeros must equal the size.
      EXPECT_EQ(std::count(t->Pixels().begin(), t->Pixels().end(), 0), static_cast<long>(t->Pixels().size()))
          << c.w << "x" << c.h << " round " << round;
      std::fill(t->Pixels().begin(), t->Pixels().end(), 0xA5);  // left for the next round's memory
      const std::vector<uint8_t> copy = t->Pixels();
      EXPECT_TRUE(t->Pixels() == copy);
      // Release frees this texture's memory before the next round allocates again.
      t->Release();
    }
  }
}

}  // namespace
}  // namespace vt::test
