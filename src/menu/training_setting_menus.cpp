// The training setting menus: one family told by a table per member.
#include "menu/training_setting_menus.h"

#include <algorithm>

#include "Dxtools/GrpManager/grp_draw_list.h"
#include "battle/battle_records.h"
#include "menu/training_settings.h"

namespace {

// Used for every spacer row the set builds: the ones the tables ask for and the two it adds itself
// before DEFAULT and RETURN.
constexpr int kSpacerHeight = 8;
// Used only as the menu's centreX in the constructor.
constexpr int kLabelX = 250;
// Passed to every select element the set builds, so all rows place their choices at the same x.
constexpr int kChoiceX = 160;

// One field per stored setting. Each Id makes its own pair of captureless lambdas that read and
// write g_TrainingSettings[Id]. Captureless lambdas convert to the plain function pointers that
// TrainingMenuField holds.
template <TrainingSettingId Id>
constexpr TrainingMenuField kRecordField = {[] { return g_TrainingSettings[Id]; },
                                            [](int32_t v) { g_TrainingSettings[Id] = v; }};
// Reads and writes the battle state's training-display slot instead of g_TrainingSettings. The
// getter converts the element to int32_t to fit the field's signature.
constexpr TrainingMenuField kAttackDisplayField = {
    [] { return static_cast<int32_t>(g_BattleState[BattleStateIndex::kTrainingDisplay]); },
    [](int32_t v) { g_BattleState[BattleStateIndex::kTrainingDisplay] = v; }};
// Backed by the global g_InputDisplay rather than by a training record.
constexpr TrainingMenuField kInputDisplayField = {[] { return g_InputDisplay; },
                                                  [](int32_t v) { g_InputDisplay = v; }};

// Choices in screen order. Several lists open on a choice that is not value 0 (the stored value
// is selected, not the first choice).
constexpr TrainingMenuChoice kLife[] = {
    {"NO RECOVER", 4}, {"RECOVER  25%", 3}, {"RECOVER  50%", 2}, {"RECOVER  75%", 1}, {"RECOVER 100%", 0}};
constexpr TrainingMenuChoice kMagicCircuit[] = {
    {"NORMAL", 0}, {"MAX", 1}, {"Immediately MAX", 2}, {"UNLIMITED", 3}};
// Shared by GUARD GAUGE and GUARD QUALITY. As in kLife, the values count down as the shown
// percentage rises, so 100% is value 0 and the default of 0 opens on the last row.
constexpr TrainingMenuChoice kPercent[] = {{"0%", 4}, {"25%", 3}, {"50%", 2}, {"75%", 1}, {"100%", 0}};
constexpr TrainingMenuChoice kCounterHit[] = {{"NORMAL", 0},       {"FIRST HIT", 1}, {"LOW COUNTER", 2},
                                              {"HIGH COUNTER", 3}, {"RANDOM", 4},    {"RANDOM LOW", 5},
                                              {"RANDOM HIGH", 6}};
// CRITICAL HIT's default is 1, so DEFAULT selects OFF, the first row, while NORMAL is value 0.
constexpr TrainingMenuChoice kCriticalHit[] = {{"OFF", 1}, {"NORMAL", 0}};

constexpr TrainingMenuChoice kEnemyAction[] = {{"OFF", 0},       {"ACTION A", 1},  {"ACTION B", 2},
                                               {"ACTION C", 3},  {"ACTION D", 4},  {"RECOVER A", 5},
                                               {"RECOVER B", 6}, {"RECOVER C", 7}, {"RECOVER D", 8}};
constexpr TrainingMenuChoice kEnemyDefence[] = {{"OFF", 0},        {"ALL GUARD", 1},     {"STATUS GUARD", 2},
                                                {"ALL SHIELD", 3}, {"STATUS SHIELD", 4}, {"DODGE", 5}};
constexpr TrainingMenuChoice kDefenceType[] = {{"NORMAL", 0}, {"COMBO", 1}, {"RANDOM", 2}};
// Shared by AIR RECOVERY and DOWN RECOVERY. OFF carries 5, not 0, so their default of 0 selects
// NEUTRAL, the second row.
constexpr TrainingMenuChoice kRecovery[] = {{"OFF", 5},     {"NEUTRAL", 0}, {"BACK", 1},
                                            {"FORWARD", 2}, {"RANDOM1", 3}, {"RANDOM2", 4}};
constexpr TrainingMenuChoice kThrowRecovery[] = {{"NORMAL", 0},
                                                 {"ALL-FAST FRAME", 1},
                                                 {"ALL-LATE FRAME", 2},
                                                 {"ALL-RANDOM FRAME", 3},
                                                 {"RANDOM-FAST FRAME", 4},
                                                 {"RANDOM-LATE FRAME", 5},
                                                 {"RANDOM-RANDOM FRAME", 6}};
constexpr TrainingMenuChoice kReduceDamage[] = {{"NORMAL", 0}, {"ALL", 1}, {"RANDOM", 2}};

constexpr TrainingMenuChoice kOffOn[] = {{"OFF", 0}, {"ON", 1}};
// The inverse of kOffOn: OFF is 1 and ON is 0, so REPLAY TIME DISPLAY's default of 0 selects ON.
constexpr TrainingMenuChoice kReplayTimeDisplay[] = {{"OFF", 1}, {"ON", 0}};
constexpr TrainingMenuChoice kReplayType[] = {{"NORMAL", 0}, {"RECOVER", 1}, {"WAIT", 2}};
constexpr TrainingMenuChoice kReplaySlot[] = {{"SELECT SLOT", 0}, {"RANDOM", 1}};

// A row with a null id. The set turns it into a spacer element, and SelectStoredValues, Apply and
// SetDefaults skip it, so its null get and set are never called.
constexpr TrainingMenuItem kSpacer{nullptr, nullptr, {}, 0, {nullptr, nullptr}};

// Rows are in screen order. Each item's fourth member is the value DEFAULT selects; for example,
// LIFE's 0 picks RECOVER 100%.
const TrainingMenuItem kBattleItems[] = {
    {"LIFE", "LIFE", kLife, 0, kRecordField<LIFE>},
    {"MAGIC CIRCUIT", "MAGIC_CIRCUIT", kMagicCircuit, 0, kRecordField<MAGIC_CIRCUIT>},
    kSpacer,
    {"GUARD GAUGE", "GUARD_GAUGE", kPercent, 0, kRecordField<GUARD_GAUGE>},
    {"GUARD QUALITY", "GUARD_QUALITY", kPercent, 0, kRecordField<GUARD_QUALITY>},
    kSpacer,
    {"COUNTER HIT", "COUNTER_HIT", kCounterHit, 0, kRecordField<COUNTER_HIT>},
    {"CRITICAL HIT", "CRITICAL_HIT", kCriticalHit, 1, kRecordField<CRITICAL_HIT>},
};
const TrainingMenuItem kEnemyItems[] = {
    {"ENEMY ACTION", "ENEMY_ACTION", kEnemyAction, 0, kRecordField<ENEMY_ACTION>},
    kSpacer,
    {"ENEMY DEFENCE", "ENEMY_DEFENCE", kEnemyDefence, 0, kRecordField<ENEMY_DEFENCE>},
    {"ENEMY DEFENCE TYPE", "ENEMY_DEFENCETYPE", kDefenceType, 0, kRecordField<ENEMY_DEFENCETYPE>},
    kSpacer,
    {"AIR RECOVERY", "AIR_RECOVERY", kRecovery, 0, kRecordField<AIR_RECOVERY>},
    {"DOWN RECOVERY", "DOWN_RECOVERY", kRecovery, 0, kRecordField<DOWN_RECOVERY>},
    kSpacer,
    {"THROW RECOVERY", "THROW_RECOVERY", kThrowRecovery, 0, kRecordField<THROW_RECOVERY>},
    kSpacer,
    {"REDUCE DAMAGE", "REDUCE_DAMAGE", kReduceDamage, 0, kRecordField<REDUCE_DAMAGE>},
};
const TrainingMenuItem kDisplayItems[] = {
    {"ATTACK DISPLAY", "ATTACK_DISPLAY", kOffOn, 0, kAttackDisplayField},
    {"INPUT DISPLAY", "INPUT_DISPLAY", kOffOn, 0, kInputDisplayField},
};
const TrainingMenuItem kDummyItems[] = {
    {"REPLAY TIME DISPLAY", "REPLAY_TIME_DISPLAY", kReplayTimeDisplay, 0, kRecordField<REPLAY_TIME_DISPLAY>},
    {"REPLAY TYPE", "REPLAY_TYPE", kReplayType, 0, kRecordField<REPLAY_TYPE>},
    {"REPLAY SLOT", "REPLAY_SLOT", kReplaySlot, 0, kRecordField<REPLAY_SLOT>},
};

const TrainingSettingMenuInfo kBattleMenu{"BATTLE SETTING MENU", "TRAINING_PLAYERSETTING_MENU", kBattleItems};
const TrainingSettingMenuInfo kEnemyMenu{"ENEMY SETTING MENU", "TRAINING_ENEMYSETTING_MENU", kEnemyItems};
// The display and dummy menus share one set name on purpose: each lives in a menu of its own, so
// the name never has to tell them apart.
const TrainingSettingMenuInfo kDisplayMenu{"TRAINING DISPLAY MENU", "TRAINING_DISPLAYSETTING_MENU",
                                           kDisplayItems};
const TrainingSettingMenuInfo kDummyMenu{"DUMMY SETTING MENU", "TRAINING_DISPLAYSETTING_MENU", kDummyItems};

}  // namespace

