// Drawing the overlay panels through the game's own draw list and FreeType text, over the
// 640 x 480 picture. Texts are rendered into textures once and kept while they are shown.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/online/overlay/overlay_panels.h"

struct TextureHandle;

namespace vt::online::overlay {

// Where the panel sits and how many rows it shows at once.
inline constexpr int kPanelX = 110, kPanelY = 50, kPanelWidth = 420, kPanelHeight = 380;
inline constexpr int kVisibleRows = 9;
inline constexpr int kPanelPriority = 1500;

class PanelPainter {
 public:
  PanelPainter() = default;
  ~PanelPainter() { release(); }
  PanelPainter(const PanelPainter&) = delete;
  PanelPainter& operator=(const PanelPainter&) = delete;

  // Queues the panel of `view` (nothing when none is open).
  void draw(const PanelView& view);
  void release();

 private:
  struct Text {
    TextureHandle* texture = nullptr;
    int width = 0;
  };
  const Text& text(const std::string& s, int height);
  void line(const std::string& s, int height, int x, int y, uint32_t colour, int maxWidth,
            bool right = false);

  std::map<std::pair<std::string, int>, Text> texts_;
};

// The first row shown so that the cursor is visible.
int FirstVisibleRow(int cursor, int rows);

}  // namespace vt::online::overlay
