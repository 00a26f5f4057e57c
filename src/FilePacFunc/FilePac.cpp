// Pack archives: loading and checking the directory, member lookup, member readers, the pack list.
#include "FilePacFunc/FilePac.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FilePacFunc/FilePacScramble.h"
#include "app/file_loader.h"
#include "app/lib_debug.h"
#include "app/lib_sjis.h"
#include "platform/path_translate.h"

namespace {

// Little-endian read that does not depend on host byte order or alignment.
int32_t ReadI32(const uint8_t* p) {
  uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(v);
}

// Repeats short reads and retries EINTR. End of file or an error returns false.
bool PreadAll(int fd, void* buffer, size_t count, uint64_t offset) {
  size_t done = 0;
  while (done < count) {
    ssize_t n =
        ::pread(fd, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Opens a pack file on disk. Packs are always disk files (a pack inside a pack is not looked for).
int OpenPackFile(std::string_view path) {
  std::string disk = vt::platform::ResolveGamePath(path);
  return ::open(disk.c_str(), O_RDONLY | O_CLOEXEC);
}

// Builds the key: folder number, a zero byte, then the name. For example, folder 3 and "A.BMP"
// give "3\0A.BMP". The zero keeps folder 1 with "2X" apart from folder 12 with "X".
std::string PackKey(int folder, std::string_view upperName) {
  std::string key = std::to_string(folder);
  key.push_back('\0');
  key.append(upperName);
  return key;
}

}  // namespace

// Sum of each byte's position times its signed value, so the first byte weighs 0. For example,
// "AB" gives 0*65 + 1*66 = 66. Bytes from 0x80 up count as negative.
int32_t PackNameHash(std::string_view upperName) {
  uint32_t hash = 0;
  for (size_t i = 0; i < upperName.size(); ++i) {
    hash += static_cast<uint32_t>(i) *
            static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(upperName[i])));
  }
  return static_cast<int32_t>(hash);
}

void SplitPackPath(std::string_view path, std::string& folder, std::string& file) {
  std::string normal(path);
  size_t lastSep = std::string::npos;
  for (size_t i = 0; i < normal.size(); ++i) {
    // Skips the second byte of a double-byte character, so a trail byte equal to "\" is not taken
    // for a separator.
    if (IsSjisDoubleByteAt(normal, i)) {
      ++i;
      continue;
    }
    if (normal[i] == '/') normal[i] = '\\';
    if (normal[i] == '\\') lastSep = i;
  }
  // With no separator the folder is empty and the whole path is the file name.
  if (lastSep == std::string::npos) {
    folder.clear();
    file = ToUpperString(normal);
    return;
  }
  // As the path function the game uses: the root separator stays ("\x" -> "\").
  folder = ToUpperString(std::string_view(normal).substr(0, lastSep == 0 ? 1 : lastSep));
  file = ToUpperString(std::string_view(normal).substr(lastSep + 1));
}

// ---- CFilePac_File ----

void CFilePac_File::Reset() {
  mounted_ = false;
  path_.clear();
  header_ = PackHeader{};
  folders_.clear();
  files_.clear();
  folderIndex_.clear();
  fileIndex_.clear();
}

bool CFilePac_File::Load(std::string_view path) {
  Reset();
  std::string name(path);
  int fd = OpenPackFile(path);
  if (fd < 0) return false;  // a missing pack is skipped silently
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  // A directory or other non-regular file is skipped without a log line.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  auto refuse = [&](const char* problem) {
    DebugPrint("Pack %s refused: %s\n", name.c_str(), problem);
    Reset();
    return false;
  };
  if (fileSize < sizeof(PackHeader) || !PreadAll(fd, &header_, sizeof(header_), 0)) {
    return refuse("shorter than its 52-byte header");
  }
  // The signature is not checked: a pack whose sizes, counts and offsets hold is mounted whatever
  // its first 14 bytes say. The checks below, not the signature, keep a damaged pack out.
  if (header_.folderCount < 0 || header_.fileCount < 0) return refuse("negative folder or file count");
  if (header_.prefixLength < 0) return refuse("negative scrambled prefix length");
  // Computed in 64 bits, so counts up to the int32 maximum cannot overflow.
  const uint64_t dirNeeded = static_cast<uint64_t>(header_.folderCount) * kPackFolderRecordSize +
                             static_cast<uint64_t>(header_.fileCount) * kPackFileRecordSize;
  // The directory must fit between the header and dataOffset. The subtraction is done only after
  // dataOffset is known to be at least the header size, so it cannot underflow.
  if (header_.dataOffset < static_cast<int32_t>(sizeof(PackHeader)) ||
      static_cast<uint64_t>(header_.dataOffset) - sizeof(PackHeader) < dirNeeded) {
    return refuse("directory larger than its data offset allows");
  }
  if (static_cast<uint64_t>(header_.dataOffset) > fileSize)
    return refuse("data offset beyond the end of the file");

