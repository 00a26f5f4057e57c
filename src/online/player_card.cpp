// Player cards (records, validation, stores), the local card, the members' cards, the card upload
// and the disconnect record of a battle start.
#include "online/player_card.h"

#include <algorithm>
#include <cstring>

#include "app/lib_debug.h"
#include "online/net_ctrl.h"
#include "online/network_server.h"
#include "online/online_objects.h"

// Card -------------------------------------------------------------------------------------------

uint8_t PlayerCard::Sum8(std::span<const uint8_t> body) {
  // The sum runs in 32 bits and only its low byte is kept: bytes 0xFF and 0x02 add to 0x101, which
  // gives 0x01.
  uint32_t sum = 0;
  for (uint8_t b : body) sum += b;
  return static_cast<uint8_t>(sum);
}

uint16_t PlayerCard::Sum16(std::span<const uint8_t> body) {
  uint32_t sum = 0;
  // Bytes are taken in pairs with the first as the low byte, so a body 01 02 03 gives 0x0201 +
  // 0x03 = 0x0204. A card body is 1636 bytes, so for cards the odd case never arises.
  for (size_t i = 0; i < body.size(); i += 2)
    sum += i + 1 < body.size() ? static_cast<uint32_t>(body[i] | body[i + 1] << 8) : body[i];
  return static_cast<uint16_t>(sum);
}

void PlayerCard::UpdateSums() {
  // Both sums cover bytes 4 to 1639 only, so writing the header after computing them cannot change
  // them. Any edit of the body must be followed by this call, or IsValidPlayerCard refuses the
  // card.
  const std::span<const uint8_t> body(bytes + kPlayerCardBodyOffset, kPlayerCardBodyBytes);
  const uint16_t sum16 = Sum16(body);
  bytes[0] = kPlayerCardMarker;
  bytes[1] = Sum8(body);
  bytes[2] = static_cast<uint8_t>(sum16);
  bytes[3] = static_cast<uint8_t>(sum16 >> 8);
}

void PlayerCard::Reset() {
  std::memset(bytes, 0, sizeof bytes);
  UpdateSums();
}

// Bytes 8 to 15 lie inside the body, so the stamp is covered by the sums. memcpy reads it in host
// byte order and needs no alignment.
uint64_t PlayerCard::Stamp() const {
  uint64_t v = 0;
  std::memcpy(&v, bytes + 8, sizeof v);
  return v;
}

// The size test comes first so the subspan stays in bounds, and bytes past 1640 are ignored.
// Settle passes only the count of bytes read, so a short read fails here.
bool IsValidPlayerCard(std::span<const uint8_t> bytes) {
  if (bytes.size() < kPlayerCardBytes || bytes[0] != kPlayerCardMarker) return false;
  const std::span<const uint8_t> body = bytes.subspan(kPlayerCardBodyOffset, kPlayerCardBodyBytes);
  const uint16_t sum16 = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
  return bytes[1] == PlayerCard::Sum8(body) && sum16 == PlayerCard::Sum16(body);
}

// A null name leaves the name empty, and elsewhere in this file a nameless descriptor stands for
// the local user's own files.
PlayerCardDescriptor PlayerCardDescriptor::FromUser(uint64_t userId, const char* name) {
  PlayerCardDescriptor d;
  d.userId = userId;
  if (name != nullptr) CopyName32(d.name, name);
  return d;
}

// The compare is bounded by the 32-byte array. contentHandle and reserved play no part, so a
// changed handle alone does not make a new owner.
bool PlayerCardDescriptor::SameOwner(const PlayerCardDescriptor& other) const {
  return userId == other.userId && std::strncmp(name, other.name, sizeof name) == 0;
}

// Store ------------------------------------------------------------------------------------------

PlayerCardStore::PlayerCardStore()
    : block_(std::make_unique<Block>()), card_(std::make_unique<PlayerCard>()) {}

PlayerCardStore::~PlayerCardStore() = default;

