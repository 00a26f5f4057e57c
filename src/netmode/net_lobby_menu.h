// The shape the online screens' list menus share: four choices and a title on a box, the title
// sliding in from the left when the screen opens and from the right when it is re-entered, and
// sliding out to the left on a decision or a cancel. The title (item 4) is never selectable.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "MenuWindow/menu_window.h"

class CMenuItemEx;
class CMenuWindow;

// The title every lobby menu with a title shares: it rests at (30, 66) and slides from and to
// `startX`; the box under it (x 0, y 76, 640 wide, the title's height less 20).
void SlideLobbyTitle(CMenuItemEx& title, int startX);
void ResetLobbyTitle(CMenuItemEx& title, CMenuWindow& box, std::string_view text);

class NetLobbyListMenu : public CMenuManagerBase {
 public:
  static constexpr int kChoiceCount = 4;
  static constexpr int kTitleItem = 4;
  static constexpr int kTitleLeftX = -610;  // the title enters from / leaves to the left
  static constexpr int kTitleRightX = 670;  // ... the right
  static constexpr int kTitleRestX = 30;
  static constexpr int kTitleY = 66;

  struct Choice {
    const char* label;
    const char* helpKey;
  };
  NetLobbyListMenu(const char* title, const std::array<Choice, kChoiceCount>& choices);

  // The base settings, the items in their places and the box under the title.
  void Reset() override;
  // Opens on item 0 with the title entering from the left.
  void Show();
  // Opens again on `item` with the title entering from the right; any item that is not a choice
  // (outside 0..3, the title included) keeps the cursor where it was.
  void Reopen(int item) override;
  int OnDecide(int item) override;
  int OnCancel() override;
  bool IsSelectable(int item) override { return item != kTitleItem; }

  // Where the title comes from and goes to.
  void SlideTitle(int startX) { SlideLobbyTitle(title, startX); }

  std::array<CMenuItem, kChoiceCount> choiceItems;
  CMenuItemEx title;
  CMenuWindow box;

 private:
  std::string titleText_;
  std::array<Choice, kChoiceCount> choices_;
};
