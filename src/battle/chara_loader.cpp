// Character data loading on the loader thread.
#include "battle/chara_loader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "Dxtools/BmpcutFiles/cut_sprite_sheet.h"
#include "Dxtools/GrpManager/grp_screen.h"
#include "Dxtools/Han6Draw/han6_texture_cache.h"
#include "Dxtools/Han6Files/han6_file_loading.h"
#include "Sound/soundproc.h"
#include "app/app_state.h"
#include "app/file_loader.h"
#include "app/lib_debug.h"
#include "battle/battle_seams.h"
#include "battle/battle_sound.h"
#include "battle/chara_command.h"
#include "battle/cpu_patterns.h"
#include "scene/battle_hud.h"

namespace {

// Starting position handed to InitPlayerRecord for each load slot, indexed by slot number 0..3;
// slots 2 and 3 are the partners of slots 0 and 1.
constexpr int32_t kLoadPositions[4] = {49152, 81920, 36352, 94720};

// Slots a running load writes (bit i for slot i): all four, from Start until the join.
std::atomic<uint32_t> g_LoadingSlots{0};
// Set only inside the loader thread's lambda, so CheckCharaSlotRead lets the loader read the slots
// it is writing.
thread_local bool t_OnLoaderThread = false;

// A null progress pointer makes this a no-op. The loader packs its stages into one word: slot i
// counts in the 4-bit field at bit 4*i, and the common effects, sound and stage stages have their
// own higher bits.
void Add(std::atomic<uint32_t>* progress, uint32_t v) {
  if (progress) progress->fetch_add(v, std::memory_order_acq_rel);
}

// Leaves the field alone and returns true when ok; otherwise logs the old and new values as ints,
// writes the fallback and returns false, so callers can AND the results together.
template <typename T>
bool Fix(T& field, bool ok, T value, const char* name, std::string_view source) {
  if (ok) return true;
  DebugPrint("%.*s: selection %s=%d out of range; %d used\n", static_cast<int>(source.size()), source.data(),
             name, static_cast<int>(field), static_cast<int>(value));
  field = value;
  return false;
}

}  // namespace

// Override mode 2 puts overrideValue in place of the type; any other mode keeps the selection's
// own type.
int SelectedType(const PlayerSelection& s) { return s.overrideMode == 2 ? s.overrideValue : s.type; }

namespace {
// The fields a load set-up takes from a (checked) selection.
void TakeSelection(const PlayerSelection& sel, CharaLoadSetup& s) {
  // The type is taken already resolved by SelectedType. fileSet is not copied: each caller sets
  // it.
  s.controller = sel.controller;
  s.color = sel.color;
  s.character = sel.character;
  s.side = sel.side;
  s.type = SelectedType(sel);
  s.ratio = sel.ratio;
  s.overrideMode = sel.overrideMode;
  s.overrideValue = sel.overrideValue;
}
}  // namespace

// Repairs s in place, field by field, and returns false if any field was replaced. Mode 1 with an
// overrideValue outside the list falls back to mode 0, and the value itself is kept. The mode is
// range-checked before either of these tests reads it.
bool ValidatePlayerSelection(PlayerSelection& s, std::string_view source) {
  const int count = BattleSeamCharaListCount();
  bool ok = true;
  ok &= Fix(s.controller, s.controller == 0 || s.controller == 1, 1, "controller", source);
  ok &= Fix(s.color, s.color >= 0 && s.color < 256, 0, "color", source);
  // Negative means "no character"; anything else must name a list entry.
  ok &= Fix(s.character, s.character < count, -1, "character", source);
  // A character below -1 becomes -1 without making the result false.
  if (s.character < -1) s.character = -1;
  ok &= Fix(s.fileSet, s.fileSet == 0 || s.fileSet == 1, 0, "fileSet", source);
  ok &= Fix(s.side, s.side == 0 || s.side == 1, 0, "side", source);
  ok &= Fix(s.type, s.type >= 0 && s.type <= 9, 0, "type", source);
  ok &= Fix(s.ratio, s.ratio > 0 && s.ratio <= 1000, 100, "ratio", source);
  ok &= Fix(s.overrideMode, s.overrideMode >= 0 && s.overrideMode <= 2, 0, "overrideMode", source);
  if (s.overrideMode == 1)
    ok &= Fix(s.overrideMode, s.overrideValue >= 0 && s.overrideValue < count, 0, "overrideMode", source);
  if (s.overrideMode == 2)
    ok &= Fix(s.overrideValue, s.overrideValue >= 0 && s.overrideValue <= 9, 0, "overrideValue", source);
  return ok;
}