// ---- Sets ----

CTM_SettingMenuSet::CTM_SettingMenuSet(CGameMenuManager* owner, const TrainingSettingMenuInfo& info)
    : CGameMenuSet(owner, info.setName) {
  // Both results are registered before any element. Update tells the two buttons apart by these
  // names when a choice is decided.
  AddResultName("DEFAULT");
  AddResultName("RETURN");
  // Rows follow the table order; a null id marks a spacer row, which takes no choices.
  for (const TrainingMenuItem& item : info.items) {
    if (item.id == nullptr) {
      AddElement(new CPauseMenu_SpaceElement(kSpacerHeight));
      continue;
    }
    auto* e = new CPauseMenu_SelectElement(item.label, item.id, kChoiceX);
    // Each choice pairs its label, passed twice, with its stored value, so reading the selection
    // back yields that value and not the row index.
    for (const TrainingMenuChoice& c : item.choices) e->AddChoice({c.label, c.label, c.value});
    AddElement(e);
  }
  AddElement(new CPauseMenu_SpaceElement(kSpacerHeight));
  AddElement(new CPauseMenu_NormalElement("DEFAULT", "DEFAULT"));
  AddElement(new CPauseMenu_SpaceElement(kSpacerHeight));
  AddElement(new CPauseMenu_NormalElement("RETURN", "RETURN"));
  SetCursorById(info.items.front().id);
}

