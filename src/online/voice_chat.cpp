// Voice chat: the manager (peers, sending, receiving, the capture-device check) and the voice
// sound on the mixer.
#include "online/voice_chat.h"

#include <cstring>

#include "Dxtools/DirectSoundApp/DirectSoundApp.h"
#include "online/net_ctrl.h"
#include "online/net_messages.h"
#include "online/net_records.h"
#include "online/net_send_queue.h"
#include "online/online_objects.h"
#include "platform/audio/sound_mixer.h"
#include "platform/clock.h"

namespace {

// Times come from the platform clock in place of the system's tick count.
uint32_t NowMs() { return vt::platform::GetClock().Milliseconds(); }

uint32_t ReadU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

// ---- The voice sound ----

QZSTEAM_CVoiceSound::~QZSTEAM_CVoiceSound() {
  while (!voices_.empty()) ReleaseVoice(voices_.begin()->first);
}

bool QZSTEAM_CVoiceSound::Init(std::shared_ptr<vt::audio::SoundDevice> device) {
  if (device_ == nullptr) device_ = std::move(device);
  return device_ != nullptr;
}

int32_t QZSTEAM_CVoiceSound::CreateVoice() {
  if (device_ == nullptr) return 0;
  ++lastHandle_;
  const int32_t handle = lastHandle_;
  auto ended = std::make_shared<std::atomic<uint64_t>>(0);
  // The notice owns what it touches: a copy of the hook and the shared counter.
  auto notice = [ended, hook = blockEndHook_, handle](uint64_t) {
    ended->fetch_add(1, std::memory_order_relaxed);
    if (hook) hook(handle);
  };
  std::unique_ptr<vt::online::MixerVoice> mixer =
      vt::online::MixerVoice::Create(device_, kVoiceChatRate, std::move(notice));
  if (mixer == nullptr) return 0;
  voices_[handle] = Voice{std::move(mixer), 0, std::move(ended)};
  return handle;
}

void QZSTEAM_CVoiceSound::ReleaseVoice(int32_t handle) {
  auto it = voices_.find(handle);
  if (it == voices_.end()) return;
  // Where the audio engine's release waited without a bound for the queued buffers to play out,
  // the mixer voice's destruction drops them and waits for a notice in progress no longer than
  // its bound: a stalled mixer cannot hold the logic thread.
  voices_.erase(it);
}

int32_t QZSTEAM_CVoiceSound::Submit(int32_t handle, const void* samples, uint32_t bytes) {
  auto it = voices_.find(handle);
  if (it == voices_.end()) return 0;
  block_.resize(bytes / 2);
  if (!block_.empty()) std::memcpy(block_.data(), samples, block_.size() * 2);
  if (onSubmit) onSubmit(handle, block_);
  if (it->second.mixer->Submit(block_, it->second.submitted)) ++it->second.submitted;
  return 0;
}

uint64_t QZSTEAM_CVoiceSound::blocksSubmitted(int32_t handle) const {
  auto it = voices_.find(handle);
  return it != voices_.end() ? it->second.submitted : 0;
}

uint64_t QZSTEAM_CVoiceSound::blocksEnded(int32_t handle) const {
  auto it = voices_.find(handle);
  return it != voices_.end() ? it->second.ended->load(std::memory_order_relaxed) : 0;
}

// ---- The manager ----

QZSTEAM_CVoiceChatManager::QZSTEAM_CVoiceChatManager(vt::online::Platform* platform,
                                                     QZSTEAM_CVoiceSound& sound)
    : platform_(platform), sound_(sound) {
  if (platform_ == nullptr) return;
  sessionRequest_ = platform_->subscribe<vt::online::P2PSessionRequest>(
      [this](const vt::online::P2PSessionRequest& e) { OnSessionRequest(e); });
  sessionFail_ = platform_->subscribe<vt::online::P2PSessionFail>(
      [this](const vt::online::P2PSessionFail& e) { OnConnectFail(e); });
}

void QZSTEAM_CVoiceChatManager::Start() {
  // Once per room: a manager still active (a second create or join before the leave) keeps its
  // peers, and a recording stopped for want of a device is restarted by the device check, not here.
  if (active_ || voiceOff_ || platform_ == nullptr) return;
  selfId_ = platform_->identity().selfId();
  platform_->voice().startRecording();
  active_ = true;
  recording_ = true;
}

void QZSTEAM_CVoiceChatManager::Stop() {
  if (!active_) return;
  for (auto& [user, peer] : peers_) sound_.ReleaseVoice(peer.voice);
  peers_.clear();
  if (platform_ != nullptr) platform_->voice().stopRecording();
  active_ = false;
  recording_ = false;
}

void QZSTEAM_CVoiceChatManager::BeginPeerRefresh() {
  for (auto& [user, peer] : peers_) peer.inUse = 0;
}

void QZSTEAM_CVoiceChatManager::KeepPeer(uint64_t user) {
  if (!active_ || user == selfId_) return;
  auto it = peers_.find(user);
  if (it != peers_.end()) {
    it->second.inUse = 1;
    return;
  }
  VoicePeer peer;
  peer.inUse = 1;
  peers_.emplace(user, peer);
}

void QZSTEAM_CVoiceChatManager::Update() {
  if (!active_ || platform_ == nullptr) return;
  vt::online::Voice& voice = platform_->voice();
  // 1. The microphone's voice to every peer.
  uint32_t bytes = 0;
  const vt::online::VoiceResult r = voice.available(bytes);
  if (r == vt::online::VoiceResult::Ok && bytes > 0) {
    uint8_t message[kVoiceHeaderBytes + kNetMaxVoiceBytes];
    uint32_t n = 0;
    // The area holds 1024 bytes, so n never reaches the 65535 that the wire rule would send as 0.
    if (voice.get(std::span<uint8_t>(message + kVoiceHeaderBytes, kNetMaxVoiceBytes), n) ==
            vt::online::VoiceResult::Ok &&
        n <= kNetMaxVoiceBytes) {
      const uint32_t size = static_cast<uint32_t>(kVoiceHeaderBytes) + n;
      const uint8_t header[kVoiceHeaderBytes] = {static_cast<uint8_t>(size),
                                                 static_cast<uint8_t>(size >> 8),
                                                 static_cast<uint8_t>(kNetMsgVoice),
                                                 static_cast<uint8_t>(kNetMsgVoice >> 8),
                                                 static_cast<uint8_t>(n),
                                                 static_cast<uint8_t>(n >> 8),
                                                 static_cast<uint8_t>(n >> 16),
                                                 static_cast<uint8_t>(n >> 24)};
      std::memcpy(message, header, sizeof header);
      Broadcast(std::span<const uint8_t>(message, size));
      lastSendMs_ = NowMs();
    }
  } else if (r == vt::online::VoiceResult::NotInitialized || r == vt::online::VoiceResult::NotRecording) {
    recording_ = false;
  }
  // 2. One peer no longer kept goes.
  RemoveUnusedPeer();
  // 3. The capture devices every 61 frames.
  if (++frameCounter_ > kVoiceDeviceCheckFrames) {
    frameCounter_ = 0;
    CheckCaptureDevices();
  }
}

void QZSTEAM_CVoiceChatManager::RemoveUnusedPeer() {
  for (auto it = peers_.begin(); it != peers_.end(); ++it) {
    if (it->second.inUse != 0) continue;
    sound_.ReleaseVoice(it->second.voice);
    peers_.erase(it);
    return;
  }
}

void QZSTEAM_CVoiceChatManager::CheckCaptureDevices() {
  captureDevices_ = platform_->voice().captureDeviceCount();
  if (captureDevices_ <= 0) {
    recording_ = false;
    platform_->voice().stopRecording();
  } else if (!recording_) {
    // Kept as the game does it: the flag stays clear until the next start, so every later check
    // with a device asks to record again, which the platform takes as a no-op.
    platform_->voice().startRecording();
  }
}

bool QZSTEAM_CVoiceChatManager::OnMessage(uint64_t from, std::span<const uint8_t> message) {
  if (voiceOff_ || message.size() < kNetMsgHeaderBytes || NetMsgTypeOf(message) != kNetMsgVoice) return false;
  // From here on the message is ours whatever it holds. A peer's length is untrusted: unless
  // n <= 1024 and the message is exactly n + 8 bytes (its header saying so too), it is dropped
  // whole, and nothing past its end is read.
  if (NetMsgSize(message) != message.size() || CheckNetVoiceMessage(message) != NetMsgVerdict::kVoice) {
    ++drops_[static_cast<size_t>(VoiceDrop::kBadLength)];
    return true;
  }
  auto it = peers_.find(from);
  if (it == peers_.end()) {
    ++drops_[static_cast<size_t>(VoiceDrop::kNotPeer)];
    return true;
  }
  VoicePeer& peer = it->second;
  peer.sessionState = 0;
  const uint32_t n = ReadU32(message.data() + 4);
  if (n == 0) return true;
  peer.lastReceiveMs = NowMs();
  uint32_t written = 0;
  const vt::online::VoiceResult r = platform_->voice().decompress(message.subspan(kVoiceHeaderBytes, n),
                                                                  decompressed_, written, kVoiceChatRate);
  if (r != vt::online::VoiceResult::Ok || written > decompressed_.size()) {
    ++drops_[static_cast<size_t>(VoiceDrop::kDecompress)];
    return true;
  }
  if (written == 0) return true;
  if (peer.voice == 0) peer.voice = sound_.CreateVoice();
  sound_.Submit(peer.voice, decompressed_.data(), written);
  return true;
}

void QZSTEAM_CVoiceChatManager::Broadcast(std::span<const uint8_t> message) {
  for (auto& [user, peer] : peers_) {
    PostNetMessage(message, {user, kNetChannel, 0});
    peer.lastSendMs = NowMs();
  }
}

void QZSTEAM_CVoiceChatManager::OnSessionRequest(const vt::online::P2PSessionRequest& event) {
  auto it = peers_.find(event.remote);
  if (it == peers_.end()) return;
  it->second.sessionState = 0;
  platform_->peers().acceptSession(event.remote);
}

void QZSTEAM_CVoiceChatManager::OnConnectFail(const vt::online::P2PSessionFail& event) {
  auto it = peers_.find(event.remote);
  if (it != peers_.end()) it->second.sessionState = static_cast<int32_t>(event.error);
}

// ---- The context's voice chat ----

QZSTEAM_CVoiceSound* GetVoiceSound() { return GetContextObject(&OnlineObjects::voiceSound); }

QZSTEAM_CVoiceChatManager* GetVoiceChatManager() {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects == nullptr) return nullptr;
  if (objects->voiceChat == nullptr)
    objects->voiceChat = std::make_unique<QZSTEAM_CVoiceChatManager>(
        &vt::online::CurrentContext()->platform(), *GetVoiceSound());
  return objects->voiceChat.get();
}