  std::vector<uint8_t> dir(dirNeeded);
  if (dirNeeded && !PreadAll(fd, dir.data(), dir.size(), sizeof(PackHeader)))
    return refuse("directory unreadable");

  // creationTime is the scrambling key; 0 means names are stored plain.
  const uint32_t key = static_cast<uint32_t>(header_.creationTime);
  const uint64_t dataSize = fileSize - static_cast<uint64_t>(header_.dataOffset);
  folders_.resize(static_cast<size_t>(header_.folderCount));
  files_.resize(static_cast<size_t>(header_.fileCount));
  const uint8_t* p = dir.data();
  auto readName = [&](const uint8_t* field, size_t length, int32_t third) {
    char buf[kPackFolderNameSize];
    std::memcpy(buf, field, length);
    // A name is unscrambled with the key and the low byte of its record's size field.
    if (key != 0) PackScrambleName(buf, length, key, static_cast<uint8_t>(third & 0xFF));
    buf[length - 1] = '\0';  // a name without its zero is cut, never read past the field
    return ToUpperString(std::string_view(buf, std::strlen(buf)));
  };
  for (PackEntry& folder : folders_) {
    folder.offset = ReadI32(p);
    folder.index = ReadI32(p + 4);
    folder.size = ReadI32(p + 8);
    folder.name = readName(p + 12, kPackFolderNameSize, folder.size);
    folder.hash = PackNameHash(folder.name);
    // A folder's index is its first file. fileCount itself is accepted, which allows an empty
    // folder at the end.
    if (folder.index < 0 || folder.index > header_.fileCount)
      return refuse("folder's first file out of range");
    p += kPackFolderRecordSize;
  }
  for (PackEntry& file : files_) {
    file.offset = ReadI32(p);
    file.index = ReadI32(p + 4);
    file.size = ReadI32(p + 8);
    file.name = readName(p + 12, kPackFileNameSize, file.size);
    file.hash = PackNameHash(file.name);
    if (file.index < 0 || file.index >= header_.folderCount) return refuse("file's folder out of range");
    // Offsets count from dataOffset, so every member must end within the data area.
    if (file.offset < 0 || file.size < 0 ||
        static_cast<uint64_t>(file.offset) + static_cast<uint64_t>(file.size) > dataSize) {
      return refuse("member beyond the end of the file");
    }
    p += kPackFileRecordSize;
  }
  // The files of a folder are consecutive from the folder's first file and carry its index.
  for (size_t i = 0; i < files_.size(); ++i) {
    const int f = files_[i].index;
    const size_t first = static_cast<size_t>(folders_[static_cast<size_t>(f)].index);
    // For example, folder 1 starting at file 2 accepts indexes 0,0,1,1 but refuses a file of
    // folder 1 at position 1.
    if (i < first || (i > first && files_[i - 1].index != f))
      return refuse("a folder's files are not consecutive");
  }
  // emplace keeps the first of duplicate names, so later duplicates cannot be found.
  for (size_t f = 0; f < folders_.size(); ++f) folderIndex_.emplace(folders_[f].name, static_cast<int>(f));
  for (size_t i = 0; i < files_.size(); ++i) {
    fileIndex_.emplace(PackKey(files_[i].index, files_[i].name), static_cast<int>(i));
  }
  // The path and mounted flag are set only after every check has passed.
  path_ = name;
  mounted_ = true;
  return true;
}

int CFilePac_File::FindFolder(std::string_view folderPath) const {
  auto it = folderIndex_.find(ToUpperString(folderPath));
  return it == folderIndex_.end() ? -1 : it->second;
}

const PackEntry* CFilePac_File::FindFileInFolder(int folderIndex, std::string_view fileName) const {
  if (folderIndex < 0 || static_cast<size_t>(folderIndex) >= folders_.size()) return nullptr;
  auto it = fileIndex_.find(PackKey(folderIndex, ToUpperString(fileName)));
  return it == fileIndex_.end() ? nullptr : &files_[static_cast<size_t>(it->second)];
}

const PackEntry* CFilePac_File::FindMember(std::string_view path) const {
  if (!mounted_) return nullptr;
  std::string folder, file;
  SplitPackPath(path, folder, file);
  // An unknown folder gives -1, which FindFileInFolder turns into null.
  return FindFileInFolder(FindFolder(folder), file);
}

// ---- PackMemberReader ----

PackMemberReader::PackMemberReader(std::shared_ptr<const CFilePac_File> pack, int fd, const PackEntry& file)
    : pack_(std::move(pack)),
      fd_(fd),
      base_(static_cast<uint64_t>(pack_->Header().dataOffset) + static_cast<uint64_t>(file.offset)),
      size_(static_cast<uint32_t>(file.size)) {}

