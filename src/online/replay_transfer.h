// Replay upload and download: a match replay written to the user's storage as "bb.rep", shared
// and attached to the user's entry of the board replays go with, and shared content fetched into
// memory by its handle by anyone who sees that entry. Both are task services on the context's
// worker, requested once and then polled once a frame on the logic thread. Nothing in the game
// requests a replay transfer yet; the services are complete for those that will.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "lobby/types.h"
#include "online/storage_transfer.h"
#include "online/task_thread.h"
#include "platform/online/platform.h"

struct LeaderboardState;

inline constexpr char kReplayFileName[] = "bb.rep";
// No stored file is larger (the service's file limit): a download never holds more.
inline constexpr uint32_t kReplayDownloadMax = static_cast<uint32_t>(vt::lobby::limits::kMaxFileBytes);

struct ReplayUploadRecord {
  char magic[4] = {'U', 'R', 'Q', 'Z'};
  uint32_t value = 0;  // the caller's; kept, not used by the upload
  uint32_t zero = 0;
};

struct ReplayDownloadRecord {
  char magic[4] = {'D', 'R', 'Q', 'Z'};
  uint32_t unset = 0;
  uint64_t owner = 0;  // the user whose board entry carries the replay
  uint32_t value = 0;  // the caller's
  uint32_t zero = 0;
  uint32_t expectedSize = 0;  // 0: the size the download reports (see the download body)
  uint32_t zero2 = 0;
  uint64_t contentHandle = kNoContentHandle;
};

class QZSTEAM_CReplayUploadTask final : public QZSTEAM_CAsyncTaskInterface {
 public:
  QZSTEAM_CReplayUploadTask(vt::online::Platform& platform, QZSTEAM_CAsyncTaskThread& worker);
  void Run(QZSTEAM_CAsyncTaskThread& worker) override;
  bool Failed() const { return (flags & kFailedBit) != 0; }

  enum : uint32_t { kFailedBit = 1, kFinishedBit = 2 };

  // Parameters (logic thread, while not queued).
  ReplayUploadRecord record;
  // The caller's bytes, copied at the request: the caller may free them at once (a scene change
  // while the body still runs).
  std::vector<uint8_t> data;
  // The board to attach to, taken at the request on the logic thread that owns the leaderboards.
  uint64_t attachBoard = 0;

  // Results (worker; read after done, progress at any time).
  std::atomic<float> progress{0.0f};
  uint32_t flags = 0;
  uint64_t sharedHandle = kNoContentHandle;

 private:
  bool Body(QZSTEAM_CAsyncTaskThread& worker);

  vt::online::Platform& platform_;
  QZSTEAM_CAsyncTaskThread& worker_;
  // 0 waiting, 1 success, -1 failure: written by the handlers on the logic thread.
  std::atomic<int32_t> callState_{0};
  uint64_t callHandle_ = 0;
  vt::online::CallResult<vt::online::FileShared> shared_;
  vt::online::CallResult<vt::online::UgcAttached> attached_;
};

class QZSTEAM_CReplayDownloadTask final : public QZSTEAM_CAsyncTaskInterface {
 public:
  QZSTEAM_CReplayDownloadTask(vt::online::Platform& platform, QZSTEAM_CAsyncTaskThread& worker);
  void Run(QZSTEAM_CAsyncTaskThread& worker) override;
  bool Failed() const { return (flags & kFailedBit) != 0; }

  enum : uint32_t { kFailedBit = 1, kFinishedBit = 2 };

  // Parameters (logic thread, while not queued).
  ReplayDownloadRecord record;

  // Results (worker; read after done, progress at any time). The buffer belongs to the task and
  // is replaced by the next download.
  std::atomic<float> progress{0.0f};
  uint32_t flags = 0;
  std::vector<uint8_t> buffer;
  uint32_t bytesRead = 0;

 private:
  bool Body(QZSTEAM_CAsyncTaskThread& worker);

  vt::online::Platform& platform_;
  QZSTEAM_CAsyncTaskThread& worker_;
  std::atomic<int32_t> callState_{0};
  int32_t contentSize_ = 0;  // what the last answer reported
  vt::online::CallResult<vt::online::UgcDownloaded> downloaded_;
};

class QZSTEAM_CReplayUploader final : public QZSTEAM_CTaskService<QZSTEAM_CReplayUploadTask> {
 public:
  // Over the platform whose storage it writes, attaching to the attach board of `boards` (none:
  // the attach fails), on the given worker (the context's when null).
  QZSTEAM_CReplayUploader(vt::online::Platform& platform, LeaderboardState* boards,
                          QZSTEAM_CAsyncTaskThread* worker = nullptr);

  // -100 while the task is queued (nothing taken); 100 for null data of a non-zero size; else the
  // task takes the record, a copy of the bytes and the attach board, and goes to the worker; 0.
  int Request(const ReplayUploadRecord& record, const uint8_t* data, uint32_t size);
  // -1 without a task, -100 until done, 100 when it failed, else 0; the progress where asked.
  int Poll(float* progress = nullptr) { return PollTask(progress); }

 protected:
  std::unique_ptr<QZSTEAM_CReplayUploadTask> MakeTask() override;

 private:
  vt::online::Platform& platform_;
  LeaderboardState* boards_;
};

class QZSTEAM_CReplayDownloader final : public QZSTEAM_CTaskService<QZSTEAM_CReplayDownloadTask> {
 public:
  explicit QZSTEAM_CReplayDownloader(vt::online::Platform& platform,
                                     QZSTEAM_CAsyncTaskThread* worker = nullptr);

  // -100 while the task is queued (nothing taken); else the task takes the record and goes to
  // the worker; 0.
  int Request(const ReplayDownloadRecord& record);
  int Poll(float* progress = nullptr) { return PollTask(progress); }
  // Copies what the finished download read, at most *length bytes, and sets *length to the bytes
  // copied: 0 without a task and while a download runs. A failed download gives what it read
  // before it stopped. Returns `buffer`.
  uint8_t* Read(uint8_t* buffer, uint32_t* length);

 protected:
  std::unique_ptr<QZSTEAM_CReplayDownloadTask> MakeTask() override;

 private:
  vt::online::Platform& platform_;
};
