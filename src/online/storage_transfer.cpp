// The storage task's bodies, the user-managed storage service and the online storage transfer.
#include "online/storage_transfer.h"

#include <cstring>

#include "app/lib_debug.h"
#include "online/leaderboard.h"
#include "online/online_objects.h"
#include "online/player_card.h"
#include "online/replay_transfer.h"

using vt::online::Result;

// Indexed by a file index: Write refuses any index outside these three with 100, and the
// disconnect-count reads and writes pick kStorageDisconnect or kStorageDisconnectPlayer from it.
const char16_t* const kStorageFileTable[3] = {u"DCARD.UMS", u"DISCONNECT.UMS", u"DISCONNECTP.UMS"};
// Only this array's address matters: RequestWrite points writeData at it for an empty or null
// write, and WriteBody compares the pointer to choose a delete.
const uint8_t QZSTEAM_CUMSTask::kDeleteMarker[1] = {0};

// The four bytes are little-endian: {3,0,0,0} gives 3. Any other length returns false and leaves
// count as it was. A stored value above kDisconnectCountMax comes back as kDisconnectCountMax.
bool ReadDisconnectCountBytes(std::span<const uint8_t> bytes, uint32_t& count) {
  if (bytes.size() != 4) return false;
  const uint32_t stored = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                          static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  count = stored > kDisconnectCountMax ? kDisconnectCountMax : stored;
  return true;
}

namespace storage_transfer {
namespace {
// Each UTF-16 unit's low byte, at most 255 characters.
std::string NarrowName(const char16_t* name, size_t capacity) {
  // Each unit keeps only its low byte, so 0x0141 becomes 'A'. The copy stops at the first zero
  // unit, at capacity, or after 255 units, whichever comes first.
  std::string out;
  for (size_t i = 0; i < capacity && i < 255 && name[i] != 0; ++i)
    out.push_back(static_cast<char>(name[i] & 0xFF));
  return out;
}
}  // namespace
}  // namespace storage_transfer

// Task bodies --------------------------------------------------------------------------------------

int32_t task_body::ShareState(const vt::online::FileShared& shared, uint64_t& handle) {
  // Returns -1 for a failed share, a zero handle or kNoContentHandle, and leaves handle untouched
  // then. Otherwise it stores the handle and returns 1, the success state CallAndWait hands back.
  if (shared.result != Result::Ok || shared.ugc == 0 || shared.ugc == kNoContentHandle) return -1;
  handle = shared.ugc;
  return 1;
}

// There is room when the file already exists at least as large as the new bytes, or when the quota
// call succeeds and its free space covers them. The first attempt writes at once; each later one
// sleeps kRetryPeriod first. A false from Sleep ends the attempts with false.
bool task_body::WriteFile(QZSTEAM_CAsyncTaskThread& worker, vt::online::Cloud& cloud, const std::string& name,
                          std::span<const uint8_t> bytes) {
  uint64_t total = 0, available = 0;
  const bool space = (cloud.persisted(name) && cloud.size(name) >= static_cast<int64_t>(bytes.size())) ||
                     (cloud.quota(total, available) && available >= bytes.size());
  if (!space) return false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0 && !worker.Sleep(kRetryPeriod)) return false;
    if (cloud.write(name, bytes)) return true;
  }
  return false;
}

// Task ---------------------------------------------------------------------------------------------

QZSTEAM_CUMSTask::QZSTEAM_CUMSTask(vt::online::Platform& platform)
    : QZSTEAM_CAsyncTaskInterface("UMSTask"),
      platform_(platform),
      shared_([this](const vt::online::FileShared& e) {
        // The release store publishes callHandle_, written inside ShareState, to the worker that
        // reads callState_. worker_ stays null until the first Run, so a result arriving earlier
        // only records its state.
        callState_.store(task_body::ShareState(e, callHandle_), std::memory_order_release);
        if (worker_ != nullptr) worker_->NotifyCallResult();
      }),
      downloaded_([this](const vt::online::UgcDownloaded& e) {
        // All three fields are written before the release store, so the worker that sees the state
        // also sees them. ReadBody uses the result to tell NotFound apart from other failures.
        downloadResult_ = e.result;
        downloadOwner_ = e.owner;
        downloadSize_ = e.size;
        callState_.store(e.result == Result::Ok ? 1 : -1, std::memory_order_release);
        if (worker_ != nullptr) worker_->NotifyCallResult();
      }) {}