// Works on a copy, so g_PlayerSelections is never repaired here. With allCpu == 1 the slot is
// forced to CPU control, ratio 100 and side i.
void MakeMainLoadSetup(int i, CharaLoadSetup& s, int allCpu) {
  PlayerSelection sel = g_PlayerSelections[i];
  ValidatePlayerSelection(sel, "load setup");
  s = CharaLoadSetup{};
  s.fileSet = 0;
  TakeSelection(sel, s);
  if (allCpu == 1) {
    s.controller = 1;
    s.ratio = 100;
    s.side = i;
  }
}

// The partner slot stays empty (character -1) unless there is no data-file override and the
// character is a list entry. Its second file name must also be non-empty and must not start with
// '0'. The unsigned casts reject a negative character in the same compare: -1 becomes a huge
// value.
void MakePartnerLoadSetup(int i, CharaLoadSetup& s, int allCpu) {
  PlayerSelection sel = g_PlayerSelections[i];
  ValidatePlayerSelection(sel, "load setup");
  s = CharaLoadSetup{};
  s.character = -1;
  std::string file1, file2;
  const int count = BattleSeamCharaListCount();
  if (sel.overrideMode != 1 && count > 0 &&
      static_cast<unsigned>(sel.character) < static_cast<unsigned>(count) &&
      BattleSeamCharaListFiles(sel.character, &file1, &file2) && !file2.empty() && file2[0] != '0') {
    s.fileSet = 1;
    TakeSelection(sel, s);
    if (allCpu == 1) s.side = i;
  }
}

// Slots 0 and 1 are the main characters and slots 2 and 3 their partners (i + 2). Every slot is
// cleared first, so an unfilled partner keeps character -1.
void BuildCharaLoadSetups(CharaLoadSetup setups[4], int allCpu) {
  for (int i = 0; i < 4; ++i) setups[i] = CharaLoadSetup{};
  for (int i = 0; i < 2; ++i) {
    MakeMainLoadSetup(i, setups[i], allCpu);
    MakePartnerLoadSetup(i, setups[i + 2], allCpu);
  }
}

// The set's earlier contents are freed before loading, even when the new load then fails. The
// project is released whether or not its data loaded. Returns 1 only when LoadHan6ProjectData gave
// a non-zero size.
int LoadFrameDataSet(FrameDataSet* set, std::string_view path) {
  if (!set) return 0;
  FreeFrameDataSetContents(*set);
  Han6Project* project = LoadHan6Project(path);
  const int r = project ? LoadHan6ProjectData(*set, project) : 0;
  if (r) {
    char text[300];
    std::snprintf(text, sizeof text, "%.*s size=%d LOAD OK", static_cast<int>(path.size()), path.data(), r);
    PostScreenMessage(text);
  }
  FreeHan6Project(project);
  return r ? 1 : 0;
}

// Always returns 1. A missing effect file is only logged, and the effect owner is then not set up.
// Otherwise the pages are built from the loaded sprite data, or loaded as bitmaps under the name
// "effect".
int LoadCommonEffectData() {
  char path[64];
  std::snprintf(path, sizeof path, "%seffect.txt", ".\\data\\");
  if (!LoadFrameDataSet(&g_CommonFrameData, path)) {
    DebugPrint("%s: not loaded; common effects will not appear\n", path);
    return 1;
  }
  if (g_EmbeddedSpritePixels) {
    if (CreateCutSpritePages(g_CommonFrameData.sprites, nullptr, nullptr, 0, 0)) {
      char text[300];
      std::snprintf(text, sizeof text, "%s UPDATE OK", path);
      PostScreenMessage(text);
    }
  } else {
    BattleSeamLoadCutSpritePageBitmaps(g_CommonFrameData.sprites, "effect", nullptr, nullptr);
    BattleSeamLoadPAniPageBitmaps(g_CommonFrameData.pani, "effect");
  }
  g_EffectOwner.inUse = 1;
  g_EffectOwner.obj.frameData = &g_CommonFrameData;
  InitPlayerRecord(g_EffectOwner, 255, 0, 0);
  return 1;
}

