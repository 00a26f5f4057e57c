// The file reader and whole-file operations: buffer rules, chunked worker reads, cancelling,
// short reads refused, memory images, and `.EX3` companions (preferred, damaged, size 0).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include "FilePacFunc/FilePac.h"
#include "FilePacFunc/FilePacWriter.h"
#include "app/byte_pair.h"
#include "app/file_loader.h"
#include "app/lib_debug.h"
#include "app/lib_file.h"
#include "support/test_util.h"

namespace {

// Fixture for the loader tests: each test starts with the pack list emptied, so lookups are
// answered only by files on disk or by a pack the test mounts itself.
class FileLoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    GetPackList().Clear();
    // Debug output stays quiet for the whole test, and TearDown turns it back on so a later suite
    // sees the normal setting.
    vt::SetDebugQuiet(true);
  }
  void TearDown() override { vt::SetDebugQuiet(false); }
};

std::string Text(const DataBuffer& b) { return b ? std::string(b.text()) : std::string("<none>"); }

TEST_F(FileLoaderTest, EmptyFileGivesATerminatedBuffer) {
  vt::test::WriteFile("empty.txt", "");
  DataBuffer b = LoadDataFile("empty.txt");
  ASSERT_TRUE(b);
  EXPECT_EQ(b.size(), 0u);
  // Two zero bytes follow the content even when there is none; both are checked.
  EXPECT_EQ(b.data()[0], 0);
  EXPECT_EQ(b.data()[1], 0);
  EXPECT_EQ(GetDataFileSize("empty.txt"), 0u);
  // A missing file gives an empty buffer and a size of 0, the same size an empty file reports, so
  // the size alone cannot tell the two apart.
  EXPECT_FALSE(LoadDataFile("missing.txt"));
  EXPECT_EQ(GetDataFileSize("missing.txt"), 0u);
}

TEST_F(FileLoaderTest, PathsResolveIgnoringCaseAndSeparators) {
  vt::test::WriteFile("Data/Sub/File.TXT", "x");
  // Backslash and slash separators, a leading "." component and any mix of letter case all find
  // the same file.
  EXPECT_EQ(Text(LoadDataFile(".\\data\\sub\\file.txt")), "x");
  EXPECT_EQ(Text(LoadDataFile("./DATA/SUB/FILE.TXT")), "x");
  EXPECT_EQ(Text(LoadDataFile(".\\Data\\Sub\\")), "<none>");  // a folder is not a file
}

