// Windows-style game paths to POSIX disk paths, with case-insensitive component lookup.
#include "platform/path_translate.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace vt::platform {

namespace {

// Cache of "parent dir \0 lower-cased name" -> actual name on disk. A hit is re-checked with
// lstat, so renames and deletions are noticed.
std::mutex g_cacheLock;
std::unordered_map<std::string, std::string>& Cache() {
  static std::unordered_map<std::string, std::string> cache;
  return cache;
}

// The state of a folder that a name was looked for in and not found: while the folder is the
// same one with the same change time, no entry was added, removed or renamed in it, and the name
// is still missing without reading the folder again. A picture the game looks for every frame is
// often absent. Files appear later, so a miss is kept only when the folder's change time lies
// well before the search began: a file made in the same tick as the search, on a file system
// with coarse times, could otherwise leave the change time as it was.
struct FolderState {
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed = {};
};
constexpr time_t kSettledSeconds = 2;
constexpr size_t kMaxMisses = 1024;  // names come from data: the table is emptied when full
std::unordered_map<std::string, FolderState>& Misses() {
  static std::unordered_map<std::string, FolderState> misses;
  return misses;
}

bool StatFolder(const std::string& dir, FolderState* out) {
  struct stat st;
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return false;
  out->device = st.st_dev;
  out->inode = st.st_ino;
  out->changed = st.st_ctim;
  return true;
}

bool SameFolderState(const FolderState& a, const FolderState& b) {
  return a.device == b.device && a.inode == b.inode && a.changed.tv_sec == b.changed.tv_sec &&
         a.changed.tv_nsec == b.changed.tv_nsec;
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

// Finds `name` in directory `dir` ("" = current directory) ignoring ASCII case.
bool FindInDir(const std::string& dir, const std::string& name, std::string* actual) {
  std::string exact = Join(dir, name);
  if (Exists(exact)) {
    *actual = name;
    return true;
  }
  std::string key = dir;
  key.push_back('\0');
  key += LowerAscii(name);
  {
    std::lock_guard<std::mutex> lock(g_cacheLock);
    auto it = Cache().find(key);
    if (it != Cache().end()) {
      if (Exists(Join(dir, it->second))) {
        *actual = it->second;
        return true;
      }
      Cache().erase(it);
    }
  }
  FolderState folder;
  const bool folderKnown = StatFolder(dir, &folder);
  if (folderKnown) {
    std::lock_guard<std::mutex> lock(g_cacheLock);
    auto it = Misses().find(key);
    if (it != Misses().end()) {
      if (SameFolderState(it->second, folder)) return false;
      Misses().erase(it);
    }
  }
  timespec searchStart = {};
  ::clock_gettime(CLOCK_REALTIME, &searchStart);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  std::string lowered = LowerAscii(name);
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry.size() == name.size() && LowerAscii(entry) == lowered) {
      *actual = std::string(entry);
      found = true;
      break;
    }
  }
  ::closedir(d);
  std::lock_guard<std::mutex> lock(g_cacheLock);
  if (found) {
    Cache()[key] = *actual;
  } else if (folderKnown && folder.changed.tv_sec + kSettledSeconds < searchStart.tv_sec) {
    if (Misses().size() >= kMaxMisses) Misses().clear();
    Misses()[key] = folder;
  }
  return found;
}

}  // namespace

std::vector<std::string> SplitGamePath(std::string_view path, bool* absolute) {
  std::vector<std::string> parts;
  if (absolute) *absolute = !path.empty() && path[0] == '/';
  std::string current;
  auto flush = [&] {
    if (!current.empty() && current != ".") parts.push_back(current);
    current.clear();
  };
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(path[i]);
    if (IsSjisLeadByte(b) && i + 1 < path.size() &&
        IsSjisTrailByte(static_cast<unsigned char>(path[i + 1]))) {
      current.push_back(path[i]);
      current.push_back(path[i + 1]);
      ++i;
      continue;
    }
    if (b == '\\' || b == '/') {
      flush();
      continue;
    }
    current.push_back(static_cast<char>(b));
  }
  flush();
  return parts;
}

std::string ResolveGamePath(std::string_view path) {
  bool absolute = false;
  std::vector<std::string> parts = SplitGamePath(path, &absolute);
  std::string dir = absolute ? "/" : "";
  bool resolving = true;
  for (const std::string& part : parts) {
    std::string actual = part;
    if (resolving && part != "..") resolving = FindInDir(dir, part, &actual);
    dir = Join(dir, actual);
  }
  if (dir.empty()) return std::string(".");
  return dir;
}

void ClearPathCache() {
  std::lock_guard<std::mutex> lock(g_cacheLock);
  Cache().clear();
  Misses().clear();
}

}  // namespace vt::platform