// Each record's frame-data pointer and inUse flag are cleared along with the data they refer to,
// so no record is left pointing at freed sets.
void FreeCharacterData() {
  for (int i = 0; i < kPlayerSlots; ++i) {
    FreeFrameDataSetContents(g_FrameDataSets[i]);
    FreeCharaCommandTable(g_PlayerRecords[i]);
    g_PlayerRecords[i].obj.frameData = nullptr;
    g_PlayerRecords[i].inUse = 0;
  }
  FreeFrameDataSetContents(g_CommonFrameData);
  BattleSeamFreeBattleHudGraphics();
}

int LoadCharacters(CharaLoadSetup setups[4], std::atomic<uint32_t>* progress) {
  // The result is not checked: the characters load even without common effects.
  LoadCommonEffectData();
  Add(progress, 0x10000);
  for (SideStatus& s : g_SideStatus) {
    s.hasPartner = 0;
    s.actionLock = 0;
  }
  // Slots loaded so far per side. The first slot loaded on a side sets that side's attack factor,
  // and any later one marks that the side has a partner.
  int perSide[2] = {0, 0};
  const int count = BattleSeamCharaListCount();
  for (int i = 0; i < 4; ++i) {
    CharaLoadSetup s = setups[i];
    PlayerRecord& record = g_PlayerRecords[i];
    const uint32_t step = 1u << (4 * i);
    // An empty slot is marked unused and adds no progress to its field.
    if (s.character < 0) {
      record.inUse = 0;
      continue;
    }
    ValidatePlayerSelection(s, "loader");
    // Under override mode 1 the data files come from the list entry overrideValue, while the page
    // art still goes by the selected character.
    const int f = s.overrideMode == 1 ? s.overrideValue : s.character;
    std::string data1, data2, art1, art2;
    if (f < 0 || f >= count || s.character >= count || !BattleSeamCharaListFiles(f, &data1, &data2) ||
        !BattleSeamCharaListFiles(s.character, &art1, &art2)) {
      DebugPrint("loader: slot %d names character %d outside the list; left empty\n", i, f);
      record.inUse = 0;
      continue;
    }
    const std::string& dataName = s.fileSet == 1 ? data2 : data1;
    char path[512];
    // For example, data name "abc" with type 3 gives ".\data\abc_3.txt".
    std::snprintf(path, sizeof path, "%s%s%s_%01d.txt", ".\\data", "\\", dataName.c_str(), s.type);
    FrameDataSet& set = g_FrameDataSets[i];
    // The result is not checked: if the load fails, the slot is still marked in use below, with an
    // empty set.
    LoadFrameDataSet(&set, path);
    if (set.patterns && !set.patterns->patterns[0])
      DebugPrint("%s: no pattern 0; bad frames will have nothing to fall back to\n", path);
    Add(progress, step);

    // Palette: N palettes of 1024 bytes after a 4-byte count, N checked against the size.
    std::vector<uint8_t> palette;
    std::snprintf(path, sizeof path, "%s%s%s.pal", ".\\data", "\\", dataName.c_str());
    if (DataBuffer pal = LoadDataFile(path)) {
      int32_t n = 0;
      // The count is copied in host byte order; a file under 4 bytes leaves n at 0.
      if (pal.size() >= 4) std::memcpy(&n, pal.data(), 4);
      // Example: 3086 bytes gives (3086 - 4) / 1024 = 3 whole palettes. A declared count above
      // that is cut to 3, and a negative count becomes 0.
      const int64_t fits = pal.size() >= 4 ? (static_cast<int64_t>(pal.size()) - 4) / 1024 : 0;
      if (n < 0 || n > fits) {
        DebugPrint("%s: %d palettes declared, %lld present\n", path, n, static_cast<long long>(fits));
        n = static_cast<int32_t>(n < 0 ? 0 : fits);
      }
      // A colour with no palette leaves the vector empty, and the calls below then pass null.
      if (s.color >= 0 && s.color < n) {
        const uint8_t* p = pal.data() + 4 + 1024 * static_cast<size_t>(s.color);
        palette.assign(p, p + 1024);
      }
    }
    Add(progress, step);

    // The page map is sized from the sheet's page count.
    std::vector<uint8_t> pageMap;
    if (set.sprites) {
      // The map has at least one entry, even for a sheet with no pages. The loop below counts only
      // entries that lie inside both n and the map.
      pageMap.assign(static_cast<size_t>(std::max(set.sprites->pageCount, 1)), 0);
      const int n = MarkUsedCutSprites(set.patterns, set.sprites, pageMap.data(), pageMap.size());
      int used = 0;
      for (int k = 0; k < n && k < static_cast<int>(pageMap.size()); ++k) used += pageMap[k] != 0;
      char text[64];
      std::snprintf(text, sizeof text, "TPAGE %d/%d", used, n);
      PostScreenMessage(text);
    }
    Add(progress, step);
    if (g_EmbeddedSpritePixels) {
      if (set.sprites)
        CreateCutSpritePages(set.sprites, palette.empty() ? nullptr : palette.data(), pageMap.data(),
                             pageMap.size(), 0);
      if (set.pani) CreatePAniTextures(set.pani);
    } else {
      // Page bitmaps go by the selected character's own file names (they differ from the data
      // names only under an override of the data files).
      const std::string& artName = s.fileSet == 1 ? art2 : art1;
      BattleSeamLoadCutSpritePageBitmaps(set.sprites, artName.c_str(),
                                         palette.empty() ? nullptr : palette.data(),
                                         pageMap.empty() ? nullptr : pageMap.data());
      BattleSeamLoadPAniPageBitmaps(set.pani, artName.c_str());
    }
    Add(progress, step);

    record.inUse = 1;
    record.obj.frameData = &set;
    Add(progress, step);

    std::snprintf(path, sizeof path, "%s%s%s_%01d_c.txt", ".\\data", "\\", dataName.c_str(), s.type);
    LoadCharaCommandFile(record, path);
    // Partners face by their side (slot i & 1), not by their slot number.
    InitPlayerRecord(record, s.side, kLoadPositions[i], i & 1);
    Add(progress, step);

    record.obj.controller = s.controller == 1 ? 1 : 0;
    record.obj.playerIndex = static_cast<uint8_t>(i);
    record.obj.dataIndex = static_cast<uint8_t>(i);
    // The character index is now known to be in the list, and it is narrowed to 8 bits like the
    // other indices.
    record.obj.charaIndex = static_cast<uint8_t>(s.character);
    record.obj.fileCharaIndex = static_cast<uint8_t>(f);
    record.obj.colorIndex = static_cast<uint8_t>(s.color);
    LoadCharacterCpuPatterns(i);
    Add(progress, step);

    LoadCharacterSeList(i, f, s.fileSet);
    Add(progress, step);

    const int side = s.side;
    // side was checked to be 0 or 1, so perSide and g_SideStatus are indexed inside their bounds.
    if (perSide[side] != 0) {
      g_SideStatus[side].hasPartner = 1;
    } else {
      // The factor follows the side's own selection (not the all-CPU setup), range-checked
      // like every selection field the loader reads.
      PlayerSelection sel = g_PlayerSelections[i & 1];
      ValidatePlayerSelection(sel, "loader");
      const int ratio = sel.ratio;
      // float32: ratio / 100 in single precision.
      g_SideStatus[side].attackFactor = ratio == 40    ? 0.5f
                                        : ratio == 160 ? 1.5f
                                                       : static_cast<float>(ratio) / 100.0f;
    }
    ++perSide[side];
    LoadBattleHudGraphics(i, side, f, -1);
    // A slot loaded in full adds 9 to its 4-bit field, which stays below the field's limit of 15.
    Add(progress, step);
  }
  return 1;
}