// The first reason given is kept. Later calls only set the failed bit, so a run reports the
// earliest cause of failure.
void QZSTEAM_CUMSTask::Fail(StorageOutcome why) {
  flags |= kFailedBit;
  if (outcome == StorageOutcome::kPending) outcome = why;
}

// Resets every per-run field, because one task object is reused for each request. Disabled cloud
// storage or an empty file name fails before any call. A set readBuffer chooses a read, otherwise
// a set writeData chooses a write.
void QZSTEAM_CUMSTask::Run(QZSTEAM_CAsyncTaskThread& worker) {
  flags = 0;
  progress.store(0.0f, std::memory_order_relaxed);
  bytesRead = 0;
  outcome = StorageOutcome::kPending;
  sharedHandle = kNoContentHandle;
  worker_ = &worker;
  const std::string name = storage_transfer::NarrowName(record.fileName, std::size(record.fileName));
  vt::online::Cloud& cloud = platform_.cloud();
  if (!cloud.cloudEnabledForApp() || !cloud.cloudEnabledForAccount() || name.empty()) {
    Fail(StorageOutcome::kFailed);
  } else if (readBuffer != nullptr) {
    ReadBody(worker, name);
  } else if (writeData != nullptr) {
    WriteBody(worker, name);
  }
  // bytesRead is set only by a read that succeeds, so a failed read reports 0 bytes.
  if (readBuffer != nullptr && byteCount != nullptr) *byteCount = bytesRead;
  // An outcome still pending here becomes kFailed when the failed bit is set, otherwise kOk.
  if (outcome == StorageOutcome::kPending) outcome = Failed() ? StorageOutcome::kFailed : StorageOutcome::kOk;
  if (outcomeOut != nullptr) *outcomeOut = outcome;
  // The finished bit is set after byteCount and outcomeOut have been written.
  flags |= kFinishedBit;
}

// Poll copies a handle set here into lastSharedHandle once the task has finished with result 0.
void QZSTEAM_CUMSTask::Share(QZSTEAM_CAsyncTaskThread& worker, const std::string& name) {
  // A failed share keeps the failed bit clear: the file was written, and its handle is stable.
  if (task_body::CallAndWait(worker, callState_, shared_,
                             [&] { return platform_.cloud().share(name, shared_); }) == 1)
    sharedHandle = callHandle_;
}

void QZSTEAM_CUMSTask::WriteBody(QZSTEAM_CAsyncTaskThread& worker, const std::string& name) {
  vt::online::Cloud& cloud = platform_.cloud();
  // 1. Size 0 deletes.
  if (writeData == kDeleteMarker || size == 0) {
    // A remove the service refuses is reported as kMissing. Progress still ends at 1.
    if (!cloud.remove(name)) Fail(StorageOutcome::kMissing);
    progress.store(1.0f, std::memory_order_relaxed);
    return;
  }
  // 2, 3. Room for it, then up to five attempts.
  if (!task_body::WriteFile(worker, cloud, name, std::span<const uint8_t>(writeData, size)))
    return Fail(StorageOutcome::kFailed);
  // Progress goes straight from 0 to 1, and the file is shared only after its write succeeded.
  progress.store(1.0f, std::memory_order_relaxed);
  // 4.
  Share(worker, name);
}

