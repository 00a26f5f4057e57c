// Fuzz target: a pack file of arbitrary bytes is mounted (or refused), then every member the
// directory names is looked up and read whole and in pieces.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FilePacFunc/FilePac.h"
#include "app/lib_debug.h"

#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the scratch path is built once per process and every run overwrites the same file.
  static const std::string path = (vt_fuzz::ScratchFolder("pack") / "fuzzed.p").string();
  vt::SetDebugQuiet(true);
  {
    // The inner scope closes the stream, flushing the bytes before Mount reads the file; empty
    // input leaves an empty file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (size) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  PackList& list = GetPackList();
  // Cleared first so packs mounted by an earlier run cannot answer this run's lookups.
  list.Clear();
  if (list.Mount(path)) {
    CFilePac_File pack;
    pack.Load(path);
    std::vector<uint8_t> buf(4096);
    for (const PackEntry& file : pack.Files()) {
      const PackEntry& folder = pack.Folders()[static_cast<size_t>(file.index)];
      // An empty folder name gives the bare file name; otherwise folder and file are joined with a
      // backslash.
      std::string member = folder.name.empty() ? file.name : folder.name + "\\" + file.name;
      auto reader = list.Open(member);
      if (!reader) continue;
      // Reads in 4096-byte pieces until Read returns zero or less.
      while (reader->Read(buf.data(), static_cast<uint32_t>(buf.size())) > 0) {
      }
      // Reads again after seeks, one with a negative offset, so reads that do not start at offset
      // 0 are exercised too.
      reader->Seek(-7, 2);
      reader->Read(buf.data(), static_cast<uint32_t>(buf.size()));
      reader->Seek(3, 0);
      reader->Read(buf.data(), 5);
    }
    list.Exists("x");
    list.Exists(".\\DATA\\A.TXT");
  }
  // Cleared again so no mount refers to the file removed next.
  list.Clear();
  std::remove(path.c_str());
  return 0;
}