// readInFlight_ is left as it is: a read already handed over still finishes, and Poll drops its
// result because the state is no longer kCardReading.
void PlayerCardStore::ClearDescriptor() {
  block_->descriptor.Clear();
  state = kCardNone;
}

// -100 covers kCardNone, kCardReadRequested and kCardReading, the states in which no card has
// settled yet.
int PlayerCardStore::GetReadResult() const {
  switch (state) {
    case kCardValid:
    case kCardCopied:
      return 0;
    case kCardRebuilt:
      return 100;
    case kCardReadFailed:
      return 101;
    default:
      return -100;
  }
}

// The copy is refused while a read runs because the worker still writes into card_. Comparing
// owner and stamp lets SyncPeerCards call this every frame and still copy only when the local card
// changed.
int PlayerCardStore::CopyFrom(const PlayerCardStore& source) {
  if (readInFlight_ || &source == this) return 0;
  if (descriptor().SameOwner(source.descriptor()) && card_->Stamp() == source.card_->Stamp()) return 0;
  block_->descriptor = source.block_->descriptor;
  *card_ = *source.card_;
  state = kCardCopied;
  return 1;
}

void PlayerCardStore::SetEmpty(const PlayerCardDescriptor& d) {
  if (readInFlight_) return;
  block_->descriptor = d;
  card_->Reset();
  state = kCardRebuilt;
}

// The card counts as valid only when the service reported success and the bytes actually read pass
// the marker and sums.
void PlayerCardStore::Settle() {
  const StorageOutcome why = block_->outcome;
  if (why == StorageOutcome::kOk &&
      IsValidPlayerCard(std::span<const uint8_t>(card_->bytes, block_->count))) {
    state = kCardValid;
    return;
  }
  const unsigned long long owner = block_->descriptor.userId;
  // A missing file is rebuilt without a message. A wrong size or owner is logged as not read, yet
  // it still ends in kCardRebuilt below.
  if (why == StorageOutcome::kOk)
    DebugPrint("player card: DCARD.UMS of %llu refused (marker or sums); an empty card stands in\n", owner);
  else if (why != StorageOutcome::kMissing)
    DebugPrint("player card: DCARD.UMS of %llu not read; an empty card stands in\n", owner);
  card_->Reset();
  // A card that is not there, or not this owner's, or damaged, is rebuilt; a failing service is
  // told apart, so that nobody offers to overwrite a stored card it could not read.
  const bool missing = why == StorageOutcome::kOk || why == StorageOutcome::kMissing ||
                       why == StorageOutcome::kWrongSize || why == StorageOutcome::kWrongOwner;
  state = missing ? kCardRebuilt : kCardReadFailed;
}

// Works in three phases: a read in flight is polled, a requested read is handed to the storage,
// and any other state answers -1 at once.
int PlayerCardStore::Poll() {
  GAMESTEAM_COnlineStorageTransfer* transfer = GetOnlineStorageTransfer();
  if (transfer == nullptr) return -1;
  QZSTEAM_CUserManagedStorage* storage = transfer->GetUserManagedStorage();
  if (readInFlight_) {
    // Another request may have taken the task since (the poll then answers -1): this read is over.
    if (storage->Poll(card_->bytes) == -100) return -100;
    // Cleared before the state check, so that a read dropped after ClearDescriptor still frees the
    // store for a new request.
    readInFlight_ = false;
    if (state == kCardReading) {
      Settle();
      return 0;
    }
    // The store was cleared while reading: what arrived is dropped.
  }
  if (state == kCardReadRequested) {
    const NetCtrlSignal* signal = GetNetCtrlSignal();
    StorageRecord record;
    // The storage kind comes from the signal object, and is 0 when there is none.
    transfer->MakeStorageRecord(&record, signal != nullptr ? signal->storageKind : 0, block_->descriptor,
                                kStorageFileTable[kStorageCard], kStorageCard);
    // Reset before the request, so that Settle sees only what this read wrote.
    block_->count = 0;
    // A refused request leaves the state at kCardReadRequested, so the next call tries again.
    if (storage->RequestRead(record, card_->bytes, kPlayerCardBytes, &block_->count, &block_->outcome) != 0)
      return -100;
    readInFlight_ = true;
    state = kCardReading;
    return -100;
  }
  return -1;
}

