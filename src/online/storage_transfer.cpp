// The storage task's bodies, the user-managed storage service and the online storage transfer.
#include "online/storage_transfer.h"

#include <cstring>

#include "app/lib_debug.h"
#include "online/online_objects.h"
#include "online/player_card.h"

using vt::online::Result;

const char16_t* const kStorageFileTable[3] = {u"DCARD.UMS", u"DISCONNECT.UMS", u"DISCONNECTP.UMS"};
const uint8_t QZSTEAM_CUMSTask::kDeleteMarker[1] = {0};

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
  std::string out;
  for (size_t i = 0; i < capacity && i < 255 && name[i] != 0; ++i)
    out.push_back(static_cast<char>(name[i] & 0xFF));
  return out;
}
constexpr int kAttempts = 5;
}  // namespace
}  // namespace storage_transfer

// Task ---------------------------------------------------------------------------------------------

QZSTEAM_CUMSTask::QZSTEAM_CUMSTask(vt::online::Platform& platform)
    : QZSTEAM_CAsyncTaskInterface("UMSTask"),
      platform_(platform),
      shared_([this](const vt::online::FileShared& e) {
        if (e.result == Result::Ok && e.ugc != 0 && e.ugc != kNoContentHandle) {
          callHandle_ = e.ugc;
          callState_.store(1, std::memory_order_release);
        } else {
          callState_.store(-1, std::memory_order_release);
        }
        if (worker_ != nullptr) worker_->NotifyCallResult();
      }),
      downloaded_([this](const vt::online::UgcDownloaded& e) {
        downloadResult_ = e.result;
        downloadOwner_ = e.owner;
        downloadSize_ = e.size;
        callState_.store(e.result == Result::Ok ? 1 : -1, std::memory_order_release);
        if (worker_ != nullptr) worker_->NotifyCallResult();
      }) {}

void QZSTEAM_CUMSTask::Fail(StorageOutcome why) {
  flags |= kFailedBit;
  if (outcome == StorageOutcome::kPending) outcome = why;
}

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
  if (readBuffer != nullptr && byteCount != nullptr) *byteCount = bytesRead;
  if (outcome == StorageOutcome::kPending) outcome = Failed() ? StorageOutcome::kFailed : StorageOutcome::kOk;
  if (outcomeOut != nullptr) *outcomeOut = outcome;
  flags |= kFinishedBit;
}

void QZSTEAM_CUMSTask::Share(QZSTEAM_CAsyncTaskThread& worker, const std::string& name) {
  callState_.store(0, std::memory_order_release);
  if (platform_.cloud().share(name, shared_) == 0) return;  // the call was not made: no handle
  const bool answered = worker.WaitForCallResult(
      [this] { return callState_.load(std::memory_order_acquire) != 0; }, kRetryPeriod, kCallGuard);
  if (!answered) {
    shared_.cancel();
    return;
  }
  // A failed share keeps the failed bit clear: the file was written, and its handle is stable.
  if (callState_.load(std::memory_order_acquire) == 1) sharedHandle = callHandle_;
}

void QZSTEAM_CUMSTask::WriteBody(QZSTEAM_CAsyncTaskThread& worker, const std::string& name) {
  vt::online::Cloud& cloud = platform_.cloud();
  // 1. Size 0 deletes.
  if (writeData == kDeleteMarker || size == 0) {
    if (!cloud.remove(name)) Fail(StorageOutcome::kMissing);
    progress.store(1.0f, std::memory_order_relaxed);
    return;
  }
  // 2. Room for it: the file already as large, or the quota.
  uint64_t total = 0, available = 0;
  const bool space = (cloud.persisted(name) && cloud.size(name) >= static_cast<int32_t>(size)) ||
                     (cloud.quota(total, available) && available >= size);
  if (!space) return Fail(StorageOutcome::kFailed);
  // 3. Up to five attempts, 50 ms apart.
  bool written = false;
  for (int attempt = 0; attempt < storage_transfer::kAttempts && !written; ++attempt) {
    if (attempt > 0 && !worker.Sleep(kRetryPeriod)) break;
    written = cloud.write(name, std::span<const uint8_t>(writeData, size));
  }
  if (!written) return Fail(StorageOutcome::kFailed);
  progress.store(1.0f, std::memory_order_relaxed);
  // 4.
  Share(worker, name);
}