CTM_PSMenuSet::CTM_PSMenuSet(CGameMenuManager* owner) : CTM_SettingMenuSet(owner, kBattleMenu) {}
CTM_ESMenuSet::CTM_ESMenuSet(CGameMenuManager* owner) : CTM_SettingMenuSet(owner, kEnemyMenu) {}
CTM_TDMenuSet::CTM_TDMenuSet(CGameMenuManager* owner) : CTM_SettingMenuSet(owner, kDisplayMenu) {}
CTM_DSMenuSet::CTM_DSMenuSet(CGameMenuManager* owner) : CTM_SettingMenuSet(owner, kDummyMenu) {}

// ---- The family ----

CTM_SettingMenu::CTM_SettingMenu(const TrainingSettingMenuInfo& info) : items_(info.items) {
  // items_ refers to a table with static storage, so the span stays valid for the whole life of
  // the menu. The layout values below are the same for all four members.
  SetTitle(info.title);
  layer = 753;
  drawBackground = 0;
  labelAlign = 2;
  centreX = kLabelX;
  glyphWidth = 14;
  y = 190;
}

CTM_SettingMenu::~CTM_SettingMenu() { Apply(); }

// Moves each row onto the choice whose value matches what its field holds now. The set must
// already exist, which is why each member builds its set before calling this.
void CTM_SettingMenu::SelectStoredValues() {
  // The menu's first set is taken as the setting set; with none, the call does nothing. Apply and
  // SetDefaults look it up the same way.
  CGameMenuSet* set = sets.empty() ? nullptr : sets[0];
  if (!set) return;
  for (const TrainingMenuItem& item : items_)
    if (item.id) set->SelectChoiceByValue(item.id, item.field.get());
}