// A file the local user owns is read by name from its own storage. Any other owner's file is
// reached only through the content handle in the record.
void QZSTEAM_CUMSTask::ReadBody(QZSTEAM_CAsyncTaskThread& worker, const std::string& name) {
  vt::online::Cloud& cloud = platform_.cloud();
  if (record.owner == platform_.identity().selfId()) {
    // The read always starts at the beginning of the file: ask its size and read it once. Only a
    // call that failed is a failure; an empty file is as short as any other wrong size.
    const int32_t fileSize = cloud.size(name);
    // A negative size means the size call failed. It is checked before existence, so a failed call
    // reports kFailed and not kMissing.
    if (fileSize < 0) return Fail(StorageOutcome::kFailed);
    if (!cloud.exists(name)) return Fail(StorageOutcome::kMissing);
    // RequestRead never submits size 0, so an existing empty file always fails here as kWrongSize.
    if (static_cast<uint32_t>(fileSize) != size) {
      DebugPrint("storage: %s of %d bytes refused (%u expected)\n", name.c_str(), fileSize, size);
      return Fail(StorageOutcome::kWrongSize);
    }
    const int32_t n = cloud.read(name, std::span<uint8_t>(readBuffer, size));
    // A read of 0 or fewer bytes is kFailed. A positive count that differs from the file size is
    // kWrongSize.
    if (n != fileSize) return Fail(n <= 0 ? StorageOutcome::kFailed : StorageOutcome::kWrongSize);
    bytesRead = static_cast<uint32_t>(n);
    progress.store(1.0f, std::memory_order_relaxed);
    // Reading the local user's own file also shares it, so the poller gets its handle.
    Share(worker, name);
    return;
  }
  // Another owner's file, by the handle of its shared content: no handle, no call.
  const uint64_t handle = record.contentHandle;
  if (handle == kNoContentHandle || handle == 0) return Fail(StorageOutcome::kMissing);
  // One counter serves both failure kinds. Download failures give up at kAttempts; read failures
  // give up on their fifth.
  int failures = 0;
  uint32_t total = 0;
  // Each pass issues a new download call, then reads from offset total into the rest of the
  // buffer.
  while (total < size) {
    const int32_t state = task_body::CallAndWait(worker, callState_, downloaded_,
                                                 [&] { return cloud.download(handle, 0, downloaded_); });
    // A stop request is checked after every call, successful or not.
    if (worker.StopRequested()) return Fail(StorageOutcome::kFailed);
    if (state != 1) {
      // NotFound ends the read at once as kMissing. Any other state than 1 is retried after
      // kRetryPeriod.
      if (state == -1 && downloadResult_ == Result::NotFound) return Fail(StorageOutcome::kMissing);
      if (++failures >= task_body::kAttempts) return Fail(StorageOutcome::kFailed);
      if (!worker.Sleep(task_body::kRetryPeriod)) return Fail(StorageOutcome::kFailed);
      continue;
    }
    // The owner the service reports, never the one a member claims, decides whose card it is.
    if (downloadOwner_ != record.owner) {
      DebugPrint("storage: shared %s refused (owner %llu, not %llu)\n", name.c_str(),
                 static_cast<unsigned long long>(downloadOwner_),
                 static_cast<unsigned long long>(record.owner));
      return Fail(StorageOutcome::kWrongOwner);
    }
    // The service's size must equal the requested size exactly. A negative size is rejected before
    // the cast.
    if (downloadSize_ < 0 || static_cast<uint32_t>(downloadSize_) != size)
      return Fail(StorageOutcome::kWrongSize);
    const int32_t n =
        cloud.readShared(handle, std::span<uint8_t>(readBuffer + total, size - total), total, true);
    if (n <= 0) {
      if (++failures > 4) return Fail(StorageOutcome::kFailed);
    } else {
      total += static_cast<uint32_t>(n);
      // Progress is a whole percent: total 300 of size 1000 gives 30000 / 1000 = 30, stored as
      // 0.30.
      progress.store(static_cast<float>(total * 100 / size) / 100.0f, std::memory_order_relaxed);
    }
    // The sleep happens only while bytes remain, so a complete read leaves the loop without
    // waiting.
    if (total < size && !worker.Sleep(task_body::kRetryPeriod)) return Fail(StorageOutcome::kFailed);
  }
  // Only a read that reached the full size records its byte count.
  bytesRead = total;
  progress.store(1.0f, std::memory_order_relaxed);
}

// Service ------------------------------------------------------------------------------------------

QZSTEAM_CUserManagedStorage::QZSTEAM_CUserManagedStorage(vt::online::Platform& platform,
                                                         QZSTEAM_CAsyncTaskThread* worker)
    : QZSTEAM_CTaskService(worker), platform_(platform) {}

std::unique_ptr<QZSTEAM_CUMSTask> QZSTEAM_CUserManagedStorage::MakeTask() {
  return std::make_unique<QZSTEAM_CUMSTask>(platform_);
}

int QZSTEAM_CUserManagedStorage::RequestWrite(const StorageRecord& record, const uint8_t* data,
                                              uint32_t size) {
  // Any earlier byteCount and outcomeOut are cleared, so a write never writes into a previous
  // read's outputs.
  return Submit(Worker(), [&](QZSTEAM_CUMSTask& t) {
    t.record = record;
    // Null data or size 0 becomes a delete. The marker and size 0 are set together.
    t.writeData = size == 0 || data == nullptr ? QZSTEAM_CUMSTask::kDeleteMarker : data;
    t.readBuffer = nullptr;
    t.size = size == 0 || data == nullptr ? 0 : size;
    t.byteCount = nullptr;
    t.outcomeOut = nullptr;
  });
}

