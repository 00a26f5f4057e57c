// Effect slots, the music list and stream, the voice and the volumes.
#include "Sound/soundproc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Dxtools/DirectSoundApp/sound_file_data.h"
#include "app/app_state.h"
#include "app/lib_debug.h"
#include "app/save_data.h"

uint8_t g_SeRequest[kSeSlotCount];
std::array<std::unique_ptr<CDSoundBuffer>, kSoundSlotCount> g_SeSlots;
std::array<std::string, kSoundSlotCount> g_SeSlotNames;
std::array<SoundSlotLength, kSoundSlotCount> g_SeSlotLengths;
std::array<BgmEntry, kBgmEntryCount> g_BgmList;
std::unique_ptr<CDSoundStreamBuffer> g_BgmStream;
int g_BgmIndex = -1;
int g_BgmPrepared = 0;
int g_BgmPlaying = 0;
int32_t g_BgmVolume = 0;
std::atomic<int32_t> g_SeVolume{0};

namespace {

std::atomic<bool> g_LoaderHoldsSlots{false};

// Whether the front end's walks must pass this slot by: a load holds the character slots.
bool HeldByLoader(int slot, bool loading) {
  // Only slots 400 through 1399 are skipped, and only while `loading` is true. `loading` is read
  // once per walk, so one walk never mixes both answers.
  return loading && slot >= kLoaderSeSlotFirst && slot < kLoaderSeSlotEnd;
}

}  // namespace
int g_VoiceState = 0;
std::string g_VoiceFile;
int g_AttractMute = 0;
int g_BgmFormat = 0;

// The three fields are copied from `g_GameData` on every call. With no record, callers treat the
// missing options as silence (`ApplySoundVolumes`) or as mute (`ApplyMuteRule`).
std::optional<SoundGameOptions> GetSoundOptions() {
  if (g_GameData == nullptr) return std::nullopt;
  SoundGameOptions o;
  o.BgmVolume = g_GameData->BgmVolume;
  o.SeVolume = g_GameData->SeVolume;
  o.BackgroundSound = g_GameData->BackgroundSound;
  return o;
}

// The result is truncated toward zero. Step 6 gives -1000.0002, which becomes -1000. Step 20 gives
// -3333. Step 21 or more gives `kSilentVolume`. A negative step is raised to 0, which is full
// volume.
int32_t VolumeFromStep(int32_t step) {
  if (step >= 21) return kSilentVolume;
  if (step < 0) step = 0;
  return static_cast<int32_t>(step * -166.6667);
}

// Nothing changes unless `g_AttractMute` is set. While it is set, the volume passes through only
// if options exist and `BackgroundSound` is nonzero.
int32_t ApplyMuteRule(int32_t volume) {
  if (g_AttractMute == 0) return volume;
  std::optional<SoundGameOptions> options = GetSoundOptions();
  if (!options || options->BackgroundSound == 0) return kSilentVolume;
  return volume;
}

// ---- the music list ----

namespace {

// A value's text up to the end of its line or a comment, without trailing blanks.
std::string ValueText(const char* v, size_t maxChars) {
  // Text stops at NUL, CR, LF or "//". Reading `v[1]` is only reached when `v[0]` is '/', so it
  // never runs past the NUL. The length cap applies after the blanks are trimmed, so "stage01  //
  // x" gives "stage01".
  std::string out;
  while (v != nullptr && *v != '\0' && *v != '\r' && *v != '\n' && !(v[0] == '/' && v[1] == '/')) out += *v++;
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  if (out.size() > maxChars) out.resize(maxChars);
  return out;
}

}  // namespace

void ParseBgmList(IniFile& ini) {
  for (int n = 0; n < kBgmEntryCount; ++n) {
    BgmEntry& e = g_BgmList[n];
    // Every entry is cleared first. A missing section therefore leaves `present` 0, and a missing
    // key keeps its default.
    e = BgmEntry{};
    char section[16];
    // The section names run from "BGM_000" to "BGM_149".
    std::snprintf(section, sizeof section, "BGM_%03d", n);
    if (ini.SelectSection(section) == nullptr) continue;
    e.present = 1;
    if (const char* v = ini.FindKey(section, "IsLoop"))
      e.IsLoop = static_cast<int32_t>(std::strtol(v, nullptr, 10));
    // `strtof` is widened to double, so `LoopPos` has only float precision.
    if (const char* v = ini.FindKey(section, "LoopPos"))
      e.LoopPos = static_cast<double>(std::strtof(v, nullptr));
    if (const char* v = ini.FindKey(section, "File")) e.File = ValueText(v, 32);
  }
}