// Local card -------------------------------------------------------------------------------------

namespace player_card {
namespace {
// These are the four end states of a read or a copy; a store in any of them holds a card, valid or
// empty.
bool SettledState(uint32_t state) {
  return state == kCardValid || state == kCardRebuilt || state == kCardCopied || state == kCardReadFailed;
}
}  // namespace
}  // namespace player_card

void NetCtrl::MakeCardDescriptor(PlayerCardDescriptor& destination) const {
  destination = PlayerCardDescriptor::FromUser(cardInfo.userId, cardInfo.name);
}

// Returns -100 until the local card has settled, then 0. Trace from kCardNone: Poll gives -1, the
// descriptor is set and a read requested (-100). The next call hands the read over (-100). The
// call that finishes it returns 0. Later calls see a settled store under the same name and return
// 0 without a read.
int NetCtrl::LoadPlayerCard() {
  PlayerCardDescriptor local;
  MakeCardDescriptor(local);
  PlayerCardStore& store = cardInfo.card;
  const int r = store.Poll();
  if (r == -100) return -100;
  if (r == 0) return 0;
  // Only the name is compared, so a new name under the same id starts a fresh read.
  if (player_card::SettledState(store.state) && std::strncmp(store.descriptor().name, local.name, 32) == 0)
    return 0;
  store.descriptor() = local;
  store.state = kCardReadRequested;
  return -100;
}

int NetCtrl::PollPlayerCardRead() {
  cardInfo.card.Poll();
  return cardInfo.card.GetReadResult();
}

int NetCtrl::OrderSetBattleStarted() { return GetContextNetworkServer()->OrderSetBattleStarted(); }
int NetCtrl::OrderRankRoomStart() { return GetContextNetworkServer()->OrderRankRoomStart(); }
int NetCtrl::OrderBattleStateReset() { return GetContextNetworkServer()->OrderBattleStateReset(); }

// Members' cards ---------------------------------------------------------------------------------

void NetCtrlSignal::SyncPeerCards() {
  // Each connected member's card sits at its peer index in memberCards. The local member's card is
  // copied from the local store once that store holds a valid card; the others are read from
  // storage.
  NetCtrl* ctrl = GetNetCtrl();
  GAME_CNetworkServer* server = GetContextNetworkServer();
  NetSession& s = ctrl->session;
  for (int i = 0; i < kNetMaxPeers; ++i) {
    const NetPeer& peer = s.peers[i];
    if (!peer.IsConnected()) continue;
    PlayerCardStore& store = ctrl->memberCards[i];
    const bool local = &peer == s.local;
    if (local && ctrl->cardInfo.card.HasValidCard()) {
      store.CopyFrom(ctrl->cardInfo.card);
      continue;
    }
    PlayerCardDescriptor d = PlayerCardDescriptor::FromUser(peer.pub.userId, peer.pub.name);
    server->FillCardDescriptor(d.contentHandle, peer.pub);
    // Poll answers -100 while a read is handed over or running, so the descriptor below is never
    // rewritten while the worker writes. A read finishing in this call (0) falls through to the
    // owner check.
    if (store.Poll() == -100 || store.state == kCardReadRequested) continue;
    // Settled is the same user under the same name: a new member at the index of one who left
    // with the same name is read anew.
    if (player_card::SettledState(store.state) && store.descriptor().SameOwner(d)) continue;
    if (d.name[0] == 0 && !local) {
      // A nameless descriptor stands for the local user's own files: a member without a name
      // gets the empty card, never ours.
      store.SetEmpty(d);
      continue;
    }
    // A different owner at this index, or an unsettled store, gets a fresh read handed over by the
    // next call's Poll.
    store.descriptor() = d;
    store.state = kCardReadRequested;
  }
}

