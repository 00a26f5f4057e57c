// The TCP control channel's bytes: the scrambled hello and its verdicts, the message builders,
// framing of a receive buffer by the size table with its protocol errors, the send buffer that
// never cuts a message, and the start-barrier step queues that code 28 fills.
//
// Everything here is socket-free: the peer object reads the socket into a ControlReceiveBuffer,
// acts on each complete message Next() gives, and hands its sends to a ControlSendBuffer with a
// function that writes to the socket.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace net {

constexpr int32_t kDirectProtocolVersion = 10704;

// Control codes.
enum : int32_t {
  kCodeHelloAccepted = 1,  // host: the client's hello was accepted
  kCodeVersion = 2,
  kCodeVersionMismatch = 3,
  kCodeHello = 4,
  kCodeModeMismatch = 5,
  // 6 to 10 are the receiver's own hello verdicts, kept in the last-code word; never sent.
  kCodeHelloRefused = 11,
  kCodeHelloDamagedByClient = 12,
  kCodeHelloDamagedByHost = 13,
  kCodeVersionAccepted = 14,
  kCodeBusy = 15,
  kCodeMatchRules = 16,
  kCodeUdpPort = 17,
  kCodeUdpTestStart = 18,
  kCodeUdpTestNotYet = 19,
  kCodeUdpTestReceived = 20,
  kCodeUdpTestProbeSent = 21,
  kCodeUdpTestAgain = 22,
  kCodeUdpTestFailed = 23,
  kCodeUdpTestsDone = 24,
  kCodePingResult = 25,
  kCodePingFailed = 26,
  kCodeReady = 27,
  kCodeBarrierStep = 28,
  kCodeDisconnect = 31,
  kCodeChat = 32,
  kCodeKeepAlive = 33,
  kCodeKeepAliveAnswer = 34,
  kCodePeerEnd = 35,
};

// ---- Hello ----

// Verdicts of ReceiveHello, written to the last-code word.
enum : int32_t {
  kHelloVerdictDamaged = 6,   // the checksum did not come back to 0
  kHelloVerdictRefused = 8,   // acceptance word 0
  kHelloVerdictMismatch = 9,  // mode word or match id differ
  kHelloVerdictAccepted = 10,
};

constexpr size_t kHelloSize = 168;
constexpr size_t kHelloBlockWords = 29;

// One side's selection, wins and stage as the hello carries them.
struct CMatchingMatiukeVSData {
  int32_t selection[3] = {-1, 0, -1};
  int32_t wins = 0;
  int32_t reserved = 0;
  int32_t stage = -1;
  int32_t stageCopy = -1;
};

struct HelloRecord {
  int32_t wins = 0;
  int32_t losses = 0;
  int32_t fourth = 0;
};

// A side's texts, each NUL-terminated within its slot.
struct HelloTexts {
  char text[25] = {};
  char name[17] = {};
  char text2[17] = {};
  char comment[33] = {};
};

struct HelloContent {
  int32_t modeWord = 0;
  int32_t matchId = 0;
  CMatchingMatiukeVSData vsData;
  HelloTexts texts;
  HelloRecord record;
};

// What ReceiveHello read. vsData is the peer's when `extension` is set; texts and record only
// with verdict 10 (the caller stores them then and nothing else).
struct HelloReceived {
  int32_t verdict = kHelloVerdictDamaged;
  bool extension = false;
  int32_t modeWord = 0;
  int32_t matchId = 0;
  CMatchingMatiukeVSData vsData;
  HelloTexts texts;
  HelloRecord record;
};

// The whole code-4 message (168 bytes, the code included) for `seed` (the low 32 bits of the
// high-resolution counter, sent in clear).
std::array<uint8_t, kHelloSize> BuildHello(const HelloContent& own, uint32_t seed);
// The same from a plain 116-byte block as it stands (tests and fuzzing write blocks that no
// sender would, e.g. acceptance 0 or texts without their NUL) and any extension flag.
std::array<uint8_t, kHelloSize> BuildHelloFromBlock(std::span<const uint8_t, kHelloBlockWords * 4> plainBlock,
                                                    uint32_t seed, int32_t extension, int32_t modeWord,
                                                    int32_t matchId, const CMatchingMatiukeVSData& vsData);

// Reads a code-4 message of exactly 168 bytes (another size: verdict 6). With the extension flag
// 1, a mode word other than ownModeWord, or match ids that differ while both modes are 1, give
// verdict 9 before the block is looked at; then a checksum that does not come back to 0 gives 6,
// an acceptance word of 0 gives 8, else 10.
HelloReceived ReceiveHello(std::span<const uint8_t> message, int32_t ownModeWord, int32_t ownMatchId);

// Copies `text` into a slot up to its NUL, at most slot - 1 bytes, always terminated.
void CopyHelloText(std::span<char> slot, std::span<const char> text);

// ---- Builders ----

struct MatchRulesMessage {
  uint32_t stamp = 0;  // the shared random seed (the host's high-resolution counter)
  uint32_t versusWinCount = 0;
  uint32_t timeSpeed = 0;
  uint32_t damageLevel = 0;
  uint32_t rowSelector = 0;
  uint32_t zero = 0;
};

