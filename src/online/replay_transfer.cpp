// The replay upload and download bodies and their services.
#include "online/replay_transfer.h"

#include <algorithm>
#include <cstring>

#include "online/leaderboard.h"

using vt::online::Result;

// Upload -------------------------------------------------------------------------------------------

QZSTEAM_CReplayUploadTask::QZSTEAM_CReplayUploadTask(vt::online::Platform& platform,
                                                     QZSTEAM_CAsyncTaskThread& worker)
    : QZSTEAM_CAsyncTaskInterface("ReplayUploader"),
      platform_(platform),
      worker_(worker),
      shared_([this](const vt::online::FileShared& e) {
        callState_.store(task_body::ShareState(e, callHandle_), std::memory_order_release);
        worker_.NotifyCallResult();
      }),
      attached_([this](const vt::online::UgcAttached& e) {
        callState_.store(e.result == Result::Ok ? 1 : -1, std::memory_order_release);
        worker_.NotifyCallResult();
      }) {}

void QZSTEAM_CReplayUploadTask::Run(QZSTEAM_CAsyncTaskThread& worker) {
  flags = 0;
  progress.store(0.0f, std::memory_order_relaxed);
  sharedHandle = kNoContentHandle;
  if (!Body(worker)) flags |= kFailedBit;
  flags |= kFinishedBit;
}

bool QZSTEAM_CReplayUploadTask::Body(QZSTEAM_CAsyncTaskThread& worker) {
  vt::online::Cloud& cloud = platform_.cloud();
  if (!cloud.cloudEnabledForApp() || !cloud.cloudEnabledForAccount()) return false;
  // 1. Nothing to write: done.
  if (data.empty()) return true;
  // 2, 3. Room for it, then up to five attempts.
  if (!task_body::WriteFile(worker, cloud, kReplayFileName, data)) return false;
  progress.store(1.0f, std::memory_order_relaxed);
  // 4. Shared: the handle others download it by.
  if (task_body::CallAndWait(worker, callState_, shared_,
                             [&] { return cloud.share(kReplayFileName, shared_); }) != 1)
    return false;
  sharedHandle = callHandle_;
  // 5. Attached to the user's entry of the attach board. Before any upload to a monthly-pair
  // board there is none (0): the platform does not make the call and the upload fails here, with
  // the file written and shared. Kept on purpose: the attach board is the leaderboards' to set.
  return task_body::CallAndWait(worker, callState_, attached_, [&] {
           return platform_.boards().attachUgc(attachBoard, sharedHandle, attached_);
         }) == 1;
}

QZSTEAM_CReplayUploader::QZSTEAM_CReplayUploader(vt::online::Platform& platform, LeaderboardState* boards,
                                                 QZSTEAM_CAsyncTaskThread* worker)
    : QZSTEAM_CTaskService(worker), platform_(platform), boards_(boards) {}

std::unique_ptr<QZSTEAM_CReplayUploadTask> QZSTEAM_CReplayUploader::MakeTask() {
  return std::make_unique<QZSTEAM_CReplayUploadTask>(platform_, Worker());
}

int QZSTEAM_CReplayUploader::Request(const ReplayUploadRecord& record, const uint8_t* data, uint32_t size) {
  if (data == nullptr && size != 0) return 100;
  const uint64_t board = boards_ != nullptr ? boards_->attachBoard : 0;
  return Submit(Worker(), [&](QZSTEAM_CReplayUploadTask& t) {
    t.record = record;
    if (size == 0) {
      t.data.clear();
    } else {
      t.data.assign(data, data + size);
    }
    t.attachBoard = board;
  });
}

// Download -----------------------------------------------------------------------------------------

QZSTEAM_CReplayDownloadTask::QZSTEAM_CReplayDownloadTask(vt::online::Platform& platform,
                                                         QZSTEAM_CAsyncTaskThread& worker)
    : QZSTEAM_CAsyncTaskInterface("ReplayDownloader"),
      platform_(platform),
      worker_(worker),
      downloaded_([this](const vt::online::UgcDownloaded& e) {
        contentSize_ = e.size;
        callState_.store(e.result == Result::Ok ? 1 : -1, std::memory_order_release);
        worker_.NotifyCallResult();
      }) {}

