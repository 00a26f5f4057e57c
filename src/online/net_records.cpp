// The net-battle control records' resets.
#include "online/net_records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

int NetPeer::GetSide() const {
  if ((status.flags & kNetPeerBattler) == 0) return -1;
  // The side is the low flag bit, so a battler gives 0 or 1; a member without the battler flag
  // gives -1, whatever its side bit holds.
  return status.flags & kNetPeerSide1;
}

void NetPeer::Reset() {
  // The index is the record's slot in NetSession::peers; assigning a default record would zero it,
  // so it is saved and put back.
  const uint16_t keep = index;
  *this = NetPeer{};
  index = keep;
}

// Only the host-local link fields go back to their defaults; the public part, the status and the
// state stay.
void NetPeer::ClearLink() {
  silenceFrames = 0;
  stepRequest = 0;
  queuePosition = -1;
  opponentReachable = 0;
  spectatorAcks = 0;
  address = NetAddress{};
}

void NetSession::Reset() {
  phase = kNetPhaseNone;
  room = NetRoomSettings{};
  word = NetSessionWord{};
  for (int i = 0; i < kNetMaxPeers; ++i) {
    // Set before Reset, which keeps the index, so each record ends up carrying its own slot number
    // 0 to 5.
    peers[i].index = static_cast<uint16_t>(i);
    peers[i].Reset();
  }
  local = host = nullptr;
  battler[0] = battler[1] = nullptr;
  lastBattler[0] = lastBattler[1] = nullptr;
  onBattleRoad = false;
}

NetPeer* NetSession::GetOpponentPeer() const {
  if (local == nullptr) return nullptr;
  const int side = local->GetSide();
  // The opponent sits on the other side: side 0 gives battler[1], side 1 gives battler[0].
  return side < 0 ? nullptr : battler[1 - side];
}

int NetSession::TestSideFlag(int side) const { return word.sessionFlags & SessionReadyBit(side); }

bool NetSession::SideReadyShown(int side) const {
  const NetPeer* b = side == 0 || side == 1 ? battler[side] : nullptr;
  return TestSideFlag(side) != 0 || (b != nullptr && (b->status.flags & kNetPeerReadyHeld) != 0);
}

NetInputRecord* NetInputHistory::Writable() {
  if (records_ == nullptr) {
    // calloc hands back zeroed storage, and all-zero bytes are the empty record, so no record
    // needs building.
    records_.reset(static_cast<NetInputRecord*>(std::calloc(size(), sizeof(NetInputRecord))));
    // On failure records_ stays null, so reads keep giving the empty record and a later call tries
    // again.
    if (records_ == nullptr) throw std::bad_alloc();
  }
  return records_.get();
}

void NetInputHistory::FreeBlock::operator()(NetInputRecord* block) const { std::free(block); }

void NetInputHistory::Clear() {
  if (records_ == nullptr) return;
  // 720,000 plain records: one memset, where a loop over them is stepped through record by record
  // in the instrumented (coverage and sanitizer) builds.
  std::memset(static_cast<void*>(records_.get()), 0, size() * sizeof(NetInputRecord));
}

// The history starts empty: only the other fields are set here.
NetBattleData::NetBattleData() { ResetFields(); }

void NetBattleData::Reset() {
  ClearHistory();
  ResetFields();
}

void NetBattleData::ClearHistory() { history.Clear(); }

void NetBattleData::ResetFields() {
  // The history is moved out and back so that assigning a fresh record does not free the block;
  // the block is made once and then kept across resets.
  NetInputHistory keep = std::move(history);
  *this = NetBattleData{NoHistory{}};
  history = std::move(keep);
  select[0].character = 12;
  select[1].character = 14;
  settings.stage = 0;
  sessionTag = 255;
}

void CopyName32(char* destination, const char* source) {
  // At most 31 characters are taken; for "Ann", n is 3, three bytes are copied and the other 29
  // are zeroed, so byte 31 is always 0.
  const size_t n = strnlen(source, 31);
  std::memcpy(destination, source, n);
  std::memset(destination + n, 0, 32 - n);
}