struct PingResultMessage {
  int32_t sum = 0;
  int32_t half = 0;
  int32_t margin = 0;
  int32_t level = 0;
  std::array<int32_t, 10> samples{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

std::array<uint8_t, 4> BuildCodeMessage(int32_t code);
// Codes 2 (version), 33 (keep-alive miss count) and 34 (its answer).
std::array<uint8_t, 8> BuildCodeValueMessage(int32_t code, int32_t value);
std::array<uint8_t, 28> BuildMatchRulesMessage(const MatchRulesMessage& rules);
std::array<uint8_t, 6> BuildUdpPortMessage(uint16_t port);
std::array<uint8_t, 60> BuildPingResultMessage(const PingResultMessage& result);
std::array<uint8_t, 12> BuildBarrierStepMessage(int32_t side, int32_t step);
// A chat message; texts above 256 bytes are cut to 256.
std::vector<uint8_t> BuildChatMessage(std::string_view text);

// How SendMessageCode sends a code: codes with their own senders send nothing through it.
enum class ControlSendKind { kNone, kPlain, kRules, kPort, kCounted };
ControlSendKind SendKindForCode(int32_t code);

// ---- Receiving ----

// Why a stream was refused. Each ends the link as the peer's close would.
enum class ControlProtocolError {
  kNone,
  kUnknownCode,       // 0, 29, 30, below 0 or above 35
  kVerdictCode,       // 6 to 10: the receiver's own verdicts, which a peer must not send
  kChatLength,        // code 32 with a length outside 0..256
  kBarrierSide,       // code 28 with a side other than the peer's
  kBarrierQueueFull,  // code 28 with 32 steps of that side already waiting
};
const char* ControlProtocolErrorText(ControlProtocolError error);

// Size of a whole message by its code (the code word included), 0 for a code a peer may not send.
// Code 32 gives its 8-byte head; the text's length follows in it.
size_t ControlMessageSize(int32_t code);

// One complete message. `bytes` is the whole message, valid until the buffer is next changed.
struct ControlMessage {
  int32_t code = 0;
  int32_t value = 0;        // 2 version, 17 UDP port, 32 chat length, 33 and 34 the word
  MatchRulesMessage rules;  // 16
  PingResultMessage ping;   // 25
  int32_t side = 0;         // 28
  int32_t step = 0;         // 28
  std::span<const uint8_t> bytes;
};

class ControlReceiveBuffer {
 public:
  // The longest message is 264 bytes; a read never needs more room than this leaves.
  static constexpr size_t kCapacity = 4096;

  enum class Result { kMessage, kNeedMore, kProtocolError };

  void Reset();
  // The side this end plays (0 host, 1 client): code 28 must carry the other one.
  void SetOwnSide(int32_t side) { ownSide_ = side; }

  // Room to read the socket into, then Commit the bytes read.
  std::span<uint8_t> FreeSpace();
  void Commit(size_t count);
  // Copies what fits; returns the bytes taken.
  size_t Append(std::span<const uint8_t> bytes);
  size_t Pending() const { return end_ - begin_; }

  // Takes the next complete message. After a protocol error the buffer stays refused (every
  // later call gives kProtocolError again) until Reset.
  Result Next(ControlMessage* out, ControlProtocolError* error);

 private:
  std::array<uint8_t, kCapacity> buf_{};
  size_t begin_ = 0;
  size_t end_ = 0;
  int32_t ownSide_ = -1;
  ControlProtocolError failed_ = ControlProtocolError::kNone;
};

// The start barrier's per-side step queues (code 28 and this side's own steps).
class StartBarrierQueues {
 public:
  static constexpr int kMaxWaiting = 32;

  void Clear();
  // false for a side outside 0..1 or when 32 steps of that side already wait.
  bool Push(int32_t side, int32_t step);
  int Waiting(int32_t side) const;
  // 1 when both queues hold a head equal to `step`.
  bool BothHeadsAre(int32_t step) const;
  void PopBoth();

 private:
  struct Queue {
    std::array<int32_t, kMaxWaiting> steps{};
    int head = 0;
    int count = 0;
  };
  std::array<Queue, 2> queues_{};
};

// ---- Sending ----

// The send failure code of the socket layer.
constexpr int kSendFailed = -65525;

class ControlSendBuffer {
 public:
  static constexpr size_t kLimit = 64 * 1024;
  // Writes to the socket: the bytes taken (0 when it would block), negative on failure.
  using SendFn = long (*)(void* context, const uint8_t* data, size_t size);

  // Queues a whole message and sends what the socket takes. -65525 when the socket failed or the
  // message would leave more than 64 KiB waiting (then nothing of it is queued); else 0.
  int Send(std::span<const uint8_t> message, SendFn send, void* context);
  // Sends what waits; 0 or -65525.
  int Flush(SendFn send, void* context);
  size_t Pending() const { return pending_.size() - sent_; }
  void Clear();

 private:
  std::vector<uint8_t> pending_;
  size_t sent_ = 0;
};

}  // namespace net
