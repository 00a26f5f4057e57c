// The file reader (disk, pack member, memory image), the whole-file operations and `.EX3`
// companions.
#include "app/file_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "FilePacFunc/FilePac.h"
#include "app/byte_pair.h"
#include "app/lib_debug.h"
#include "app/lib_sjis.h"
#include "platform/path_translate.h"
#include "platform/profile_string.h"

// ---- DataBuffer ----

DataBuffer DataBuffer::Allocate(uint32_t size) {
  // Rounds the size up to a multiple of 4096 and adds 8 spare bytes, so zeroed bytes always follow
  // the data. For example, size 5000 gives capacity 8192 and 8200 bytes allocated. Oversized
  // requests and failed allocations both give an empty buffer.
  DataBuffer b;
  if (size > 0xFFFFF000u) return b;  // the rounded capacity must stay a 32-bit size
  // 0xFFFFF000 is the largest multiple of 4096 below 2^32; 0xFFFFF001 would round up to
  // 0x100000000.
  uint64_t rounded = (static_cast<uint64_t>(size) + 4095) & ~uint64_t{4095};
  uint64_t total = rounded + 8;
  b.bytes_.reset(new (std::nothrow) uint8_t[total]);
  if (!b.bytes_) return DataBuffer();
  b.capacity_ = static_cast<uint32_t>(rounded);
  b.size_ = size;
  // Only the tail is cleared: the data part is filled by the read (50 MB members stay cheap).
  std::memset(b.bytes_.get() + size, 0, total - size);
  return b;
}

// The two zero bytes stay inside the allocation even when size_ equals capacity_, because of the 8
// spare bytes. With capacity 8192, indices 8192 and 8193 lie within the 8200 allocated. Calling
// this on an empty buffer does nothing.
void DataBuffer::SetSize(uint32_t size) {
  if (!bytes_) return;
  size_ = std::min(size, capacity_);
  bytes_[size_] = 0;
  bytes_[size_ + 1] = 0;
}

// ---- CFileLoader ----

CFileLoader::CFileLoader() = default;

CFileLoader::~CFileLoader() { Close(); }

// Only a path with at least two components whose first is SYSTEM, in any case, counts. A bare
// "SYSTEM" may still come from the pack.
bool IsDiskOnlyPath(std::string_view path) {
  std::vector<std::string> parts = vt::platform::SplitGamePath(path);
  return parts.size() >= 2 && ToUpperString(parts[0]) == "SYSTEM";
}

void CFileLoader::SetChunk(uint32_t chunkSize, uint32_t pauseMs) {
  // A chunk size of 0 would stall the worker's loop, so it falls back to 0x200000.
  chunkSize_ = chunkSize ? chunkSize : 0x200000;
  chunkPause_ = pauseMs;
}

int CFileLoader::Open(std::string_view path, bool diskOnly) {
  // Close first cancels and joins any disk read still running on the previous file.
  Close();
  // Pack members are tried first, so a member hides a disk file of the same path.
  if (!diskOnly && !IsDiskOnlyPath(path)) {
    member_ = GetPackList().Open(path);
    if (member_) {
      mode_ = kModePackMember;
      return 1;
    }
  }
  std::string disk = vt::platform::ResolveGamePath(path);
  // Never waits: a named pipe in a data file's place is refused below, not read.
  int fd = ::open(disk.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  // Only regular files are taken; directories, pipes and devices return 0.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 0;
  }
  // Sizes and positions are 32-bit: a larger file is refused here rather than reported shorter
  // than it is.
  if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
    DebugPrint("%s: %llu bytes, more than the %u a data file may hold; not read\n", disk.c_str(),
               static_cast<unsigned long long>(st.st_size), UINT32_MAX);
    ::close(fd);
    return 0;
  }
  fd_ = fd;
  mode_ = kModeDisk;
  position_ = 0;
  size_ = static_cast<uint32_t>(st.st_size);
  return 1;
}

// Only the pointer is stored, so the memory must stay valid while the loader reads it. A null
// pointer opens an image of size 0.
void CFileLoader::OpenImage(const void* data, uint32_t size) {
  Close();
  image_ = static_cast<const uint8_t*>(data);
  size_ = data ? size : 0;
  mode_ = kModeMemory;
}