// Card upload ------------------------------------------------------------------------------------

void NetCtrlSignal::SaveCardOnLeave() {
  NetCtrl* ctrl = GetNetCtrl();
  vt::online::OnlineContext* context = vt::online::CurrentContext();
  PlayerCardStore& card = ctrl->cardInfo.card;
  // Only a card that was read (or copied) goes back: an empty card rebuilt after a failed read
  // would overwrite the stored one.
  if (cardSharingOn == 0 || context == nullptr || !context->platform().cloud().cloudEnabledForAccount() ||
      !card.HasValidCard() || card.ReadInFlight())
    return;
  // The descriptor is rebuilt from the current local user, and the sums are refreshed in case the
  // body was edited since the read.
  ctrl->MakeCardDescriptor(card.descriptor());
  card.UpdateSums();
  // The write is marked as not yet handed over, so the first UploadLocalCard call below issues it.
  cardWriteTaken = 0;
  cardUploadPending = 1;
  UploadLocalCard();
}

// Keeps two phases in cardWriteTaken. A refused Write returns -100 and is issued again next call.
// Once the write is taken, the storage poll is followed until it stops answering -100, and its
// answer is returned with the flag reset.
int NetCtrlSignal::UploadLocalCard() {
  GAMESTEAM_COnlineStorageTransfer* transfer = GetOnlineStorageTransfer();
  PlayerCardStore& card = GetNetCtrl()->cardInfo.card;
  if (transfer == nullptr) return -1;
  if (cardWriteTaken == 0) {
    if (transfer->Write(storageKind, card.descriptor(), card.card().bytes, kPlayerCardBytes, kStorageCard) !=
        0)
      return -100;
    cardWriteTaken = 1;
  }
  const int r = transfer->GetUserManagedStorage()->Poll(card.card().bytes);
  if (r == -100) return -100;
  cardWriteTaken = 0;
  return r;
}

// Answers -1 when there is no transfer object.
int64_t NetCtrlSignal::LocalCardHandle() const {
  GAMESTEAM_COnlineStorageTransfer* transfer = GetOnlineStorageTransfer();
  if (transfer == nullptr) return -1;
  return static_cast<int64_t>(transfer->GetUserManagedStorage()->lastSharedHandle);
}

// Battle start -----------------------------------------------------------------------------------

namespace player_card {
namespace {
// A session-server operation through its signal bits, else the server's own answer.
int MapServerPoll(const uint32_t* signal, int doneWord, uint32_t done, int failedWord, uint32_t failed,
                  int server) {
  // The signal bits win over the server's answer: done gives 0 and failed gives 100. Otherwise
  // -100 and 0 pass through, 100 or more becomes 100, and anything else, such as -1 or 5, becomes
  // -1, which the callers treat as "order it now".
  if ((signal[doneWord] & done) != 0) return 0;
  if ((signal[failedWord] & failed) != 0) return 100;
  if (server == -100) return -100;
  if (server == 0) return 0;
  return server >= 100 ? 100 : -1;
}
}  // namespace
}  // namespace player_card

int NetCtrlSignal::PollSetBattleStarted() {
  // Battle started reads its done bit from word 0 and its failed bit from word 1; the other two
  // operations use word 1 for both.
  return player_card::MapServerPoll(signal, 0, kNetSig0BattleStartedDone, 1, kNetSig1BattleStartedFailed,
                                    GetContextNetworkServer()->PollSetBattleStarted());
}

int NetCtrlSignal::PollRankRoomStart() {
  return player_card::MapServerPoll(signal, 1, kNetSig1RankStartDone, 1, kNetSig1RankStartFailed,
                                    GetContextNetworkServer()->PollRankRoomStart());
}