// Not opened, and so never given a size: a folder, a named pipe (opening one must not wait for a
// writer) and a file too large for the 32-bit sizes and positions (sparse, so the test stays fast).
TEST_F(FileLoaderTest, OnlyRegularFilesBelowFourGiBAreOpened) {
  struct Case {
    const char* name;
    std::function<void(const char*)> make;
  };
  const Case cases[] = {
      {"a folder", [](const char* path) { std::filesystem::create_directories(path); }},
      {"a named pipe", [](const char* path) { ASSERT_EQ(::mkfifo(path, 0644), 0); }},
      {"4 GiB and 1 byte",
       [](const char* path) {
         vt::test::WriteFile(path, "");
         // (1 << 32) + 1 is 4,294,967,297, one byte past the 4 GiB in the case name.
         std::filesystem::resize_file(path, (uintmax_t{1} << 32) + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears whatever the previous case left at the same path, since each maker expects the path
    // to be free; mkfifo fails on an existing path.
    std::filesystem::remove_all("f.bin");
    c.make("f.bin");
    // Each case is checked through four entry points: the loader, the size query, the whole-file
    // load and lib::CFile.
    CFileLoader loader;
    EXPECT_EQ(loader.Open("f.bin"), 0);
    EXPECT_EQ(loader.GetSize(), 0u);
    EXPECT_EQ(GetDataFileSize("f.bin"), 0u);
    EXPECT_FALSE(LoadDataFile("f.bin"));
    lib::CFile file;
    EXPECT_FALSE(file.OpenRead("f.bin"));
  }
  // Removes the last case's file, the 4 GiB sparse one.
  std::filesystem::remove_all("f.bin");
}

TEST_F(FileLoaderTest, CallerBufferRules) {
  vt::test::WriteFile("f.bin", "0123456789");
  CFileLoader loader;
  ASSERT_TRUE(loader.Open("f.bin"));
  char buf[32] = {};
  // A non-null buffer with length 0 is refused; the null-buffer form that makes the loader use its
  // own buffer appears in later tests.
  EXPECT_EQ(loader.Read(buf, 0, 4), 0);                     // a caller buffer of length 0 fails
  // 100 bytes are asked for with 32 bytes of room, and the read stops at the file's 10 bytes.
  EXPECT_EQ(loader.ReadAndWait(buf, sizeof(buf), 100), 1);  // count beyond the file: the whole file
  EXPECT_EQ(loader.BytesRead(), 10u);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  // Seek returns the new position. Origin 0 counts from the start and origin 1 from the current
  // position. In the checks below, position 3 stays 3, 3 - 100 clamps to 0, and 100 from the start
  // clamps to the size of 10.
  loader.Seek(0, 0);
  EXPECT_EQ(loader.ReadAndWait(buf, 3, 0), 1);  // a smaller buffer limits the read
  EXPECT_EQ(loader.BytesRead(), 3u);
  EXPECT_EQ(loader.Seek(0, 1), 3u);
  EXPECT_EQ(loader.Seek(-100, 1), 0u);
  EXPECT_EQ(loader.Seek(100, 0), 10u);
  // At the end of the file a read still reports 1, with 0 bytes read.
  EXPECT_EQ(loader.ReadAndWait(buf, sizeof(buf), 0), 1);
  EXPECT_EQ(loader.BytesRead(), 0u);
}

TEST_F(FileLoaderTest, ChunkedReadsAssembleTheWholeFile) {
  std::string data;
  for (int i = 0; i < 20000; ++i) data.push_back(static_cast<char>('a' + i % 26));
  vt::test::WriteFile("big.txt", data);
  CFileLoader loader;
  // 777-byte chunks do not divide 20,000: 25 whole chunks make 19,425 bytes, leaving a 575-byte
  // tail, so a short last chunk is exercised. The 0 means no pause between chunks.
  loader.SetChunk(777, 0);
  ASSERT_TRUE(loader.Open("big.txt"));
  // A null buffer of length 0 makes the loader read into a buffer of its own, which TakeBuffer
  // then hands over.
  ASSERT_EQ(loader.ReadAndWait(nullptr, 0, 0), 1);
  ASSERT_TRUE(loader.ReadComplete());
  DataBuffer b = loader.TakeBuffer();
  EXPECT_EQ(Text(b), data);
  // The loader's own buffer is allocated in whole multiples of 4096 bytes.
  EXPECT_EQ(b.capacity() % 4096, 0u);
}

TEST_F(FileLoaderTest, WaitReportsARunningReadAndCloseCancelsIt) {
  // 20,000 one-byte chunks with 10 ms pauses: the whole read sleeps 200 s, however fast the
  // machine. A close that let it run on would take that long; one that cancels waits for the
  // current chunk only. The give-up lies far beyond the one and far short of the other.
  constexpr auto kGiveUp = std::chrono::seconds(100);
  vt::test::WriteFile("slow.bin", std::string(20000, 'z'));
  CFileLoader loader;
  loader.SetChunk(1, 10);
  ASSERT_TRUE(loader.Open("slow.bin"));
  // Read starts the chunked read and returns at once. Wait(0) then reports 0 while the read runs,
  // and 2 once the loader is closed.
  ASSERT_EQ(loader.Read(nullptr, 0, 0), 1);
  EXPECT_EQ(loader.Wait(0), 0);
  // Sets the cancel flag and waits for the current chunk.
  auto closed = std::async(std::launch::async, [&] { loader.Close(); });
  // Close runs on another thread, so a close that never returns makes this wait time out and fail
  // instead of hanging the test.
  ASSERT_EQ(closed.wait_for(kGiveUp), std::future_status::ready) << "the close waited for the whole read";
  closed.get();
  EXPECT_EQ(loader.GetMode(), CFileLoader::kModeClosed);
  EXPECT_EQ(loader.Wait(0), 2);
}

TEST_F(FileLoaderTest, ReadThatEndsEarlyIsNotComplete) {
  vt::test::WriteFile("shrinks.bin", std::string(5000, 'q'));
  CFileLoader loader;
  ASSERT_TRUE(loader.Open("shrinks.bin"));
  EXPECT_EQ(loader.GetSize(), 5000u);  // the size is known before the file shrinks
  std::filesystem::resize_file("shrinks.bin", 1000);
  ASSERT_EQ(loader.ReadAndWait(nullptr, 0, 0), 1);
  // The read call still succeeds, but the 4,000 bytes that vanished keep ReadComplete false, and
  // BytesRead shows only what was there.
  EXPECT_FALSE(loader.ReadComplete());
  EXPECT_EQ(loader.BytesRead(), 1000u);

  // CDataAccess is stricter: its Read returns 0 when it gets fewer bytes than asked.
  CDataAccess access;
  vt::test::WriteFile("shrinks.bin", std::string(5000, 'q'));
  ASSERT_TRUE(access.Open("shrinks.bin"));
  EXPECT_EQ(access.GetSize(), 5000u);
  std::filesystem::resize_file("shrinks.bin", 10);
  char buf[100];
  EXPECT_EQ(access.Read(buf, 100), 0u);  // fewer bytes than asked: a failed read
}

TEST_F(FileLoaderTest, MemoryImage) {
  const char bytes[] = "memory image";
  // Only 12 of the array's 13 bytes are wrapped, leaving out its terminating zero. After Seek(7,
  // 0), 5 bytes remain, so the 8-byte buffer takes "image" and BytesRead is 5.
  auto loader = OpenMemoryImage(bytes, 12);
  EXPECT_EQ(loader->GetMode(), CFileLoader::kModeMemory);
  EXPECT_EQ(loader->GetSize(), 12u);
  loader->Seek(7, 0);
  char buf[8] = {};
  EXPECT_EQ(loader->ReadAndWait(buf, sizeof(buf), 0), 1);
  EXPECT_EQ(std::string(buf, loader->BytesRead()), "image");
  // A null image still yields a loader object, but reads from it fail, as do reads from a loader
  // that was never opened.
  auto none = OpenMemoryImage(nullptr, 5);
  EXPECT_EQ(none->Read(buf, sizeof(buf), 0), 0);
  CFileLoader closed;
  EXPECT_EQ(closed.Read(buf, sizeof(buf), 0), 0);
  EXPECT_EQ(closed.GetSize(), 0u);
}

// ---- .EX3 companions ----

struct Ex3NameCase {
  std::string path;
  std::string expected;
};

// Parameterised over path and expected-name pairs: only a dot in the last path component is
// replaced by ".EX3", and a name without one has ".EX3" appended.
class ChangeExtensionTest : public testing::TestWithParam<Ex3NameCase> {};

TEST_P(ChangeExtensionTest, OnlyTheLastComponentsDotCounts) {
  EXPECT_EQ(ChangeExtensionToEx3(GetParam().path), GetParam().expected);
}

// A dot in a folder name ("data.v2", "a.b") is ignored, and of two dots in a file name only the
// last is replaced.
INSTANTIATE_TEST_SUITE_P(Cases, ChangeExtensionTest,
                         testing::Values(Ex3NameCase{".\\data\\foo.txt", ".\\data\\foo.EX3"},
                                         Ex3NameCase{".\\data\\foo", ".\\data\\foo.EX3"},
                                         Ex3NameCase{".\\data.v2\\foo", ".\\data.v2\\foo.EX3"},
                                         Ex3NameCase{"foo.tar.gz", "foo.tar.EX3"},
                                         Ex3NameCase{"foo", "foo.EX3"}, Ex3NameCase{"./a.b/c", "./a.b/c.EX3"},
                                         Ex3NameCase{".\\\x95\x5C.x\\y", ".\\\x95\x5C.x\\y.EX3"}));

// Writes the byte-pair encoding of the text at the given path, in the form LoadDataFileEx3
// expands.
void WriteEx3(const std::string& path, const std::string& text) {
  std::vector<uint8_t> img = ex3::EncodeBytePairs(std::vector<uint8_t>(text.begin(), text.end()));
  vt::test::WriteFile(path, std::string(img.begin(), img.end()));
}

TEST_F(FileLoaderTest, CompanionIsPreferredAndTerminated) {
  vt::test::WriteFile("data/t.txt", "plain");
  WriteEx3("data/t.EX3", "expanded text expanded text expanded text");
  // Asked for the .txt name, the load returns the expanded companion instead of "plain", followed
  // by a zero byte.
  DataBuffer b = LoadDataFileEx3(".\\data\\t.txt");
  ASSERT_TRUE(b);
  EXPECT_EQ(Text(b), "expanded text expanded text expanded text");
  EXPECT_EQ(b.data()[b.size()], 0);
}

TEST_F(FileLoaderTest, CompanionOfANameWithoutExtension) {
  WriteEx3("data/noext.EX3", "from companion");
  // With no plain file, a companion beside an extensionless name is found. Without a companion the
  // plain file is used, and with neither, or with an empty name, the result is empty.
  EXPECT_EQ(Text(LoadDataFileEx3(".\\data\\noext")), "from companion");
  vt::test::WriteFile("data/other", "plain only");
  EXPECT_EQ(Text(LoadDataFileEx3(".\\data\\other")), "plain only");
  EXPECT_EQ(Text(LoadDataFileEx3(".\\data\\missing")), "<none>");
  EXPECT_EQ(Text(LoadDataFileEx3("")), "<none>");
}

TEST_F(FileLoaderTest, EmptyCompanionHidesThePlainFile) {
  // Kept as the game does it: a companion of size 0 yields nothing even with the plain file there.
  vt::test::WriteFile("data/t.txt", "plain");
  vt::test::WriteFile("data/t.EX3", "");
  EXPECT_EQ(Text(LoadDataFileEx3(".\\data\\t.txt")), "<none>");
}

// Each image below is one that LoadDataFileEx3 rejects, after which the load falls back to the
// plain file as if no companion existed.
TEST_F(FileLoaderTest, DamagedCompanionCountsAsMissing) {
  vt::test::WriteFile("data/t.txt", "plain");
  struct {
    const char* name;
    std::string image;
  } cases[] = {
      {"short", std::string(40, '\0')},
      {"huge",
       [] {
         std::string s(72, '\0');
         s[68] = s[69] = s[70] = s[71] = '\xFF';
         return s +
                "\xFF\x80\xFE\x00\x01"
                "a";
       }()},
      {"cycle",
       [] {
         std::string s(72, '\0');
         s[68] = 100;
         return s + std::string(
                        "\xFF\x81"
                        "a"
                        "\x00\x80"
                        "b"
                        "\xFD\x00\x01\x80",
                        10);
       }()},
  };
  for (const auto& c : cases) {
    // Each case overwrites the previous image, so the plain file stays the same and only the
    // companion changes.
    vt::test::WriteFile("data/t.EX3", c.image);
    EXPECT_EQ(Text(LoadDataFileEx3(".\\data\\t.txt")), "plain") << c.name;
  }
}

TEST_F(FileLoaderTest, CompanionInsideAPackIsPreferred) {
  std::string text = "packed text packed text packed text";
  std::vector<uint8_t> image = ex3::EncodeBytePairs(std::vector<uint8_t>(text.begin(), text.end()));
  // The pack holds a plain member and an encoded companion under the same path, and a plain file
  // on disk is also written at that path.
  std::vector<PackWriterMember> members = {{".\\story\\s1.txt", {'p', 'l', 'a', 'i', 'n'}},
                                           {".\\story\\s1.EX3", image}};
  ASSERT_TRUE(WritePackFile("p.p", members, {0x99, true, 2, 40}));
  ASSERT_EQ(MountPack("p.p"), 1);
  vt::test::WriteFile("story/s1.txt", "disk plain");
  // With the pack mounted, its companion wins over both its plain member and the disk file.
  // LoadDataFile, which ignores companions, returns the pack's "plain" and not the disk's "disk
  // plain".
  EXPECT_EQ(Text(LoadDataFileEx3(".\\story\\s1.txt")), text);
  EXPECT_EQ(Text(LoadDataFile(".\\story\\s1.txt")), "plain");
  // Unmounts the pack here as well as in SetUp, so it answers no lookups after this test.
  GetPackList().Clear();
}

}  // namespace