std::unique_ptr<CFileLoader> OpenMemoryImage(const void* data, uint32_t size) {
  auto loader = std::make_unique<CFileLoader>();
  loader->OpenImage(data, size);
  return loader;
}

uint32_t CFileLoader::GetSize() {
  switch (mode_) {
    case kModeMemory:
      return size_;
    case kModePackMember:
      // Asked of the member each time, unlike disk, where the size is fixed at Open.
      return member_->Size();
    case kModeDisk:
      return size_;  // as found when opened
    default:
      return 0;
  }
}

// Origin 1 counts from the current position, 2 from the end, and anything else from the start. The
// result is clamped to [0, size]: with size 100 and position 40, Seek(-50, 1) gives 0 and Seek(10,
// 2) gives 100.
uint32_t CFileLoader::Seek(int32_t offset, int origin) {
  if (mode_ == kModePackMember) {
    member_->Seek(offset, origin);
    // The position within the member, as for disk files (the pack's absolute offset would make
    // a member's Tell differ from the same file's on disk).
    return member_->Position();
  }
  if (mode_ == kModeDisk && fd_ < 0) return 0;
  if (mode_ != kModeDisk && mode_ != kModeMemory) return 0;
  // The worker advances position_, so it must finish before the position is read or changed.
  JoinWorker();
  int64_t size = GetSize();
  int64_t from = origin == 1 ? static_cast<int64_t>(position_) : origin == 2 ? size : 0;
  position_ = static_cast<uint64_t>(std::clamp<int64_t>(from + offset, 0, size));
  return static_cast<uint32_t>(position_);
}

// count 0 means the whole file. A null buffer makes the loader allocate an owned buffer of the
// full file size. The byte count is cut to the caller's buffer and to what remains after the
// position. For example, size 100, position 60 and a 64-byte buffer read 40 bytes. Pack and memory
// reads finish here; disk reads only start a worker, and Wait must follow.
int CFileLoader::Read(void* buffer, uint32_t bufferLength, uint32_t count) {
  JoinWorker();
  bool ready =
      mode_ == kModePackMember || (mode_ == kModeMemory && image_) || (mode_ == kModeDisk && fd_ >= 0);
  if (!ready) return 0;
  const uint32_t size = GetSize();
  uint32_t toRead = count == 0 ? size : std::min(count, size);
  if (buffer) {
    if (bufferLength == 0) return 0;
    owned_ = DataBuffer();
    target_ = static_cast<uint8_t*>(buffer);
    toRead = std::min(toRead, bufferLength);
  } else {
    owned_ = DataBuffer::Allocate(size);
    if (!owned_) return 0;
    target_ = owned_.data();
  }
  uint64_t position = mode_ == kModePackMember ? member_->Position() : position_;
  toRead = static_cast<uint32_t>(std::min<uint64_t>(toRead, size > position ? size - position : 0));
  bytesToRead_ = toRead;
  bytesRead_ = 0;
  if (mode_ == kModePackMember) {
    // The member's read is called only with a nonzero count.
    bytesRead_ = toRead ? member_->Read(target_, toRead) : 0;  // 0 would mean the whole member
    return 1;
  }
  if (mode_ == kModeMemory) {
    if (toRead) std::memcpy(target_, image_ + position_, toRead);
    position_ += toRead;
    bytesRead_ = toRead;
    return 1;
  }
  // Both flags are reset before the thread exists, so Wait cannot see done_ left over from an
  // earlier read.
  cancel_.store(false, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(doneLock_);
    done_ = false;
  }
  try {
    worker_ = std::thread(&CFileLoader::WorkerMain, this);
  } catch (...) {
    std::lock_guard<std::mutex> lock(doneLock_);
    done_ = true;
    return 0;
  }
  return 1;
}