// Copies each row's selected choice value, not its row index, into the field. An element that is
// not found, or has no selection (index below 0), leaves its field as it is. Runs from OnResult
// and again from the destructor.
void CTM_SettingMenu::Apply() {
  CGameMenuSet* set = sets.empty() ? nullptr : sets[0];
  if (!set) return;
  for (const TrainingMenuItem& item : items_) {
    if (!item.id) continue;
    CGameMenu_Element* e = set->FindElement(item.id);
    if (e && e->GetChoiceIndex() >= 0) item.field.set(e->GetChoiceValue(e->GetChoiceIndex()));
  }
}

// Only the selections move; the fields keep their old values until Apply writes them.
void CTM_SettingMenu::SetDefaults() {
  CGameMenuSet* set = sets.empty() ? nullptr : sets[0];
  if (!set) return;
  for (const TrainingMenuItem& item : items_)
    if (item.id) set->SelectChoiceByValue(item.id, item.defaultValue);
}

void CTM_SettingMenu::Update() {
  // Opacity eases by 0.0625 a frame toward 1.0 while active and toward 0.3 otherwise. From 0.3
  // upward, 11 steps reach 0.9875 and the 12th stops at 1.0.
  const float target = active ? 1.0f : 0.3f;
  opacity = opacity < target ? std::min(opacity + 0.0625f, target) : std::max(opacity - 0.0625f, target);
  // Keeps opacity within 0.3 to 1.0 even if it was set outside that range.
  opacity = std::clamp(opacity, 0.3f, 1.0f);
  MarkCursorElements();
  StepOpenClose();
  // The flag is cleared first so that one decision acts only once. DEFAULT keeps the menu open
  // with its rows reset; RETURN starts closing.
  if (decided) {
    decided = 0;
    if (resultName == "RETURN") {
      StartClosing();
    } else if (resultName == "DEFAULT") {
      SetDefaults();
    }
  }
  ++frameCount;
  ++stateFrames;
}

void CTM_SettingMenu::Draw() {
  if (backdropAlpha > 0.0f) {
    // Maps backdrop alpha 0..1 to 0..255 in the colour's top byte, with the colour bytes zero. For
    // example, 0.5 gives 127, so all four corners of the full 640 by 480 rect get 0x7F000000.
    const auto a = static_cast<uint32_t>(std::min(255.0f, backdropAlpha * 255.0f));
    // With the constructor's layer of 753, the rect goes on layer 1009.
    DrawRect(nullptr, 0, 0, 640, 480, a << 24, a << 24, a << 24, a << 24, layer + 256);
  }
  CPauseMenu_Default::Draw();
}

// ---- Members ----

CTM_PSMenu::CTM_PSMenu() : CTM_SettingMenu(kBattleMenu) {
  // The set is not kept here; it registers itself with this menu, which is where sets[0] finds it.
  // It must exist before SelectStoredValues runs, or no row would be selected. The other three
  // members follow the same order.
  new CTM_PSMenuSet(this);
  SelectStoredValues();
}
CTM_ESMenu::CTM_ESMenu() : CTM_SettingMenu(kEnemyMenu) {
  new CTM_ESMenuSet(this);
  SelectStoredValues();
}
CTM_TDMenu::CTM_TDMenu() : CTM_SettingMenu(kDisplayMenu) {
  new CTM_TDMenuSet(this);
  SelectStoredValues();
}
CTM_DSMenu::CTM_DSMenu() : CTM_SettingMenu(kDummyMenu) {
  new CTM_DSMenuSet(this);
  SelectStoredValues();
}