// Stage values: 0x80000000 at the start, 0x80100000 after the setups, 0x80200000 after the sounds
// are freed. With all four slots loaded, the load finishes at 0x82219999 (0x10000 for effects,
// nibbles of 9, two 0x1000000 steps).
uint32_t CCharaDataLoader::LoadAll() {
  progress.store(0x80000000u, std::memory_order_release);
  CharaLoadSetup setups[4];
  BuildCharaLoadSetups(setups, allCpu);
  progress.store(0x80100000u, std::memory_order_release);
  BattleSeamFreeCharacterSounds();
  Add(&progress, 0x100000);
  LoadCharacters(setups, &progress);
  Add(&progress, 0x1000000);
  BattleSeamLoadStageBgFile();
  Add(&progress, 0x1000000);
  return progress.load(std::memory_order_acquire);
}

void CCharaDataLoader::NoteLoadStarting() { ended_.store(false, std::memory_order_release); }

// ended_ is set under the mutex, so a waiter between its check of the flag and its wait cannot
// miss the notify.
void CCharaDataLoader::NoteLoadEnded() {
  {
    std::lock_guard<std::mutex> lock(endMutex_);
    ended_.store(true, std::memory_order_release);
  }
  endSignal_.notify_all();
}

// Returns false as soon as a quit is requested before the load ends, and true once it has ended.
bool CCharaDataLoader::WaitForLoadEnd() {
  std::unique_lock<std::mutex> lock(endMutex_);
  // The quit request comes with no signal of ours, so it is looked at every 10 ms.
  while (!ended_.load(std::memory_order_acquire)) {
    if (g_QuitRequested.load(std::memory_order_acquire)) return false;
    endSignal_.wait_for(lock, std::chrono::milliseconds(10));
  }
  return true;
}

