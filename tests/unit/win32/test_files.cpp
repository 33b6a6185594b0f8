// Publishing a complete new file under a name on real folders under Wine: never replacing anything,
// never leaving a partial file, also when the writer is killed half way.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>

#include "platform/win32/files.h"
#include "platform/win32/unicode.h"
#include "tests/unit/win32/win32_support.h"

using namespace win32_support;

namespace {

std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 131 + 7);
  return b;
}

std::string AsText(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The helper that writes a large file and stops for good after its first piece.
const bool kStopsHalfWay = RegisterHelper("publish-and-stop", [](const std::vector<std::string>& args) {
  const TPublishResult result = Win32PublishNewFileBy(args.at(0), Bytes(8 << 20), [&](size_t) {
    Signal(SignalName(args.at(1)));
    Sleep(INFINITE);
  });
  return int(result);
});

}  // namespace

// What stands under the name (or where) decides the outcome; whatever stood there stays as it was, and a
// failed attempt leaves nothing behind.
TEST(Win32Files, TheNameTakenTestAndPublishingAgreeOnEveryKindOfPlace) {
  struct Row {
    const char* what;
    std::function<std::string(const TempFolder&)> place;  // makes the place, gives the path to publish to
    bool taken;
    TPublishResult result;
    std::function<void(const TempFolder&)> check;
  };
  const std::vector<uint8_t> bytes = Bytes(3 << 20);
  const Row rows[] = {
      {"a free name", [](const TempFolder& d) { return d / "clip.jpg"; }, false, TPublishResult::Published,
       [&](const TempFolder& d) {
         const std::string written = ReadFile(d / "clip.jpg");
         EXPECT_EQ(written.size(), bytes.size());
         EXPECT_TRUE(written == AsText(bytes)) << "the bytes differ";
         EXPECT_EQ(Entries(d.Path()), std::set<std::string>{"clip.jpg"});
       }},
      {"a file", [](const TempFolder& d) { WriteFile(d / "clip.jpg", "precious"); return d / "clip.jpg"; }, true,
       TPublishResult::NameTaken, [](const TempFolder& d) { EXPECT_EQ(ReadFile(d / "clip.jpg"), "precious"); }},
      {"a directory",
       [](const TempFolder& d) { CreateDirectoryW(Widen(d / "clip.jpg").c_str(), nullptr); return d / "clip.jpg"; },
       true, TPublishResult::NameTaken, [](const TempFolder& d) { EXPECT_TRUE(IsDirectory(d / "clip.jpg")); }},
      {"a missing folder", [](const TempFolder& d) { return d / "missing\\clip.jpg"; }, false,
       TPublishResult::CannotCreate, [](const TempFolder& d) { EXPECT_TRUE(Entries(d.Path()).empty()); }},
      {"a name Windows refuses", [](const TempFolder& d) { return d / "clip?.jpg"; }, false,
       TPublishResult::CannotCreate, [](const TempFolder& d) { EXPECT_TRUE(Entries(d.Path()).empty()); }},
      {"the empty path", [](const TempFolder&) { return std::string(); }, false, TPublishResult::CannotCreate,
       [](const TempFolder& d) { EXPECT_TRUE(Entries(d.Path()).empty()); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempFolder desk;
    const std::string path = row.place(desk);
    EXPECT_EQ(Win32NameTaken(path), row.taken);
    EXPECT_EQ(Win32PublishNewFile(path, bytes), row.result);
    row.check(desk);
  }
}

// A folder the user may not write into (made read-only by the ctest fixture, see tools/wine/fixtures.sh).
TEST(Win32Files, AFolderWithoutWritePermissionIsCannotCreate) {
  const std::string folder = RequiredEnvironment("DESKCLIP_READONLY_FOLDER");
  ASSERT_FALSE(folder.empty());
  const std::string path = FromUnixPath(folder) + "\\clip.jpg";
  EXPECT_FALSE(Win32NameTaken(path));
  EXPECT_EQ(Win32PublishNewFile(path, Bytes(100)), TPublishResult::CannotCreate);
  EXPECT_FALSE(Win32NameTaken(path));
}

// While the writer works nobody can open the file, and when it is killed the system removes it.
TEST(Win32Files, AKilledWriterLeavesNothing) {
  TempFolder desk;
  const std::string path = desk / "clip.jpg";
  Helper writer("publish-and-stop", {path, "writer-stopped"});
  ASSERT_TRUE(WaitForSignal(SignalName("writer-stopped"))) << "the writer never wrote its first piece";
  HANDLE peek = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(peek, INVALID_HANDLE_VALUE) << "another program could read the partial file";
  if (peek != INVALID_HANDLE_VALUE) CloseHandle(peek);
  writer.Kill();
  for (int i = 0; i < 100 && !Entries(desk.Path()).empty(); ++i) Sleep(20);
  EXPECT_TRUE(Entries(desk.Path()).empty());
  EXPECT_FALSE(Win32NameTaken(path));
  // The name is free again for a whole file.
  EXPECT_EQ(Win32PublishNewFile(path, Bytes(1000)), TPublishResult::Published);
  EXPECT_EQ(ReadFile(path), AsText(Bytes(1000)));
}
