// Fuzz target for story scripts: the first byte chooses the main side and the input pattern, the
// rest is the script. It is loaded over the previous input's script (which that ends), run for
// frames with buttons taken from the bytes and its stage commands applied; the text layout also
// runs into a small picture. The last script is ended with the world.
//
// What one input may cost is capped, so that the fuzzer tries many inputs a second rather than
// tens: at most kFrames frames (the commands a frame runs are bounded by the script's lines), and
// the clock is a fake one, so the pause of a BC costs nothing. Loading each script over the last
// keeps the text pictures and the extra-glyph sheets from one input to the next, as the story
// keeps them from one script to the next; ending every script freed and made them again, most of
// an input's cost. The game folder is a scratch folder that holds only the extra-glyph sheets (the
// text windows load them on first use, and a missing one is looked for again every frame); the
// pictures, faces and sounds a script names are missed at once rather than searched for among
// whatever files sit in the folder the fuzzer was started from.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "Dxtools/D3D_Tools/d3d_device.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "Dxtools/Text/fnt_font.h"
#include "Dxtools/Text/fnt_writer.h"
#include "app/lib_debug.h"
#include "battle/battle_records.h"
#include "platform/clock.h"
#include "scene/scene_frame.h"
#include "scene/story_draw.h"
#include "scene/story_script.h"

#include "fuzz_scratch.h"

using namespace vt::text;

namespace {

// An 8 x 8 picture in the plainest file the texture loader reads: a 24-bit BMP.
void WritePlainBmp(const std::filesystem::path& path) {
  std::vector<uint8_t> b(54 + 8 * 8 * 3, 0x80);
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, static_cast<uint32_t>(b.size()), 4);
  put(6, 0, 4);
  put(10, 54, 4);
  put(14, 40, 4);  // the info header
  put(18, 8, 4);
  put(22, 8, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (size_t at = 30; at < 54; at += 4) put(at, 0, 4);
  put(34, 8 * 8 * 3, 4);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct World {
  std::vector<uint8_t> images[2];
  FntFont fonts[2];
  vt::platform::FakeClock clock;
  // The picture the text layout runs into, kept: a fresh 300 KB one per input was a quarter of
  // the input's cost under the address sanitizer (a mapping, its page faults and its unmapping).
  std::vector<uint32_t> pixels = std::vector<uint32_t>(256 * 300);
  // The last script and the draw lists go with the world, so the corpus run ends with nothing held.
  ~World() {
    EndStoryScript();
    ShutdownGrpManager();
    vt::platform::SetClock(nullptr);
  }
  World() {
    vt::platform::SetClock(&clock);
    const std::filesystem::path& dir = vt_fuzz::ScratchFolder("story_script");
    std::filesystem::create_directories(dir / "grp");
    std::filesystem::current_path(dir);
    WritePlainBmp("grp/FontEx00.bmp");
    WritePlainBmp("grp/FontEx00_eng.bmp");
    InitD3DTools();
    DeviceRequest req;
    req.width = 640;
    req.height = 480;
    CreateD3DDevice(req);
    vt::gfx::MakeDeviceCurrentOnThisThread();
    InitGrpManager();
    const uint32_t codes[] = {0x82A0, 0x82A2, 0x81DD, 0x8260, 0x8140};
    for (int i = 0; i < 2; ++i) {
      FntWriteSpec layout;
      layout.width = i == 0 ? 20 : 10;
      layout.height = i == 0 ? 20 : 10;
      layout.exV1 = i == 0;
      for (uint32_t c : codes) {
        FntGlyphSpec g;
        g.code = c;
        g.advance = 12;
        g.levels.assign(size_t(layout.width) * layout.height, 1);
        layout.glyphs.push_back(g);
      }
      images[i] = WriteFntFont(layout);
      BindFntFont(&fonts[i], images[i], "fuzz");
    }
    g_StoryFonts[0] = &fonts[0];
    g_StoryFonts[1] = &fonts[1];
    g_StoryFonts[3] = &fonts[0];
  }
};

// Enough for a script's fades, waits and text reveals to start and end (a window's text shows a
// character every third frame), and for a window left unanswered to close by itself (after 120
// frames); longer waits only repeat the frames before them.
constexpr int kFrames = 150;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  vt::SetDebugQuiet(true);
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  g_MainSide = mode & 1;
  g_SceneId = (mode & 2) ? SCENE_BATTLE : SCENE_STORY;
  LoadStoryScriptText(text);
  // Every command runs from its own line, and the cursor only moves on within a frame. A line ends
  // at CR LF, or at a CR or LF alone.
  int32_t lines = 1;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++lines;
  for (int frame = 0; frame < kFrames; ++frame) {
    const uint8_t b = text.empty() ? 0 : static_cast<uint8_t>(text[static_cast<size_t>(frame) % text.size()]);
    StoryInput in;
    in.active = 1;
    in.ending = (mode >> 2) & 1;
    in.advance = (mode & 8) ? (b & 1) : 1;
    in.fastForward = (mode >> 4) & (b >> 1) & 1;
    in.skip = (mode >> 5) & (b == 0x5C);
    const int result = RunStoryScript(in);
    if (GetStoryState().commandsThisFrame > lines) __builtin_trap();
    // A frame that drew nothing took no command: its list needs no relinking.
    if (g_MainDrawList.nextFree != 0) ResetDrawList(&g_MainDrawList);
    if (result != 1 || !GetStoryState().loaded) break;
  }
  ApplyStoryScriptBackground();
  StripStoryText(text);
  // Cleared with memset: a loop here is instrumented for coverage, 76,800 calls an input.
  std::memset(world.pixels.data(), 0, world.pixels.size() * sizeof(uint32_t));
  PixelTarget target{reinterpret_cast<uint8_t*>(world.pixels.data()), 256 * 4, 256, 300,
                     PixelFormat::kA8R8G8B8};
  RenderStoryTextPixels(target, text, &world.fonts[0], &world.fonts[1]);
  return 0;
}