int QZSTEAM_CUserManagedStorage::RequestRead(const StorageRecord& record, uint8_t* buffer, uint32_t size,
                                             uint32_t* byteCount, StorageOutcome* outcome) {
  // An empty or null read buffer is refused with 100 before any task is submitted.
  if (buffer == nullptr || size == 0) return 100;
  return Submit(Worker(), [&](QZSTEAM_CUMSTask& t) {
    t.record = record;
    t.writeData = nullptr;
    t.readBuffer = buffer;
    t.size = size;
    t.byteCount = byteCount;
    t.outcomeOut = outcome;
    t.bytesRead = 0;
    // The caller's outcome reads pending from the moment the request is accepted.
    if (outcome != nullptr) *outcome = StorageOutcome::kPending;
  });
}

// Returns -1 when no task exists or data is not the current task's buffer. Otherwise it returns
// PollTask's result, and on 0 keeps any handle the task shared.
int QZSTEAM_CUserManagedStorage::Poll(const void* data) {
  QZSTEAM_CUMSTask* t = task();
  if (t == nullptr) return -1;
  // The task's pointers change only on the logic thread, in a request.
  if (data != nullptr && data != t->writeData && data != t->readBuffer) return -1;
  const int r = PollTask();
  if (r == 0 && t->sharedHandle != kNoContentHandle) lastSharedHandle = t->sharedHandle;
  return r;
}

uint32_t QZSTEAM_CUserManagedStorage::GetReadSize() {
  QZSTEAM_CUMSTask* t = task();
  // Reports 0 until the task is done.
  return t != nullptr && t->IsDone() ? t->bytesRead : 0;
}

// Transfer -----------------------------------------------------------------------------------------

GAMESTEAM_COnlineStorageTransfer::GAMESTEAM_COnlineStorageTransfer(vt::online::Platform& platform,
                                                                   QZSTEAM_CAsyncTaskThread* worker)
    : platform_(platform), worker_(worker), storage_(platform, worker) {}

GAMESTEAM_COnlineStorageTransfer::~GAMESTEAM_COnlineStorageTransfer() = default;

QZSTEAM_CUserManagedStorage* GAMESTEAM_COnlineStorageTransfer::GetUserManagedStorage() { return &storage_; }

QZSTEAM_CReplayUploader* GAMESTEAM_COnlineStorageTransfer::GetReplayUploader() {
  // Created on first use and kept for later calls.
  if (replayUploader_ == nullptr)
    replayUploader_ = std::make_unique<QZSTEAM_CReplayUploader>(platform_, GetLeaderboardState(), worker_);
  return replayUploader_.get();
}

QZSTEAM_CReplayDownloader* GAMESTEAM_COnlineStorageTransfer::GetReplayDownloader() {
  if (replayDownloader_ == nullptr)
    replayDownloader_ = std::make_unique<QZSTEAM_CReplayDownloader>(platform_, worker_);
  return replayDownloader_.get();
}

ReplayUploadRecord* GAMESTEAM_COnlineStorageTransfer::MakeReplayUploadRecord(ReplayUploadRecord* out,
                                                                             uint32_t value) {
  *out = ReplayUploadRecord{};
  out->value = value;
  return out;
}

ReplayDownloadRecord* GAMESTEAM_COnlineStorageTransfer::MakeReplayDownloadRecord(
    ReplayDownloadRecord* out, uint32_t value, const leaderboard::RankingRow& source, uint32_t expectedSize) {
  // The row a ranking read gave: its user owns the entry the replay is attached to.
  *out = ReplayDownloadRecord{};
  out->owner = source.userId;
  out->value = value;
  out->expectedSize = expectedSize;
  out->contentHandle = source.contentHandle;
  return out;
}

