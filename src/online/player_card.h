// The player card: the 1640-byte record of a player's statistics kept in user storage as
// "DCARD.UMS" and shown to the other members of a room, its check sums, the descriptor that names
// its owner, and the store that reads, validates and holds one card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "online/storage_transfer.h"

inline constexpr size_t kPlayerCardBytes = 1640;
inline constexpr size_t kPlayerCardBodyOffset = 4;
inline constexpr size_t kPlayerCardBodyBytes = kPlayerCardBytes - kPlayerCardBodyOffset;
inline constexpr uint8_t kPlayerCardMarker = 0xFC;

// Marker 0xFC, the body's 8-bit sum, its 16-bit sum (little-endian), then the body; bytes 8 to 15
// hold a u64 that tells two versions of a card apart.
struct PlayerCard {
  uint8_t bytes[kPlayerCardBytes] = {};

  // The empty card: every byte zero, then the marker and the (zero) sums.
  void Reset();
  // Writes the marker and both sums of the current body.
  void UpdateSums();
  std::span<uint8_t> Body() { return {bytes + kPlayerCardBodyOffset, kPlayerCardBodyBytes}; }
  uint64_t Stamp() const;

  static uint8_t Sum8(std::span<const uint8_t> body);
  // The body as unsigned 16-bit little-endian words (an odd last byte counts alone).
  static uint16_t Sum16(std::span<const uint8_t> body);
};
static_assert(sizeof(PlayerCard) == kPlayerCardBytes);

// At least 1640 bytes, the marker, and both sums of the body matching.
bool IsValidPlayerCard(std::span<const uint8_t> bytes);

struct PlayerCardDescriptor {
  uint64_t userId = 0;
  char name[32] = {};          // NUL-terminated, at most 31 characters
  uint64_t contentHandle = 0;  // the owner's shared card; 0 when unknown
  uint8_t reserved[120] = {};

  void Clear() { *this = PlayerCardDescriptor{}; }
  // The user's id and name (cut to 31 characters), the rest zero.
  static PlayerCardDescriptor FromUser(uint64_t userId, const char* name);
  bool SameOwner(const PlayerCardDescriptor& other) const;
};
static_assert(sizeof(PlayerCardDescriptor) == 168);

enum PlayerCardState : uint32_t {
  kCardNone = 0,
  kCardReadRequested = 1,
  kCardReading = 2,
  kCardValid = 3,
  kCardRebuilt = 4,  // missing, or failing marker, size, sums or owner: the store holds an empty card
  kCardCopied = 5,
  kCardReadFailed = 6,  // the service failed or timed out: the store holds an empty card
};

// One card and its descriptor. The buffers are made once and never move: the worker writes into
// them while a read runs, and nothing on the logic thread touches the card until it is over.
struct PlayerCardStore {
  PlayerCardStore();
  ~PlayerCardStore();
  PlayerCardStore(const PlayerCardStore&) = delete;
  PlayerCardStore& operator=(const PlayerCardStore&) = delete;

  uint32_t state = kCardNone;

  // States 3 and 5 hold a usable card.
  bool HasValidCard() const { return state == kCardValid || state == kCardCopied; }
  // The descriptor and the state (a read already handed over still ends into the buffers, and is
  // then dropped).
  void ClearDescriptor();
  void Clear() { ClearDescriptor(); }

  // 0 for states 3 and 5, 100 for 4, 101 for 6, else -100.
  int GetReadResult() const;
  // Nothing (0) when both name the same owner and both cards carry the same u64 at offset 8, or
  // while this store's read runs; else the descriptor and the card are copied, state 5, 1.
  int CopyFrom(const PlayerCardStore& source);
  // Advances a read: state 1 hands it over (-100; refused now: tried again next call), -100 while
  // it runs, 0 on the call that finished it (state 3, 4 or 6), -1 when no read is in progress.
  int Poll();
  // The marker and sums of the card after its body was edited.
  void UpdateSums() { card_->UpdateSums(); }
  // The descriptor with an empty card and state 4, without a read.
  void SetEmpty(const PlayerCardDescriptor& descriptor);

  PlayerCardDescriptor& descriptor() { return block_->descriptor; }
  const PlayerCardDescriptor& descriptor() const { return block_->descriptor; }
  PlayerCard& card() { return *card_; }
  const PlayerCard& card() const { return *card_; }
  uint32_t bytesRead() const { return block_->count; }
  bool ReadInFlight() const { return readInFlight_; }

 private:
  struct Block {
    PlayerCardDescriptor descriptor;
    uint32_t count = 0;  // bytes read, written by the worker
    StorageOutcome outcome = StorageOutcome::kPending;
  };
  void Settle();

  std::unique_ptr<Block> block_;
  std::unique_ptr<PlayerCard> card_;
  bool readInFlight_ = false;
};