void QZSTEAM_CUMSTask::ReadBody(QZSTEAM_CAsyncTaskThread& worker, const std::string& name) {
  vt::online::Cloud& cloud = platform_.cloud();
  if (record.owner == platform_.identity().selfId()) {
    // The read always starts at the beginning of the file: ask its size and read it once.
    if (!cloud.exists(name)) return Fail(StorageOutcome::kMissing);
    const int32_t fileSize = cloud.size(name);
    if (fileSize <= 0) return Fail(StorageOutcome::kFailed);
    if (static_cast<uint32_t>(fileSize) != size) {
      DebugPrint("storage: %s of %d bytes refused (%u expected)\n", name.c_str(), fileSize, size);
      return Fail(StorageOutcome::kWrongSize);
    }
    const int32_t n = cloud.read(name, std::span<uint8_t>(readBuffer, size));
    if (n != fileSize) return Fail(n <= 0 ? StorageOutcome::kFailed : StorageOutcome::kWrongSize);
    bytesRead = static_cast<uint32_t>(n);
    progress.store(1.0f, std::memory_order_relaxed);
    Share(worker, name);
    return;
  }
  // Another owner's file, by the handle of its shared content: no handle, no call.
  const uint64_t handle = record.contentHandle;
  if (handle == kNoContentHandle || handle == 0) return Fail(StorageOutcome::kMissing);
  int failures = 0;
  uint32_t total = 0;
  while (total < size) {
    callState_.store(0, std::memory_order_release);
    const bool made = cloud.download(handle, 0, downloaded_) != 0;
    const bool answered =
        made && worker.WaitForCallResult([this] { return callState_.load(std::memory_order_acquire) != 0; },
                                         kRetryPeriod, kCallGuard);
    if (!answered) downloaded_.cancel();
    if (worker.StopRequested()) return Fail(StorageOutcome::kFailed);
    if (!answered || callState_.load(std::memory_order_acquire) != 1) {
      if (answered && downloadResult_ == Result::NotFound) return Fail(StorageOutcome::kMissing);
      if (++failures >= storage_transfer::kAttempts) return Fail(StorageOutcome::kFailed);
      if (!worker.Sleep(kRetryPeriod)) return Fail(StorageOutcome::kFailed);
      continue;
    }
    // The owner the service reports, never the one a member claims, decides whose card it is.
    if (downloadOwner_ != record.owner) {
      DebugPrint("storage: shared %s refused (owner %llu, not %llu)\n", name.c_str(),
                 static_cast<unsigned long long>(downloadOwner_),
                 static_cast<unsigned long long>(record.owner));
      return Fail(StorageOutcome::kWrongOwner);
    }
    if (downloadSize_ < 0 || static_cast<uint32_t>(downloadSize_) != size)
      return Fail(StorageOutcome::kWrongSize);
    const int32_t n =
        cloud.readShared(handle, std::span<uint8_t>(readBuffer + total, size - total), total, true);
    if (n <= 0) {
      if (++failures > 4) return Fail(StorageOutcome::kFailed);
    } else {
      total += static_cast<uint32_t>(n);
      progress.store(static_cast<float>(total * 100 / size) / 100.0f, std::memory_order_relaxed);
    }
    if (total < size && !worker.Sleep(kRetryPeriod)) return Fail(StorageOutcome::kFailed);
  }
  bytesRead = total;
  progress.store(1.0f, std::memory_order_relaxed);
}

// Service ------------------------------------------------------------------------------------------

QZSTEAM_CUserManagedStorage::QZSTEAM_CUserManagedStorage(vt::online::Platform& platform,
                                                         QZSTEAM_CAsyncTaskThread* worker)
    : platform_(platform), worker_(worker) {}

std::unique_ptr<QZSTEAM_CUMSTask> QZSTEAM_CUserManagedStorage::MakeTask() {
  return std::make_unique<QZSTEAM_CUMSTask>(platform_);
}