StorageRecord* GAMESTEAM_COnlineStorageTransfer::MakeStorageRecord(StorageRecord* out, uint32_t value,
                                                                   const PlayerCardDescriptor& owner,
                                                                   const char16_t* fileName,
                                                                   int /*fileIndex*/) {
  *out = StorageRecord{};
  out->value = value;
  // Copies at most all but the last unit, so the zeroed record keeps a terminating zero. A null
  // fileName leaves the name empty, which Run fails.
  for (size_t i = 0; i + 1 < std::size(out->fileName) && fileName != nullptr && fileName[i] != 0; ++i)
    out->fileName[i] = fileName[i];
  // An empty owner name means the local user's own file. Its owner becomes selfId with no content
  // handle, which sends ReadBody down the by-name path.
  if (owner.name[0] == 0) {
    out->owner = platform_.identity().selfId();
    out->contentHandle = kNoContentHandle;
  } else {
    out->owner = owner.userId;
    out->contentHandle = owner.contentHandle;
  }
  return out;
}

int GAMESTEAM_COnlineStorageTransfer::Write(uint32_t value, const PlayerCardDescriptor& owner,
                                            const uint8_t* data, uint32_t size, int fileIndex) {
  if (fileIndex < 0 || fileIndex >= static_cast<int>(std::size(kStorageFileTable))) return 100;
  StorageRecord record;
  MakeStorageRecord(&record, value, owner, kStorageFileTable[fileIndex], fileIndex);
  return storage_.RequestWrite(record, data, size);
}

int GAMESTEAM_COnlineStorageTransfer::ReadDisconnectCount(uint32_t value, const PlayerCardDescriptor& owner,
                                                          bool playerRoom) {
  // Always returns 0. When the request is refused, readState keeps its earlier value and the count
  // stays 0.
  disconnectCount = 0;
  const int index = playerRoom ? kStorageDisconnectPlayer : kStorageDisconnect;
  StorageRecord record;
  MakeStorageRecord(&record, value, owner, kStorageFileTable[index], index);
  countBytes_ = 0;
  if (storage_.RequestRead(record, countRecord_, sizeof countRecord_, &countBytes_) == 0)
    readState = kTransferRequested;
  return 0;
}

// Returns -1 when idle, 0 once finished, and -100 while the storage still runs. Any other poll
// result ends the read.
int GAMESTEAM_COnlineStorageTransfer::PollDownload() {
  if (readState == kTransferIdle) return -1;
  if (readState != kTransferRequested) return 0;
  if (storage_.Poll(countRecord_) == -100) return -100;
  readState = kTransferFinished;
  uint32_t stored = 0;
  if (ReadDisconnectCountBytes(std::span<const uint8_t>(countRecord_, countBytes_), stored))
    disconnectCount = stored < kDisconnectCountMax ? stored + 1 : kDisconnectCountMax;
  return 0;
}

int GAMESTEAM_COnlineStorageTransfer::WriteDisconnectCount(uint32_t value, const PlayerCardDescriptor& owner,
                                                           bool playerRoom) {
  const int index = playerRoom ? kStorageDisconnectPlayer : kStorageDisconnect;
  StorageRecord record;
  MakeStorageRecord(&record, value, owner, kStorageFileTable[index], index);
  // Only this transfer's own write uses these bytes, and none is running (write state 1).
  const uint32_t c = disconnectCount > kDisconnectCountMax ? kDisconnectCountMax : disconnectCount;
  // The count is clamped to kDisconnectCountMax and written as its low byte followed by three zero
  // bytes, the layout ReadDisconnectCountBytes decodes.
  writeRecord_[0] = static_cast<uint8_t>(c);
  writeRecord_[1] = writeRecord_[2] = writeRecord_[3] = 0;
  const int r = storage_.RequestWrite(record, writeRecord_, sizeof writeRecord_);
  if (r == 0) writeState = kTransferRequested;
  return r;
}

int GAMESTEAM_COnlineStorageTransfer::PollUpload() {
  if (writeState == kTransferIdle) return -1;
  if (writeState != kTransferRequested) return 0;
  // Polled with writeRecord_, so a task working on another buffer returns -1 and also ends the
  // write.
  if (storage_.Poll(writeRecord_) == -100) return -100;
  writeState = kTransferFinished;
  return 0;
}

// Returns null when no online objects exist. Otherwise it creates the transfer on the first call,
// over the current context's platform, and returns the same one afterwards.
GAMESTEAM_COnlineStorageTransfer* GetOnlineStorageTransfer() {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects == nullptr) return nullptr;
  if (objects->storageTransfer == nullptr)
    objects->storageTransfer =
        std::make_unique<GAMESTEAM_COnlineStorageTransfer>(vt::online::CurrentContext()->platform());
  return objects->storageTransfer.get();
}