void QZSTEAM_CReplayDownloadTask::Run(QZSTEAM_CAsyncTaskThread& worker) {
  flags = 0;
  progress.store(0.0f, std::memory_order_relaxed);
  if (!Body(worker)) flags |= kFailedBit;
  flags |= kFinishedBit;
}

bool QZSTEAM_CReplayDownloadTask::Body(QZSTEAM_CAsyncTaskThread& worker) {
  // 1. The last download's buffer goes; the new one has the expected size. An expected size of 0
  // leaves the size to the service: the buffer is made at the first answer, of the size it
  // reports, at most the file limit. No content is larger than that limit, so a larger expected
  // size is held to it too.
  buffer = {};
  bytesRead = 0;
  bool sized = record.expectedSize != 0;
  if (sized) buffer.assign(std::min(record.expectedSize, kReplayDownloadMax), 0);
  vt::online::Cloud& cloud = platform_.cloud();
  if (!cloud.cloudEnabledForApp() || !cloud.cloudEnabledForAccount()) return false;
  // 2. No handle: no call.
  const uint64_t handle = record.contentHandle;
  if (handle == kNoContentHandle || handle == 0) return false;
  // 3. Download, then read from where the last read ended. Failed downloads and empty reads count
  // together; the fifth fails.
  int failures = 0;
  for (;;) {
    const int32_t state = task_body::CallAndWait(worker, callState_, downloaded_,
                                                 [&] { return cloud.download(handle, 0, downloaded_); });
    if (worker.StopRequested()) return false;
    if (state != 1) {
      if (++failures >= task_body::kAttempts || !worker.Sleep(task_body::kRetryPeriod)) return false;
      continue;
    }
    const uint32_t content = contentSize_ > 0 ? static_cast<uint32_t>(contentSize_) : 0;
    if (!sized) {
      buffer.assign(std::min(content, kReplayDownloadMax), 0);
      sized = true;
    }
    // Never past the buffer. A content smaller than the buffer ends at its own size: the service
    // reported all there is, and the download succeeds with it.
    const uint32_t end = std::min(content, static_cast<uint32_t>(buffer.size()));
    if (bytesRead < end) {
      const uint32_t remaining = end - bytesRead;
      const int32_t n =
          cloud.readShared(handle, std::span<uint8_t>(buffer.data() + bytesRead, remaining), bytesRead, true);
      if (n <= 0) {
        if (++failures >= task_body::kAttempts) return false;
      } else {
        bytesRead += std::min(static_cast<uint32_t>(n), remaining);
        progress.store(static_cast<float>(static_cast<uint64_t>(bytesRead) * 100 / end) / 100.0f,
                       std::memory_order_relaxed);
      }
    }
    if (bytesRead >= end) {
      // A content larger than the buffer stops at the buffer's end and fails; what was read stays
      // for Read.
      if (content > buffer.size()) return false;
      progress.store(1.0f, std::memory_order_relaxed);
      return true;
    }
    if (!worker.Sleep(task_body::kRetryPeriod)) return false;
  }
}

QZSTEAM_CReplayDownloader::QZSTEAM_CReplayDownloader(vt::online::Platform& platform,
                                                     QZSTEAM_CAsyncTaskThread* worker)
    : QZSTEAM_CTaskService(worker), platform_(platform) {}

std::unique_ptr<QZSTEAM_CReplayDownloadTask> QZSTEAM_CReplayDownloader::MakeTask() {
  return std::make_unique<QZSTEAM_CReplayDownloadTask>(platform_, Worker());
}

int QZSTEAM_CReplayDownloader::Request(const ReplayDownloadRecord& record) {
  return Submit(Worker(), [&](QZSTEAM_CReplayDownloadTask& t) { t.record = record; });
}

uint8_t* QZSTEAM_CReplayDownloader::Read(uint8_t* buffer, uint32_t* length) {
  if (length == nullptr) return buffer;
  // The buffer is the body's until it is done; the done flag, read under the task's lock, orders
  // what the body wrote before this copy (no second lock is needed).
  QZSTEAM_CReplayDownloadTask* t = task();
  if (t == nullptr || !t->IsDone()) {
    *length = 0;
    return buffer;
  }
  *length = std::min(*length, t->bytesRead);
  if (*length != 0) std::memcpy(buffer, t->buffer.data(), *length);
  return buffer;
}