#ifndef NDEBUG
// Debug builds only: aborts when a thread other than the loader reads a slot whose bit is still
// set; the bits are cleared only by JoinThread.
void CheckCharaSlotRead(int slot) {
  if (t_OnLoaderThread || slot < 0 || slot >= kPlayerSlots) return;
  if (g_LoadingSlots.load(std::memory_order_acquire) & (1u << slot)) {
    std::fprintf(stderr, "character slot %d read while the loader thread writes it (before the join)\n",
                 slot);
    std::abort();
  }
}
#endif

CCharaDataLoaderWin::~CCharaDataLoaderWin() {
  // At exit the sound front end may be torn down already: only the thread is joined here.
  if (thread_.joinable()) thread_.join();
}

// A previous thread is joined first, so two loads never run together. The slot bits and sound
// slots are claimed before the thread exists. If the thread cannot be created, both are released
// and 0 is returned.
int CCharaDataLoaderWin::Start() {
  if (HasThread()) JoinThread();
  // The sprite cache belongs to the logic thread: flushed here, before the thread starts.
  FlushHan6TextureCache();
  NoteLoadStarting();
  // With four slots this is 0xF, one bit per slot.
  g_LoadingSlots.store((1u << kPlayerSlots) - 1, std::memory_order_release);
  // The thread frees and fills the characters' sound slots: the sound front end keeps off them.
  BeginLoaderSoundSlots();
  try {
    thread_ = std::thread([this] {
      t_OnLoaderThread = true;
      LoadAll();
      NoteLoadEnded();
    });
  } catch (const std::system_error&) {
    g_LoadingSlots.store(0, std::memory_order_release);
    EndLoaderSoundSlots();
    return 0;
  }
  return 1;
}

// The slot bits and sound slots are released only after the join, once the loader can no longer
// write them. Returns 0 when there was no thread to join.
int CCharaDataLoaderWin::JoinThread() {
  if (!thread_.joinable()) return 0;
  thread_.join();
  g_LoadingSlots.store(0, std::memory_order_release);
  EndLoaderSoundSlots();
  return 1;
}

int CCharaDataLoaderWin::HasThread() { return thread_.joinable() ? 1 : 0; }

// True only while a thread still exists (not yet joined) and its load has signalled its end.
int CCharaDataLoaderWin::IsFinished() { return thread_.joinable() && LoadEnded() ? 1 : 0; }

// One loader for the whole program, built on first use and destroyed at exit.
CCharaDataLoader& GetCharaDataLoader() {
  static CCharaDataLoaderWin loader;
  return loader;
}

// Returns 0 when no load is running or a quit cut the wait short; otherwise returns the join's
// result.
int WaitCharaDataLoader() {
  CCharaDataLoader& loader = GetCharaDataLoader();
  if (!loader.HasThread()) return 0;
  // Woken by the load's end instead of polling it, so a load costs no extra sleep step.
  if (!loader.WaitForLoadEnd()) return 0;
  return loader.JoinThread();
}
