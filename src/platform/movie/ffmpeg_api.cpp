/*
 * Opens FFmpeg's shared libraries at run time with dlopen and fills an FfmpegApi table of function
 * pointers with dlsym. LoadOnce does all the work. Once caches its result in a function-local
 * static, so loading and its logging happen at most once per process, and both LoadFfmpeg and Av
 * read that cached result. A library that fails to open stops the load at once. A missing function
 * is logged and makes the result false, but the remaining functions are still looked up.
 */
#include "platform/movie/ffmpeg_api.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "app/lib_debug.h"

namespace vt::movie {
namespace {

// The library names of the versions whose headers the game was built with.
std::string Soname(const char* library, int major) {
  // For example, ("avutil", N) gives "libavutil.so.N".
  return "lib" + std::string(library) + ".so." + std::to_string(major);
}

// ok is true only when every library opened and every listed function resolved.
struct Loaded {
  FfmpegApi api;
  bool ok = false;
};

Loaded LoadOnce() {
  Loaded loaded;
  // In dependency order, each global so the next finds the symbols it needs.
  struct Library {
    const char* name;
    int major;
    void* handle;
  } libraries[] = {
      {"avutil", LIBAVUTIL_VERSION_MAJOR, nullptr},     {"swresample", LIBSWRESAMPLE_VERSION_MAJOR, nullptr},
      {"swscale", LIBSWSCALE_VERSION_MAJOR, nullptr},   {"avcodec", LIBAVCODEC_VERSION_MAJOR, nullptr},
      {"avformat", LIBAVFORMAT_VERSION_MAJOR, nullptr},
  };
  for (Library& library : libraries) {
    std::string soname = Soname(library.name, library.major);
    // RTLD_NOW resolves all symbols at load time, so a broken dependency fails here rather than at
    // a later call.
    library.handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library.handle == nullptr) {
      const char* why = dlerror();
      DebugPrint("movie: FFmpeg is not available (%s); movies are skipped\n", why ? why : soname.c_str());
      return loaded;
    }
  }
  // Looks up the handle of a library by the name used in VT_FFMPEG_FUNCTIONS.
  auto handle = [&](const char* library) -> void* {
    for (const Library& l : libraries) {
      if (std::string(l.name) == library) return l.handle;
    }
    return nullptr;
  };
  bool ok = true;
// Expands once per list entry. The dlsym result is cast to the exact pointer type of the function
// declared in the FFmpeg headers.
#define VT_FFMPEG_RESOLVE(library, name)                                                 \
  loaded.api.name = reinterpret_cast<decltype(&::name)>(dlsym(handle(#library), #name)); \
  if (loaded.api.name == nullptr) {                                                      \
    DebugPrint("movie: FFmpeg lacks %s; movies are skipped\n", #name);                   \
    ok = false;                                                                          \
  }
  VT_FFMPEG_FUNCTIONS(VT_FFMPEG_RESOLVE)
#undef VT_FFMPEG_RESOLVE
  if (ok) loaded.api.av_log_set_level(AV_LOG_FATAL);
  loaded.ok = ok;
  return loaded;
}

const Loaded& Once() {
  static const Loaded loaded = LoadOnce();
  return loaded;
}

}  // namespace

bool LoadFfmpeg() { return Once().ok; }

const FfmpegApi& Av() { return Once().api; }

}  // namespace vt::movie
