// The online screens' list menus.
#include "netmode/net_lobby_menu.h"

// Both ends of the slide share kTitleY, so the title moves only sideways: from kTitleLeftX (-610)
// it covers 640 pixels to rest at x 30.
void SlideLobbyTitle(CMenuItemEx& title, int startX) {
  title.SetSlide(startX, NetLobbyListMenu::kTitleY, NetLobbyListMenu::kTitleRestX, NetLobbyListMenu::kTitleY);
}

// The text is rendered before the box is sized, because the box height is read from the rendered
// title (its height less 20).
void ResetLobbyTitle(CMenuItemEx& title, CMenuWindow& box, std::string_view text) {
  title.Reset();
  title.SetTextsAndRender(text, "", 0);
  SlideLobbyTitle(title, NetLobbyListMenu::kTitleLeftX);
  box.Reset();
  box.x = 0;
  box.y = 76;
  box.width = 640;
  box.height = title.GetHeight() - 20;
}

NetLobbyListMenu::NetLobbyListMenu(const char* title, const std::array<Choice, kChoiceCount>& choices)
    : titleText_(title), choices_(choices) {}

void NetLobbyListMenu::Reset() {
  CMenuManagerBase::Reset();
  for (int i = 0; i < kChoiceCount; ++i) {
    CMenuItem& item = choiceItems[static_cast<size_t>(i)];
    item.Reset();
    item.SetTexts(choices_[static_cast<size_t>(i)].label, choices_[static_cast<size_t>(i)].helpKey);
    // The choices rest where they start: they do not slide.
    item.SetSlide(30, 108 + 32 * i, 30, 108 + 32 * i);
    // The choices are added before the title, so the title is added as the fifth item, matching
    // kTitleItem (4), which IsSelectable refuses.
    AddItem(&item);
  }
  ResetLobbyTitle(title, box, titleText_);
  AddItem(&title);
  window = &box;
}

void NetLobbyListMenu::Show() {
  SlideTitle(kTitleLeftX);
  Open(0);
}

void NetLobbyListMenu::Reopen(int item) {
  // Anything outside 0..3, the title included, becomes -1 before it reaches the base.
  if (item < 0 || item >= kChoiceCount) item = -1;
  SlideTitle(kTitleRightX);
  CMenuManagerBase::Reopen(item);
}

int NetLobbyListMenu::OnDecide(int) {
  SlideTitle(kTitleLeftX);
  return 1;
}

int NetLobbyListMenu::OnCancel() {
  SlideTitle(kTitleLeftX);
  return 1;
}