int NetCtrlSignal::PollBattleStateReset() {
  return player_card::MapServerPoll(signal, 1, kNetSig1BattleResetDone, 1, kNetSig1BattleResetFailed,
                                    GetContextNetworkServer()->PollBattleStateReset());
}

// Runs in the same call that orders the battle start, so the read, write and removal states left
// by an earlier start are idle before this start's record steps.
void NetCtrlSignal::RearmBattleStartTransfer() {
  GAMESTEAM_COnlineStorageTransfer* t = GetOnlineStorageTransfer();
  if (t == nullptr) return;
  t->readState = t->writeState = t->removalState = kTransferIdle;
}

// Capped at kDisconnectCountMax, and 0 when no transfer exists.
uint32_t NetCtrlSignal::DisconnectCountAtStart() const {
  const GAMESTEAM_COnlineStorageTransfer* t = GetOnlineStorageTransfer();
  return t != nullptr ? std::min(t->disconnectCount, kDisconnectCountMax) : 0;
}

// Returns 0 while any step is pending and 1 once all are over. The steps run in order: the rank
// room start (rank rooms only), the battle-started mark, then, for battlers, the read and the
// write of the disconnect count. A step answering -1 is ordered and the call ends. A step
// answering 0 or 100 lets the next step run, so a failed step does not stop the sequence.
int NetCtrlSignal::UpdateBattleStart() {
  NetCtrl* ctrl = GetNetCtrl();
  GAMESTEAM_COnlineStorageTransfer* t = GetOnlineStorageTransfer();
  const bool rankRoom = ctrl->IsRankRoom() != 0;
  if (rankRoom) {
    const int r = PollRankRoomStart();
    if (r == -100) return 0;
    if (r == -1) {
      ctrl->OrderRankRoomStart();
      return 0;
    }
  }
  int r = PollSetBattleStarted();
  if (r == -100) return 0;
  if (r == -1) {
    ctrl->OrderSetBattleStarted();
    RearmBattleStartTransfer();
    return 0;
  }
  const int role = ctrl->GetBattleRole();
  // Marking the removal finished makes WriteDisconnectRecord return 1 without writing.
  if (role != NETCTRL_BTLROLE_BATTLER_1P && role != NETCTRL_BTLROLE_BATTLER_2P) {
    // A member without a seat never touches the record, nor removes one a battle of its own left.
    t->removalState = kTransferFinished;
    return 1;
  }
  const PlayerCardDescriptor own;  // a nameless descriptor: the local user's own file
  r = t->PollDownload();
  if (r == -100) return 0;
  if (r == -1) {
    // The last argument is true in a player room.
    t->ReadDisconnectCount(storageKind, own, !rankRoom);
    return 0;
  }
  r = t->PollUpload();
  if (r == -100) return 0;
  if (r == -1) {
    t->WriteDisconnectCount(storageKind, own, !rankRoom);
    return 0;
  }
  return 1;
}

// An idle removal issues a write of no bytes to the rank or player index and returns 0; a refused
// write stays idle and is issued again next call. Every call after the handover returns 1, and the
// state turns to kTransferFinished once the poll on the delete marker stops answering -100.
int NetCtrlSignal::WriteDisconnectRecord(int rankRoom) {
  GAMESTEAM_COnlineStorageTransfer* t = GetOnlineStorageTransfer();
  if (t->removalState == kTransferIdle) {
    const PlayerCardDescriptor own;
    const int index = rankRoom != 0 ? kStorageDisconnect : kStorageDisconnectPlayer;
    if (t->Write(storageKind, own, nullptr, 0, index) == 0) t->removalState = kTransferRequested;
    return 0;
  }
  if (t->removalState == kTransferRequested &&
      t->GetUserManagedStorage()->Poll(QZSTEAM_CUMSTask::kDeleteMarker) != -100)
    t->removalState = kTransferFinished;
  return 1;
}