int LoadBgmList() {
  IniFile ini;
  // A load result of 0 is reported but not returned early. `ParseBgmList` still runs and empties
  // every entry.
  int loaded = ini.Load(".\\bgm\\bgm.txt");
  if (loaded == 0) DebugPrint("sound: .\\bgm\\bgm.txt is missing; no music\n");
  ParseBgmList(ini);
  return loaded;
}

// ---- start-up and effect slots ----

int InitSound() {
  // If the device does not answer 1, the request array and the music list are left untouched.
  if (InitSoundDevice() != 1) return 0;
  std::memset(g_SeRequest, 0, sizeof g_SeRequest);
  LoadBgmList();
  return 1;
}

void StartUpSound() {
  // Attract mute is set before the volumes are applied, so `ApplySoundVolumes` already follows the
  // mute rule. The remaining steps run even with no device.
  g_AttractMute = 1;
  if (InitSound() == 0) DebugPrint("sound: no sound device; the game runs silent\n");
  StopBgm();
  FreeBgm();
  g_BgmFormat = 2;
  ApplySoundVolumes();
}

void FreeSoundSlot(int slot) {
  if (slot < 0 || slot >= kSoundSlotCount) return;
  g_SeSlots[slot].reset();
  g_SeSlotNames[slot].clear();
  // The length is reset too, so an empty slot always reports 0 frames and rate 0.
  g_SeSlotLengths[slot] = SoundSlotLength{};
}

namespace {

// A sound file (.ogg, else .wav) decoded into a buffer, with its length.
DecodedSound DecodeSoundFile(const char* path) {
  DecodedSound out;
  CGetSoundFileDataWin reader;
  MemorySourceDesc desc;
  // Ogg is tried first. Wav is tried only when the Ogg open or its data read fails.
  if (reader.Open(path, "ogg") && reader.GetData(&desc)) {
    COggSource info;
    // The length comes from parsing alone, apart from creating the buffer. A null sound can still
    // carry a length, and a failed parse leaves the length at 0.
    if (info.Open(desc) == 1 && info.format().blockAlign != 0) {
      // For example, a `totalSize` of 176400 with `blockAlign` 4 gives 44100 frames.
      out.length.frames = info.totalSize() / info.format().blockAlign;
      out.length.rate = info.format().samplesPerSec;
    }
    info.Close();
    out.sound = CreateOggSound(desc);
  } else if (reader.Open(path, "wav") && reader.GetData(&desc)) {
    WavImage wav;
    if (ParseWavImage(desc.image->bytes(), desc.image->name().c_str(), &wav) && wav.format.blockAlign != 0) {
      out.length.frames = static_cast<uint32_t>(wav.samples.size() / wav.format.blockAlign);
      out.length.rate = wav.format.samplesPerSec;
    }
    out.sound = CreateWavSound(desc.image->bytes(), desc.image->name().c_str());
  }
  return out;
}

std::string SystemSoundName(int slot) {
  char name[32];
  // Slot 7 gives "SE007".
  std::snprintf(name, sizeof name, "SE%03d", slot);
  return name;
}

}  // namespace

// The range check uses `kSoundSlotCount`, so it covers the voice slot. The slot is not freed
// first. The old buffer goes when the unique_ptr is reassigned, but the name is left as it was.
bool LoadSoundFile(const char* path, int slot) {
  if (path == nullptr || slot < 0 || slot >= kSoundSlotCount) {
    DebugPrint("sound: slot %d is out of range\n", slot);
    return false;
  }
  DecodedSound decoded = DecodeSoundFile(path);
  g_SeSlotLengths[slot] = decoded.length;
  g_SeSlots[slot] = std::move(decoded.sound);
  return g_SeSlots[slot] != nullptr;
}

std::vector<DecodedSound> DecodeSystemSoundEffects(const std::function<bool()>& stop) {
  std::vector<DecodedSound> sounds;
  sounds.reserve(kSystemSeCount);
  // The vector's entry i belongs to slot i. An early stop gives a shorter vector, and a failed
  // decode still adds an entry, with a null sound.
  for (int slot = 0; slot < kSystemSeCount; ++slot) {
    // Start-up's longest step: a quit request (a stop signal) ends it.
    if (g_QuitRequested.load(std::memory_order_acquire) || (stop && stop())) break;
    sounds.push_back(DecodeSoundFile((".\\se\\normal_se\\" + SystemSoundName(slot)).c_str()));
  }
  return sounds;
}