PackMemberReader::~PackMemberReader() {
  // Each reader owns the descriptor opened for it by PackList::Open.
  if (fd_ >= 0) ::close(fd_);
}

uint32_t PackMemberReader::Read(void* buffer, uint32_t count) {
  if (!buffer) return 0;
  // A count of 0 asks for the whole member, which is then cut to what remains.
  if (count == 0) count = size_;
  // For example, size 100, position 90 and count 50 read 10 bytes.
  count = std::min(count, size_ - position_);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, count - done,
                        static_cast<off_t>(base_ + position_ + done));
    if (n < 0 && errno == EINTR) continue;
    // End of file or an error stops the read, so done may be short.
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  const PackHeader& h = pack_->Header();
  // position_ tells the descrambler where in the member these bytes start.
  if (h.contentScramble) {
    PackScrambleContent(static_cast<uint8_t*>(buffer), done, position_, static_cast<uint32_t>(h.creationTime),
                        static_cast<uint32_t>(h.contentStep), static_cast<uint32_t>(h.prefixLength));
  }
  position_ += done;
  return done;
}

uint32_t PackMemberReader::Seek(int32_t offset, int origin) {
  // Origin 1 counts from the current position, 2 from the end, and anything else from the start.
  // The result is clamped to 0..size, so -10 from the start gives 0.
  int64_t from = origin == 1 ? position_ : origin == 2 ? size_ : 0;
  int64_t target = std::clamp<int64_t>(from + offset, 0, size_);
  position_ = static_cast<uint32_t>(target);
  // Returns the absolute offset in the pack file, not the position inside the member.
  return static_cast<uint32_t>(base_ + position_);
}

// ---- PackList ----

bool PackList::Mount(std::string_view path) {
  auto pack = std::make_shared<CFilePac_File>();
  // Loading happens before the lock is taken, so its disk reads do not hold up lookups.
  if (!pack->Load(path)) return false;
  std::unique_lock lock(lock_);
  // Packs are searched in mount order, and the first match wins.
  packs_.push_back(std::move(pack));
  return true;
}

std::unique_ptr<PackMemberReader> PackList::Open(std::string_view path) const {
  std::shared_lock lock(lock_);
  for (const auto& pack : packs_) {
    const PackEntry* file = pack->FindMember(path);
    if (!file) continue;
    // A fresh descriptor per reader; the reader closes it.
    int fd = OpenPackFile(pack->Path());
    if (fd < 0) continue;  // the pack went away: try the next one
    // The reader holds a shared_ptr to the pack, so Clear cannot free the header an open reader
    // still uses.
    return std::unique_ptr<PackMemberReader>(new PackMemberReader(pack, fd, *file));
  }
  return nullptr;
}

bool PackList::Exists(std::string_view path) const {
  std::shared_lock lock(lock_);
  for (const auto& pack : packs_) {
    if (pack->FindMember(path)) return true;
  }
  return false;
}

void PackList::Clear() {
  std::unique_lock lock(lock_);
  packs_.clear();
}

size_t PackList::Count() const {
  std::shared_lock lock(lock_);
  return packs_.size();
}

PackList& GetPackList() {
  static PackList list;
  return list;
}

int MountPack(std::string_view path) { return GetPackList().Mount(path) ? 1 : 0; }

bool MountPackFiles() {
  // The list order is the lookup priority: a member in several packs is served from the earliest
  // pack listed. Failed mounts are ignored.
  static constexpr const char* kPacks[] = {"./0008.p", "./0003.p", "./0005.p", "./0002.p", "./0007.p",
                                           "./0000.p", "./0004.p", "./0006.p", "./0001.p"};
  for (const char* pack : kPacks) MountPack(pack);
  // The result reflects only the version check, not the mounts.
  return CheckPackDataVersion();
}

bool HasPackDataVersionFile() {
  struct stat st {};
  // True when either the version file or pack 0008 exists as a regular file.
  for (const char* file : {".\\PackDataVersion\\pack_0008_version.txt", "./0008.p"}) {
    if (::stat(vt::platform::ResolveGamePath(file).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
  }
  return false;
}

bool CheckPackDataVersion() {
  CDataAccess access;
  if (!access.Open(".\\PackDataVersion\\pack_0008_version.txt")) return false;
  char text[256] = {};
  // At most 255 bytes are read, so text always stays zero-terminated.
  uint32_t size = std::min<uint32_t>(access.GetSize(), 255);
  if (size && !access.Read(text, size)) return false;
  std::string word;
  SjisReadWord(std::string_view(text, std::strlen(text)), 0, word);
  // The first word must read as 3. An empty word or any other number gives false.
  return !word.empty() && std::atoi(word.c_str()) == 3;
}