QZSTEAM_CAsyncTaskThread& QZSTEAM_CUserManagedStorage::Worker() {
  if (worker_ == nullptr) worker_ = &GetRankingThreadManager()->worker();
  return *worker_;
}

int QZSTEAM_CUserManagedStorage::RequestWrite(const StorageRecord& record, const uint8_t* data,
                                              uint32_t size) {
  return Submit(Worker(), [&](QZSTEAM_CUMSTask& t) {
    t.record = record;
    t.writeData = size == 0 || data == nullptr ? QZSTEAM_CUMSTask::kDeleteMarker : data;
    t.readBuffer = nullptr;
    t.size = size == 0 || data == nullptr ? 0 : size;
    t.byteCount = nullptr;
    t.outcomeOut = nullptr;
  });
}

int QZSTEAM_CUserManagedStorage::RequestRead(const StorageRecord& record, uint8_t* buffer, uint32_t size,
                                             uint32_t* byteCount, StorageOutcome* outcome) {
  if (buffer == nullptr || size == 0) return 100;
  return Submit(Worker(), [&](QZSTEAM_CUMSTask& t) {
    t.record = record;
    t.writeData = nullptr;
    t.readBuffer = buffer;
    t.size = size;
    t.byteCount = byteCount;
    t.outcomeOut = outcome;
    t.bytesRead = 0;
    if (outcome != nullptr) *outcome = StorageOutcome::kPending;
  });
}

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
  return t != nullptr && t->IsDone() ? t->bytesRead : 0;
}

// Transfer -----------------------------------------------------------------------------------------

GAMESTEAM_COnlineStorageTransfer::GAMESTEAM_COnlineStorageTransfer(vt::online::Platform& platform,
                                                                   QZSTEAM_CAsyncTaskThread* worker)
    : platform_(platform), storage_(platform, worker) {}

GAMESTEAM_COnlineStorageTransfer::~GAMESTEAM_COnlineStorageTransfer() = default;

QZSTEAM_CUserManagedStorage* GAMESTEAM_COnlineStorageTransfer::GetUserManagedStorage() { return &storage_; }

StorageRecord* GAMESTEAM_COnlineStorageTransfer::MakeStorageRecord(StorageRecord* out, uint32_t value,
                                                                   const PlayerCardDescriptor& owner,
                                                                   const char16_t* fileName,
                                                                   int /*fileIndex*/) {
  *out = StorageRecord{};
  out->value = value;
  for (size_t i = 0; i + 1 < std::size(out->fileName) && fileName != nullptr && fileName[i] != 0; ++i)
    out->fileName[i] = fileName[i];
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
  disconnectCount = 0;
  const int index = playerRoom ? kStorageDisconnectPlayer : kStorageDisconnect;
  StorageRecord record;
  MakeStorageRecord(&record, value, owner, kStorageFileTable[index], index);
  countBytes_ = 0;
  if (storage_.RequestRead(record, countRecord_, sizeof countRecord_, &countBytes_) == 0)
    readState = kTransferRequested;
  return 0;
}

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
  writeRecord_[0] = static_cast<uint8_t>(c);
  writeRecord_[1] = writeRecord_[2] = writeRecord_[3] = 0;
  const int r = storage_.RequestWrite(record, writeRecord_, sizeof writeRecord_);
  if (r == 0) writeState = kTransferRequested;
  return r;
}

int GAMESTEAM_COnlineStorageTransfer::PollUpload() {
  if (writeState == kTransferIdle) return -1;
  if (writeState != kTransferRequested) return 0;
  if (storage_.Poll(writeRecord_) == -100) return -100;
  writeState = kTransferFinished;
  return 0;
}

GAMESTEAM_COnlineStorageTransfer* GetOnlineStorageTransfer() {
  OnlineObjects* objects = GetOnlineObjects();
  if (objects == nullptr) return nullptr;
  if (objects->storageTransfer == nullptr)
    objects->storageTransfer =
        std::make_unique<GAMESTEAM_COnlineStorageTransfer>(vt::online::CurrentContext()->platform());
  return objects->storageTransfer.get();
}
