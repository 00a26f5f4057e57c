// User-managed storage: the request record that names a file and its owner, the storage task
// that writes, deletes, shares and reads files on the worker thread (own files from the user's
// storage, other users' files as shared content), and the online storage transfer that gives the
// game access to it and to the replay transfers, and wraps the disconnect-counter transfers of a
// battle start.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "online/task_thread.h"
#include "platform/online/platform.h"

struct PlayerCardDescriptor;
struct LeaderboardState;
struct ReplayUploadRecord;
struct ReplayDownloadRecord;
class QZSTEAM_CReplayUploader;
class QZSTEAM_CReplayDownloader;
namespace leaderboard {
struct RankingRow;
}

inline constexpr uint64_t kNoContentHandle = ~uint64_t{0};

// Names a file and its owner; copied into the storage task.
struct StorageRecord {
  char magic[4] = {'U', 'R', 'Q', 'Z'};
  uint32_t unset = 0;
  uint64_t owner = 0;
  uint32_t value = 0;  // the caller's; carried, not used
  char16_t fileName[32] = {};
  uint32_t zero = 0;
  uint64_t contentHandle = kNoContentHandle;  // shared content of another owner; all ones for own files
};

enum StorageFileIndex : int { kStorageCard = 0, kStorageDisconnect = 1, kStorageDisconnectPlayer = 2 };
// "DCARD.UMS", "DISCONNECT.UMS", "DISCONNECTP.UMS".
extern const char16_t* const kStorageFileTable[3];

inline constexpr uint32_t kDisconnectCountMax = 5;

// Why a finished transfer holds what it holds, written where the requester asked (beside its byte
// count) so that a requester learns its own outcome even after the task served someone else.
enum class StorageOutcome : uint32_t {
  kPending = 0,
  kOk = 1,
  kMissing = 2,     // no such own file, no shared content, or no handle to fetch it by
  kWrongSize = 3,   // the file is not of the size asked for
  kWrongOwner = 4,  // the shared content belongs to someone else
  kFailed = 5,      // the service failed, timed out, refused, or storage is off
};

// The disconnect count a 4-byte record holds, kept within 0 to 5 (a larger stored value would go
// out as a byte). Anything but 4 bytes counts as missing: false.
bool ReadDisconnectCountBytes(std::span<const uint8_t> bytes, uint32_t& count);

// What the storage and replay task bodies share, on the worker thread.
namespace task_body {
// The platform's bound for a share, a download or an attach is at most 60 s; ours is a guard
// should its answer not come.
inline constexpr std::chrono::milliseconds kCallGuard{70000};
inline constexpr std::chrono::milliseconds kRetryPeriod{50};
inline constexpr int kAttempts = 5;

// Makes a platform call (`call` answers its handle, 0 when it was not made) whose handler stores 1
// or -1 into `state` and notifies the worker, and waits for it: the state it ended in, 0 when the
// call was not made, no answer came within the guard, or a stop was requested (the call is then
// cancelled, so its handler never runs late).
template <class Event, class Call>
int32_t CallAndWait(QZSTEAM_CAsyncTaskThread& worker, std::atomic<int32_t>& state,
                    vt::online::CallResult<Event>& result, Call&& call) {
  state.store(0, std::memory_order_release);
  if (call() == 0) return 0;
  const bool answered = worker.WaitForCallResult(
      [&state] { return state.load(std::memory_order_acquire) != 0; }, kRetryPeriod, kCallGuard);
  if (!answered) {
    result.cancel();
    return 0;
  }
  return state.load(std::memory_order_acquire);
}

// A share's answer as a call state: 1, with the shared content's handle stored in `handle`, when
// the file was shared; else -1.
int32_t ShareState(const vt::online::FileShared& shared, uint64_t& handle);

// Writes a file of the user's storage when there is room for it (the file already as large, or
// the quota): up to five attempts, 50 ms apart. False when there is no room, every attempt failed
// or a stop was requested.
bool WriteFile(QZSTEAM_CAsyncTaskThread& worker, vt::online::Cloud& cloud, const std::string& name,
               std::span<const uint8_t> bytes);
}  // namespace task_body

class QZSTEAM_CUMSTask final : public QZSTEAM_CAsyncTaskInterface {
 public:
  explicit QZSTEAM_CUMSTask(vt::online::Platform& platform);
  void Run(QZSTEAM_CAsyncTaskThread& worker) override;
  bool Failed() const { return (flags & kFailedBit) != 0; }

  enum : uint32_t { kFailedBit = 1, kFinishedBit = 2 };

  // Parameters (logic thread, while not queued).
  StorageRecord record;
  const uint8_t* writeData = nullptr;  // kDeleteMarker for a delete; null for a read
  uint8_t* readBuffer = nullptr;       // null for a write
  uint32_t size = 0;
  uint32_t* byteCount = nullptr;         // the requester's byte-count word, may be null
  StorageOutcome* outcomeOut = nullptr;  // the requester's outcome word, may be null

  // Results (worker; read after done, progress at any time).
  std::atomic<float> progress{0.0f};
  uint32_t bytesRead = 0;
  uint32_t flags = 0;
  StorageOutcome outcome = StorageOutcome::kPending;
  uint64_t sharedHandle = kNoContentHandle;

  static const uint8_t kDeleteMarker[1];

 private:
  void WriteBody(QZSTEAM_CAsyncTaskThread& worker, const std::string& name);
  void ReadBody(QZSTEAM_CAsyncTaskThread& worker, const std::string& name);
  void Share(QZSTEAM_CAsyncTaskThread& worker, const std::string& name);
  void Fail(StorageOutcome why);