// Reads in chunks at position_ using pread, retrying on EINTR. End of file or an error stops
// early, leaving bytesRead_ below bytesToRead_. Cancellation is checked only between chunks, and
// no pause follows the last chunk.
void CFileLoader::WorkerMain() {
  while (bytesRead_ < bytesToRead_) {
    uint32_t chunk = std::min(chunkSize_, bytesToRead_ - bytesRead_);
    ssize_t n = ::pread(fd_, target_ + bytesRead_, chunk, static_cast<off_t>(position_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    position_ += static_cast<uint64_t>(n);
    bytesRead_ += static_cast<uint32_t>(n);
    if (cancel_.load(std::memory_order_relaxed)) break;
    if (chunkPause_ && bytesRead_ < bytesToRead_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(chunkPause_));
    }
  }
  std::lock_guard<std::mutex> lock(doneLock_);
  done_ = true;
  doneSignal_.notify_all();
}

// Returns 2 when no worker is pending, or once it has finished and been joined. A timeout returns
// 0 with the worker still running, and Wait may be called again.
int CFileLoader::Wait(uint32_t milliseconds) {
  if (!worker_.joinable()) return 2;
  {
    std::unique_lock<std::mutex> lock(doneLock_);
    if (milliseconds == kInfinite) {
      doneSignal_.wait(lock, [&] { return done_; });
    } else if (!doneSignal_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return done_; })) {
      return 0;
    }
  }
  worker_.join();
  return 2;
}

void CFileLoader::JoinWorker() {
  if (worker_.joinable()) Wait(kInfinite);
}

// A 1 only means the read ran to its end. The callers below check ReadComplete for a short read.
int CFileLoader::ReadAndWait(void* buffer, uint32_t bufferLength, uint32_t count) {
  if (!Read(buffer, bufferLength, count)) return 0;
  return Wait(kInfinite) == 2 ? 1 : 0;
}

// The buffer's size is trimmed to the bytes actually read, so a short read still ends in zero
// bytes. Clearing target_ keeps the loader from pointing into memory it no longer owns. The result
// is empty when the caller supplied the buffer.
DataBuffer CFileLoader::TakeBuffer() {
  JoinWorker();
  DataBuffer out = std::move(owned_);
  owned_ = DataBuffer();
  if (out) out.SetSize(bytesRead_);
  if (target_ == out.data()) target_ = nullptr;
  return out;
}

void CFileLoader::Close() {
  if (worker_.joinable()) {
    // The cancel flag lets the worker stop after its current chunk instead of reading the rest
    // before the join.
    cancel_.store(true, std::memory_order_relaxed);
    Wait(kInfinite);
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  member_.reset();
  owned_ = DataBuffer();
  image_ = nullptr;
  target_ = nullptr;
  position_ = 0;
  bytesRead_ = bytesToRead_ = 0;
  size_ = 0;
  cancel_.store(false, std::memory_order_relaxed);
  mode_ = kModeClosed;
}

// ---- Whole-file operations ----

uint32_t GetDataFileSize(std::string_view path) {
  // A missing file and an empty one both give 0.
  CFileLoader loader;
  if (!loader.Open(path)) return 0;
  return loader.GetSize();
}

namespace {
// A short read is reported and dropped rather than returned as partial data.
DataBuffer ReadWhole(CFileLoader& loader, std::string_view path) {
  if (!loader.ReadAndWait(nullptr, 0, 0)) {
    DebugPrint("LoadDataFile: cannot read %.*s\n", static_cast<int>(path.size()), path.data());
    return DataBuffer();
  }
  if (!loader.ReadComplete()) {
    DebugPrint("LoadDataFile: %.*s: read stopped after %u of %u bytes\n", static_cast<int>(path.size()),
               path.data(), loader.BytesRead(), loader.BytesToRead());
    return DataBuffer();
  }
  return loader.TakeBuffer();
}
}  // namespace

// Reads only from disk, never from the pack. *out is emptied first, so every result but kLoaded
// leaves it empty.
BoundedLoad LoadDiskFileBounded(std::string_view path, uint64_t maxBytes, DataBuffer* out) {
  *out = DataBuffer();
  std::string bytes;
  switch (vt::platform::ReadFileBounded(vt::platform::ResolveGamePath(path), maxBytes, &bytes,
                                        "using defaults, left as it is")) {
    case vt::platform::BoundedRead::kMissing:
      return BoundedLoad::kMissing;
    case vt::platform::BoundedRead::kRefused:
      return BoundedLoad::kRefused;
    case vt::platform::BoundedRead::kRead:
      break;
  }
  if (bytes.size() > UINT32_MAX) return BoundedLoad::kRefused;
  *out = DataBuffer::Allocate(static_cast<uint32_t>(bytes.size()));
  if (!*out) {
    DebugPrint("%.*s: no memory for %zu bytes; using defaults\n", static_cast<int>(path.size()), path.data(),
               bytes.size());
    return BoundedLoad::kRefused;
  }
  std::memcpy(out->data(), bytes.data(), bytes.size());
  return BoundedLoad::kLoaded;
}

DataBuffer LoadDataFile(std::string_view path) {
  CFileLoader loader;
  if (!loader.Open(path)) return DataBuffer();
  return ReadWhole(loader, path);
}

// Double-byte Shift-JIS characters are skipped whole, so a trail byte equal to '\\' is not taken
// as a separator. The last dot wins: "a.b.c" becomes "a.b.EX3", while "data\\foo" becomes
// "data\\foo.EX3".
std::string ChangeExtensionToEx3(std::string_view path) {
  // Only a "." inside the last component starts an extension (".\data\foo" gets ".EX3" appended).
  size_t componentStart = 0;
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsSjisDoubleByteAt(path, i)) {
      ++i;
      continue;
    }
    if (path[i] == '\\' || path[i] == '/') {
      componentStart = i + 1;
      dot = std::string_view::npos;
    } else if (path[i] == '.' && i >= componentStart) {
      dot = i;
    }
  }
  std::string out(path.substr(0, dot == std::string_view::npos ? path.size() : dot));
  out += ".EX3";
  return out;
}

