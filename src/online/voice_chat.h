// Voice chat of a room: the local microphone's compressed voice goes to every room member each
// frame as a 0xFF01 message on channel 1000, and the voice members send is decompressed to
// 16-bit mono at 11000 Hz and played on one mixer voice per talker. The session server starts
// it when a lobby is created or joined, stops it when the room is left, and tells it every frame
// who is in the room; the networker's receive steps it before reading packets and offers it the
// voice messages. Everything runs on the logic thread except the mixer's buffer-end notices.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "platform/online/platform.h"
#include "platform/online/voice_playback.h"

namespace vt::audio {
class SoundDevice;
}

inline constexpr uint32_t kVoiceChatRate = 11000;
inline constexpr size_t kVoiceDecompressBytes = 22000;  // one second at 11000 Hz
inline constexpr size_t kVoiceHeaderBytes = 8;
// The device check runs when the frame counter passes this (every 61 frames).
inline constexpr uint32_t kVoiceDeviceCheckFrames = 60;
inline constexpr int32_t kVoicePeerAdded = 4;  // session state of a peer not heard from yet

// The playback side: one mixer voice per handle (counting up from 1; 0 is none), all on one
// sound device. Without a device no voice is made and received voice is dropped.
class QZSTEAM_CVoiceSound {
 public:
  // Called on the mixing thread when a block has played to its end (tests stall it there).
  using BlockEndHook = std::function<void(int32_t handle)>;

  QZSTEAM_CVoiceSound() = default;
  ~QZSTEAM_CVoiceSound();
  QZSTEAM_CVoiceSound(const QZSTEAM_CVoiceSound&) = delete;
  QZSTEAM_CVoiceSound& operator=(const QZSTEAM_CVoiceSound&) = delete;

  // Takes the device the voices play on; true once a device is held (a later call keeps the
  // first device).
  bool Init(std::shared_ptr<vt::audio::SoundDevice> device);
  // A new voice of 16-bit mono at 11000 Hz: its handle, or 0 without a device.
  int32_t CreateVoice();
  // Destroys the voice: the queued blocks are dropped, and a mixer stalled inside a notice is
  // waited for no longer than MixerVoice::kReleaseWait.
  void ReleaseVoice(int32_t handle);
  // Copies the samples into a new block of the voice; an unknown handle or a refused block drops
  // them. Returns 0.
  int32_t Submit(int32_t handle, const void* samples, uint32_t bytes);

  bool initialised() const { return device_ != nullptr; }
  size_t voiceCount() const { return voices_.size(); }
  bool hasVoice(int32_t handle) const { return voices_.count(handle) != 0; }
  // Blocks submitted to and played to their end by a voice (0 for an unknown handle).
  uint64_t blocksSubmitted(int32_t handle) const;
  uint64_t blocksEnded(int32_t handle) const;
  // Applies to voices made afterwards: each copies the hook when it is made.
  void setBlockEndHook(BlockEndHook hook) { blockEndHook_ = std::move(hook); }
  // Sees every block submitted, on the logic thread (tests record the decoded voice).
  std::function<void(int32_t handle, std::span<const int16_t> samples)> onSubmit;

 private:
  struct Voice {
    std::unique_ptr<vt::online::MixerVoice> mixer;
    uint64_t submitted = 0;
    // Shared with the voice's notices, which may outlive a release that gave up waiting.
    std::shared_ptr<std::atomic<uint64_t>> ended;
  };
  std::shared_ptr<vt::audio::SoundDevice> device_;
  std::map<int32_t, Voice> voices_;
  int32_t lastHandle_ = 0;
  BlockEndHook blockEndHook_;
  std::vector<int16_t> block_;  // the submitted bytes as aligned samples
};

struct VoicePeer {
  int32_t sessionState = kVoicePeerAdded;  // 0 once heard from, else the session error
  uint32_t lastReceiveMs = 0;
  uint32_t lastSendMs = 0;
  int32_t voice = 0;  // the sound's handle, 0 none
  int32_t inUse = 0;
};

// Why a voice message was dropped.
enum class VoiceDrop : int {
  kBadLength,   // n above 1024 or n + 8 not the message's size
  kNotPeer,     // from a user outside the peer table
  kDecompress,  // the platform refused the stream
  kCount,
};

class QZSTEAM_CVoiceChatManager {
 public:
  QZSTEAM_CVoiceChatManager(vt::online::Platform* platform, QZSTEAM_CVoiceSound& sound);
  QZSTEAM_CVoiceChatManager(const QZSTEAM_CVoiceChatManager&) = delete;
  QZSTEAM_CVoiceChatManager& operator=(const QZSTEAM_CVoiceChatManager&) = delete;

  // The session server's voice start (lobby created or joined) and stop (room left).
  void Start();
  void Stop();
  // The session server's per-frame refresh: every peer unmarked, then the room's members kept.
  void BeginPeerRefresh();
  void KeepPeer(uint64_t user);
  // Once a frame before packets are read: sends the microphone's voice, removes one peer no
  // longer kept, and checks the capture devices every 61 frames.
  void Update();
  // True when the message is taken (a voice message while voice is on), whatever its content.
  bool OnMessage(uint64_t from, std::span<const uint8_t> message);
  // Queues the message to every peer on channel 1000.
  void Broadcast(std::span<const uint8_t> message);

  bool active() const { return active_; }
  bool recording() const { return recording_; }
  int32_t captureDevices() const { return captureDevices_; }
  const std::map<uint64_t, VoicePeer>& peers() const { return peers_; }
  uint32_t drops(VoiceDrop why) const { return drops_[static_cast<size_t>(why)]; }
  // No operation of the game sets it; kept for the rule it guards.
  void setVoiceOff(bool off) { voiceOff_ = off; }

 private:
  void RemoveUnusedPeer();
  void CheckCaptureDevices();
  void OnSessionRequest(const vt::online::P2PSessionRequest& event);
  void OnConnectFail(const vt::online::P2PSessionFail& event);

  vt::online::Platform* platform_;
  QZSTEAM_CVoiceSound& sound_;
  uint64_t selfId_ = 0;
  bool active_ = false;
  bool recording_ = false;
  bool voiceOff_ = false;
  uint32_t lastSendMs_ = 0;
  int32_t captureDevices_ = 0;
  uint32_t frameCounter_ = 0;
  std::map<uint64_t, VoicePeer> peers_;
  std::vector<uint8_t> decompressed_ = std::vector<uint8_t>(kVoiceDecompressBytes);
  uint32_t drops_[static_cast<size_t>(VoiceDrop::kCount)] = {};
  vt::online::Subscription<vt::online::P2PSessionRequest> sessionRequest_;
  vt::online::Subscription<vt::online::P2PSessionFail> sessionFail_;
};

// The current context's voice chat and its sound, made on first use (null without a context or,
// for the manager, without a platform).
QZSTEAM_CVoiceChatManager* GetVoiceChatManager();
QZSTEAM_CVoiceSound* GetVoiceSound();

// What the session server and the networker call (installed as the online seams): the start
// also gives the sound the game's sound device, so that received voice is heard.
void StartVoiceChat();
void StopVoiceChat();
// The session server's update: the connected members of the session go to voice chat.
void RefreshVoicePeers();
void UpdateVoiceChat();
bool OfferVoiceMessage(uint64_t from, std::span<const uint8_t> message);
