// The panels on the main draw list: a veil over the scene, the panel box, its title, header
// lines, the rows with the cursor bar, and the message line at the foot.
#include "platform/online/overlay/overlay_draw.h"

#include <algorithm>
#include <mutex>

#include "Dxtools/D3D_Tools/d3d_texture.h"
#include "Dxtools/GrpManager/grp_draw_list.h"
#include "Dxtools/Text/font_manage.h"

namespace vt::online::overlay {

namespace {

// The most texts kept; past it they are all rendered again from the next frame on.
constexpr size_t kMaxTexts = 96;
constexpr int kTitleHeight = 22, kTextHeight = 18, kRowHeight = 28, kMargin = 16;

void PanelBox(int x, int y, int w, int h, uint32_t argb, int priority) {
  DrawRect(&g_MainDrawList, x, y, w, h, argb, argb, argb, argb, priority);
}

}  // namespace

int FirstVisibleRow(int cursor, int rows) {
  if (rows <= kVisibleRows || cursor < 0) return 0;
  return std::clamp(cursor - kVisibleRows / 2, 0, rows - kVisibleRows);
}

void PanelPainter::release() {
  for (auto& [key, t] : texts_) FreeTexture(t.texture);
  texts_.clear();
}

const PanelPainter::Text& PanelPainter::text(const std::string& s, int height) {
  const auto key = std::make_pair(s, height);
  auto it = texts_.find(key);
  if (it != texts_.end()) return it->second;
  Text t;
  if (!s.empty()) t.texture = vt::text::RenderTextTexture(height, s.c_str(), &t.width, 0, 0);
  if (t.texture == nullptr) t.width = 0;
  return texts_.emplace(key, t).first->second;
}

void PanelPainter::line(const std::string& s, int height, int x, int y, uint32_t colour, int maxWidth,
                        bool right) {
  const Text& t = text(s, height);
  if (t.texture == nullptr) return;
  // A text wider than its place is cut at the place's edge rather than drawn over the frame.
  const int w = std::min(t.width, maxWidth);
  const int left = right ? x + maxWidth - w : x;
  DrawSprite(&g_MainDrawList, t.texture, left, y, w, height, 0, 0, static_cast<float>(w),
             static_cast<float>(height), colour, 0, kPanelPriority + 3);
}

void PanelPainter::draw(const PanelView& view) {
  if (view.panel == Panel::None) return;
  // Texts of earlier panels go once too many are kept (the last frame's commands have run).
  if (texts_.size() > kMaxTexts) release();
  std::lock_guard<std::recursive_mutex> lists(g_DrawListLock);
  const uint8_t blend = g_DrawBlendMode;
  g_DrawBlendMode = 1;
  PanelBox(0, 0, 640, 480, 0x90000000u, kPanelPriority);
  PanelBox(kPanelX, kPanelY, kPanelWidth, kPanelHeight, 0xF0141C30u, kPanelPriority + 1);
  PanelBox(kPanelX, kPanelY, kPanelWidth, 36, 0xFF2A3C66u, kPanelPriority + 2);
  PanelBox(kPanelX, kPanelY + kPanelHeight - 2, kPanelWidth, 2, 0xFF2A3C66u, kPanelPriority + 2);
  const int inner = kPanelWidth - 2 * kMargin;
  int y = kPanelY + 7;
  line(view.title, kTitleHeight, kPanelX + kMargin, y, 0xFFFFFFFFu, inner);
  y = kPanelY + 46;
  for (const std::string& h : view.header) {
    line(h, kTextHeight, kPanelX + kMargin, y, 0xFFB8C4E0u, inner);
    y += 24;
  }
  y += 6;
  const int rows = static_cast<int>(view.rows.size());
  const int first = FirstVisibleRow(view.cursor, rows);
  const int last = std::min(rows, first + kVisibleRows);
  const int rowsBottom = kPanelY + kPanelHeight - 44;
  for (int i = first; i < last && y + kRowHeight <= rowsBottom; ++i) {
    const PanelRow& r = view.rows[i];
    if (i == view.cursor && r.selectable)
      PanelBox(kPanelX + 8, y - 4, kPanelWidth - 16, kRowHeight - 2, 0xFF3A64B0u, kPanelPriority + 2);
    const bool offline = r.detail == PresenceText(Presence::Offline);
    // A row without a detail (the user id being typed, up to its 20 digits) has the whole line.
    const int textWidth = r.detail.empty() ? inner : inner * 2 / 3;
    line(r.text, kTextHeight, kPanelX + kMargin, y, offline ? 0xFF9098A8u : 0xFFFFFFFFu, textWidth);
    line(r.detail, kTextHeight, kPanelX + kMargin + inner / 3, y, 0xFFA8D8A8u, inner * 2 / 3, true);
    y += kRowHeight;
  }
  // More rows than fit: marks at the ends that have more.
  if (first > 0) PanelBox(kPanelX + kPanelWidth - 24, kPanelY + 44, 8, 4, 0xFFFFFFFFu, kPanelPriority + 3);
  if (last < rows)
    PanelBox(kPanelX + kPanelWidth - 24, rowsBottom - 4, 8, 4, 0xFFFFFFFFu, kPanelPriority + 3);
  if (!view.message.empty())
    line(view.message, kTextHeight, kPanelX + kMargin, kPanelY + kPanelHeight - 32, 0xFFFFE080u, inner);
  g_DrawBlendMode = blend;
}

}  // namespace vt::online::overlay