// A companion that opens, reads and expands is used. One that is missing or fails to read falls
// back to the plain file, and so does a damaged one, after a log line. A companion of size 0 or
// declaring length 0 returns empty, with no fallback.
DataBuffer LoadDataFileEx3(std::string_view path) {
  if (path.empty()) return DataBuffer();
  std::string companion = ChangeExtensionToEx3(path);
  CFileLoader loader;
  if (loader.Open(companion)) {
    DataBuffer packed = ReadWhole(loader, companion);
    loader.Close();
    if (packed) {
      // A companion of size 0 hides the plain file: kept on purpose, as the game does.
      if (packed.size() == 0) return DataBuffer();
      uint32_t declared = ex3::DeclaredLength(packed.bytes());
      ex3::ExpandResult r = ex3::ExpandResult::kTooShort;
      // A companion shorter than the header keeps kTooShort and falls back to the plain file.
      if (packed.size() >= ex3::kHeaderSize) {
        if (declared == 0) return DataBuffer();
        r = declared > ex3::kMaxExpandedLength ? ex3::ExpandResult::kTooLarge : ex3::ExpandResult::kOk;
      }
      if (r == ex3::ExpandResult::kOk) {
        DataBuffer out = DataBuffer::Allocate(declared);
        if (!out) return DataBuffer();
        r = ExpandBytePairs(std::span<uint8_t>(out.data(), declared), packed.bytes());
        if (r == ex3::ExpandResult::kOk) return out;
      }
      DebugPrint("LoadDataFileEx3: %s is damaged (%s); using %.*s\n", companion.c_str(),
                 ex3::ExpandResultText(r), static_cast<int>(path.size()), path.data());
    }
  }
  return LoadDataFile(path);
}

// ---- CDataAccess ----

int CDataAccess::Open(std::string_view path) {
  Close();
  return loader_.Open(path);
}

// Reads at the loader's current position into the caller's buffer. Returns 1 only when all count
// bytes arrived, and 0 for a null buffer, a zero count, a failed read or a short one.
uint32_t CDataAccess::Read(void* buffer, uint32_t count) {
  if (!buffer || count == 0) return 0;
  if (!loader_.ReadAndWait(buffer, count, count)) return 0;
  return loader_.ReadComplete() ? 1 : 0;
}