int InstallSystemSoundEffects(std::vector<DecodedSound> sounds) {
  int loaded = 0;
  // At most 200 slots are installed. Slots past the vector's size keep whatever they held.
  const size_t count = std::min<size_t>(sounds.size(), kSystemSeCount);
  for (size_t i = 0; i < count; ++i) {
    const int slot = static_cast<int>(i);
    FreeSoundSlot(slot);
    g_SeSlotLengths[slot] = sounds[i].length;
    g_SeSlots[slot] = std::move(sounds[i].sound);
    if (g_SeSlots[slot]) {
      ++loaded;
      g_SeSlots[slot]->SetVolume(ApplyMuteRule(g_SeVolume));
    }
    // The name is set even when the sound is null, so a failed system effect still has a name.
    g_SeSlotNames[slot] = SystemSoundName(slot);
  }
  return loaded;
}

// Both steps run on this thread with no stop signal, so every system effect is tried.
int LoadSystemSoundEffects() { return InstallSystemSoundEffects(DecodeSystemSoundEffects()); }

uint32_t LoadSoundSlot(const char* path, int slot) {
  // Unlike `LoadSoundFile`, this only accepts 0..1499, so the voice slot cannot be filled this
  // way.
  if (path == nullptr || slot < 0 || slot >= kSeSlotCount) {
    DebugPrint("sound: effect slot %d is out of range\n", slot);
    return 0;
  }
  FreeSoundSlot(slot);
  if (!LoadSoundFile(path, slot)) return 0;
  std::string_view p(path);
  size_t cut = p.find_last_of('\\');
  // For example, ".\se\chara\a.ogg" gives "a.ogg". A path with no backslash is kept whole.
  g_SeSlotNames[slot] = std::string(cut == std::string_view::npos ? p : p.substr(cut + 1));
  g_SeSlots[slot]->SetVolume(ApplyMuteRule(g_SeVolume));
  // The result is 0 on any failure, otherwise the buffer's `totalSize`.
  return g_SeSlots[slot]->totalSize();
}

// ---- music ----

void FreeBgm() {
  // The stream is destroyed without a `Stop` call of its own. `LoadBgm` and `StartUpSound` call
  // `StopBgm` first.
  g_BgmStream.reset();
  g_BgmPrepared = 0;
  g_BgmPlaying = 0;
  g_BgmIndex = -1;
}

int LoadBgm(int n) {
  if (n < 0 || n >= kBgmEntryCount) {
    DebugPrint("sound: music %d is out of range\n", n);
    return 0;
  }
  // The current track is stopped and freed before the entry is checked. An empty entry or a
  // missing file therefore leaves no music at all.
  StopBgm();
  FreeBgm();
  const BgmEntry& e = g_BgmList[n];
  if (e.present == 0 || e.File.empty()) return 0;
  // `File` "stage01" gives ".\bgm\stage01.ogg".
  std::string path = ".\\bgm\\" + e.File + ".ogg";
  std::optional<std::vector<uint8_t>> bytes = ReadSoundDataFile(path);
  if (!bytes) {
    DebugPrint("sound: %s is missing\n", path.c_str());
    return 0;
  }
  g_BgmStream = CreateStreamSound(MakeMemorySource(std::move(*bytes), path));
  if (!g_BgmStream) return 0;
  g_BgmStream->SetLoop(e.IsLoop != 0, e.LoopPos);
  // `g_BgmIndex` and `g_BgmPrepared` are set only on full success, and `StartBgm` requires
  // `g_BgmPrepared`.
  g_BgmIndex = n;
  g_BgmPrepared = 1;
  return 1;
}

void StartBgm() {
  if (g_BgmPrepared == 0 || !g_BgmStream) return;
  // The stream is silenced before it is reprimed and played. The real volume goes on only after
  // `Play`.
  g_BgmStream->SetVolume(kSilentVolume);
  // A stream that played before would go on from where its decoding stopped: start afresh.
  g_BgmStream->Reprime();
  g_BgmStream->Play();
  g_BgmPlaying = 1;
  g_BgmStream->SetVolume(ApplyMuteRule(g_BgmVolume));
}

void StopBgm() {
  // The stream is stopped only when all four conditions hold. The stored volume is applied again
  // in every case, through the mute rule.
  if (g_BgmStream && g_BgmStream->IsPlaying() && g_BgmPlaying != 0 && g_BgmIndex >= 0) {
    g_BgmStream->Stop();
    g_BgmPlaying = 0;
  }
  SetBgmVolume(g_BgmVolume);
}

void PauseBgm() {
  // `g_BgmPlaying` stays 1. A later `StopBgm` can still pass its test, and `StartBgm` reprimes the
  // stream.
  if (g_BgmStream && g_BgmPlaying != 0) g_BgmStream->Stop();
}

void ApplyBgmVolume(int32_t v) {
  // The value is not stored. `g_BgmVolume` keeps its old value.
  if (g_BgmStream) g_BgmStream->SetVolume(ApplyMuteRule(v));
}