  vt::online::Platform& platform_;
  QZSTEAM_CAsyncTaskThread* worker_ = nullptr;  // while a body waits for a call result
  // 0 waiting, 1 success, -1 failure: written by the handlers on the logic thread.
  std::atomic<int32_t> callState_{0};
  uint64_t callHandle_ = 0;
  vt::online::UserId downloadOwner_ = 0;
  int32_t downloadSize_ = 0;
  vt::online::Result downloadResult_ = vt::online::Result::Fail;
  vt::online::CallResult<vt::online::FileShared> shared_;
  vt::online::CallResult<vt::online::UgcDownloaded> downloaded_;
};

class QZSTEAM_CUserManagedStorage final : public QZSTEAM_CTaskService<QZSTEAM_CUMSTask> {
 public:
  // Over the platform whose files it moves, on the given worker (the context's when null).
  explicit QZSTEAM_CUserManagedStorage(vt::online::Platform& platform,
                                       QZSTEAM_CAsyncTaskThread* worker = nullptr);

  // -100 while the task is queued; else the task takes the record, the data (size 0: a delete)
  // and goes to the worker; 0.
  int RequestWrite(const StorageRecord& record, const uint8_t* data, uint32_t size);
  // -100 while queued; else a read of `size` bytes into `buffer`; the byte count (and the
  // outcome) are stored where given at the end; 0.
  int RequestRead(const StorageRecord& record, uint8_t* buffer, uint32_t size, uint32_t* byteCount,
                  StorageOutcome* outcome = nullptr);
  // -1 without a task, or for a `data` that is neither null nor the request's data or buffer (it
  // ordered nothing); -100 while not done; 100 when failed; else 0 and the task's shared handle
  // becomes the last shared handle (a failed share keeps the previous one: the handle of a file is
  // stable across shares).
  int Poll(const void* data);
  uint32_t GetReadSize();

  uint64_t lastSharedHandle = kNoContentHandle;

 protected:
  std::unique_ptr<QZSTEAM_CUMSTask> MakeTask() override;

 private:
  vt::online::Platform& platform_;
};

// Transfer request states.
enum : int32_t { kTransferIdle = 1, kTransferRequested = 2, kTransferFinished = 3 };

class GAMESTEAM_COnlineStorageTransfer {
 public:
  explicit GAMESTEAM_COnlineStorageTransfer(vt::online::Platform& platform,
                                            QZSTEAM_CAsyncTaskThread* worker = nullptr);
  ~GAMESTEAM_COnlineStorageTransfer();

  QZSTEAM_CUserManagedStorage* GetUserManagedStorage();
  // The replay services, made on first use; the uploader attaches to the board of the context's
  // leaderboards (none without a context: its attach then fails).
  QZSTEAM_CReplayUploader* GetReplayUploader();
  QZSTEAM_CReplayDownloader* GetReplayDownloader();

  // "URQZ", the caller's value, a zero word.
  ReplayUploadRecord* MakeReplayUploadRecord(ReplayUploadRecord* out, uint32_t value);
  // "DRQZ"; the owner and the content handle of the leaderboard row the replay is attached to;
  // the caller's value; the expected size (0: the size the download reports, see the downloader).
  ReplayDownloadRecord* MakeReplayDownloadRecord(ReplayDownloadRecord* out, uint32_t value,
                                                 const leaderboard::RankingRow& source,
                                                 uint32_t expectedSize);

  // The owner and content handle from the descriptor; an empty name stands for the local user's
  // own file (content handle all ones).
  StorageRecord* MakeStorageRecord(StorageRecord* out, uint32_t value, const PlayerCardDescriptor& owner,
                                   const char16_t* fileName, int fileIndex);
  // RequestWrite of the indexed file; its answer (callers poll with the data pointer).
  int Write(uint32_t value, const PlayerCardDescriptor& owner, const uint8_t* data, uint32_t size,
            int fileIndex);

  // Disconnect counter: count 0, then a read of "DISCONNECTP.UMS" (player room) or
  // "DISCONNECT.UMS"; read state 2 when accepted. 0.
  int ReadDisconnectCount(uint32_t value, const PlayerCardDescriptor& owner, bool playerRoom);
  // Read state 1: -1; 2: -100 while running, then state 3 and the count kept within 0 to 5 and
  // raised by one (at most 5) when a 4-byte record was read, else 0; other states 0.
  int PollDownload();
  // A write of the count to the same file; write state 2 when accepted. The request's answer.
  int WriteDisconnectCount(uint32_t value, const PlayerCardDescriptor& owner, bool playerRoom);
  // Write state 1: -1; 2: -100 while running, then state 3 and 0; other states 0.
  int PollUpload();

  uint32_t disconnectCount = 0;
  int32_t readState = 0;
  int32_t writeState = 0;
  int32_t removalState = 0;
  std::unique_ptr<uint32_t> heapWord = std::make_unique<uint32_t>(0);
  uint32_t flagWord = 0;

 private:
  vt::online::Platform& platform_;
  QZSTEAM_CAsyncTaskThread* worker_;
  QZSTEAM_CUserManagedStorage storage_;
  std::unique_ptr<QZSTEAM_CReplayUploader> replayUploader_;
  std::unique_ptr<QZSTEAM_CReplayDownloader> replayDownloader_;
  uint32_t countBytes_ = 0;      // the read's byte count
  uint8_t countRecord_[4] = {};  // what the read brings
  uint8_t writeRecord_[4] = {};  // what the write takes
};

// The current context's transfer, made on first use (nullptr without a context).
GAMESTEAM_COnlineStorageTransfer* GetOnlineStorageTransfer();