void StartVoiceChat() {
  QZSTEAM_CVoiceChatManager* manager = GetVoiceChatManager();
  if (manager == nullptr) return;
  // Voice is heard from the first room on: the sound plays on the game's sound device (none:
  // received voice is decompressed and dropped).
  GetVoiceSound()->Init(GetSoundDeviceRecord().device);
  manager->Start();
}

void StopVoiceChat() {
  if (QZSTEAM_CVoiceChatManager* manager = GetVoiceChatManager()) manager->Stop();
}

void RefreshVoicePeers() {
  QZSTEAM_CVoiceChatManager* manager = GetVoiceChatManager();
  NetCtrl* ctrl = GetNetCtrl();
  if (manager == nullptr || ctrl == nullptr) return;
  manager->BeginPeerRefresh();
  // The peer record has no voice marker of its own: every connected member is kept (the manager
  // leaves out the local user).
  for (const NetPeer& p : ctrl->session.peers)
    if (p.IsConnected()) manager->KeepPeer(p.pub.userId);
}

void UpdateVoiceChat() {
  if (QZSTEAM_CVoiceChatManager* manager = GetVoiceChatManager()) manager->Update();
}

bool OfferVoiceMessage(uint64_t from, std::span<const uint8_t> message) {
  QZSTEAM_CVoiceChatManager* manager = GetVoiceChatManager();
  return manager != nullptr && manager->OnMessage(from, message);
}