void SetBgmVolume(int32_t v) {
  int32_t applied = ApplyMuteRule(v);
  if (g_BgmStream) g_BgmStream->SetVolume(applied);
  // The stored value is the one after the mute rule. A silenced value stays stored once the mute
  // is lifted, until the volume is set again.
  g_BgmVolume = applied;
}

void SetSeVolume(int32_t v) {
  int32_t applied = ApplyMuteRule(v);
  const bool loading = LoaderHoldsSoundSlots();
  // Only effect slots 0..1499 are walked. The voice slot and the slots above it keep their volume.
  for (int slot = 0; slot < kSeSlotCount; ++slot) {
    if (HeldByLoader(slot, loading)) continue;
    if (g_SeSlots[slot]) g_SeSlots[slot]->SetVolume(applied);
  }
  // The raw value is stored, not `applied`. Later loads apply the mute rule to it again.
  g_SeVolume = v;
}

void ApplySoundVolumes() {
  std::optional<SoundGameOptions> options = GetSoundOptions();
  // With no save record, music and effects are both set to silence.
  int32_t bgm = options ? VolumeFromStep(options->BgmVolume) : kSilentVolume;
  int32_t se = options ? VolumeFromStep(options->SeVolume) : kSilentVolume;
  SetBgmVolume(bgm);
  SetSeVolume(se);
}

void UpdateSoundRequests() {
  const bool loading = LoaderHoldsSoundSlots();
  for (int slot = 0; slot < kSeSlotCount; ++slot) {
    if (HeldByLoader(slot, loading)) continue;
    // Only request value 1 plays a slot.
    if (g_SeRequest[slot] == 1 && g_SeSlots[slot]) g_SeSlots[slot]->Play();
  }
  // Every request is cleared, including those for held slots. Those requests are dropped, not
  // deferred.
  std::memset(g_SeRequest, 0, sizeof g_SeRequest);
}

bool SystemSoundRequested() {
  // Only the first 200 request bytes are checked.
  return std::any_of(g_SeRequest, g_SeRequest + kSystemSeCount, [](uint8_t r) { return r != 0; });
}

void BeginLoaderSoundSlots() { g_LoaderHoldsSlots.store(true, std::memory_order_release); }

void EndLoaderSoundSlots() {
  // The flag is cleared before the walk, so walks starting from here on include these slots again.
  g_LoaderHoldsSlots.store(false, std::memory_order_release);
  // The loader gave each sound the volume of its moment; a later change passed these slots by.
  const int32_t applied = ApplyMuteRule(g_SeVolume);
  for (int slot = kLoaderSeSlotFirst; slot < kLoaderSeSlotEnd; ++slot) {
    if (g_SeSlots[slot]) g_SeSlots[slot]->SetVolume(applied);
  }
}

bool LoaderHoldsSoundSlots() { return g_LoaderHoldsSlots.load(std::memory_order_acquire); }

void RequestSoundEffect(int slot) {
  if (slot < 0 || slot >= kSeSlotCount) {
    DebugPrint("sound: effect request %d is out of range\n", slot);
    return;
  }
  g_SeRequest[slot] = 1;
}

// ---- voice ----

int PlayVoiceStream(const char* path) {
  // The voice is stopped before its slot is freed. The state is reset first, so a null path leaves
  // no voice and returns 0.
  if (g_SeSlots[kVoiceSlot]) g_SeSlots[kVoiceSlot]->Stop();
  FreeSoundSlot(kVoiceSlot);
  g_VoiceState = 0;
  if (path == nullptr) return 0;
  // At most 259 characters of the path are kept.
  g_VoiceFile = std::string(path).substr(0, 259);
  g_VoiceState = 1;
  if (LoadSoundFile(path, kVoiceSlot)) {
    g_SeSlots[kVoiceSlot]->SetVolume(ApplyMuteRule(g_SeVolume));
    g_SeSlots[kVoiceSlot]->Play();
  }
  // The state reaches 100 even when the file failed to load. It is 1 only while this call is still
  // running.
  g_VoiceState = 100;
  return 1;
}

int IsVoiceStreamBusy() { return g_VoiceState == 1 ? 1 : 0; }

void ReleaseSound() {
  if (g_SeSlots[kVoiceSlot]) g_SeSlots[kVoiceSlot]->Stop();
  // All 1600 slots are freed, including the voice slot, and the music stream is freed before the
  // device is released.
  for (int slot = 0; slot < kSoundSlotCount; ++slot) FreeSoundSlot(slot);
  g_VoiceState = 0;
  FreeBgm();
  ReleaseSoundDevice();
}
