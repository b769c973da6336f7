// Modules and shared libraries, with a small library built for the test.
#include "platform/library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process.h"
#include "platform_test_support.h"

namespace lumeno::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr char kTestLibrary[] = LUMENO_PLATFORM_TEST_LIB;
constexpr char kTestExecutable[] = LUMENO_PLATFORM_TEST_EXE;
constexpr char kAnswerSymbol[] = "lumeno_platform_test_answer";

using AnswerFunction = int (*)();

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return !a.empty() && !b.empty() && fs::equivalent(a, b, error);
}

// Restores the process-wide search directory that a test changes.
class SearchDirectoryGuard {
 public:
  SearchDirectoryGuard() : saved_(LibrarySearchDirectory()) {}
  ~SearchDirectoryGuard() { SetLibrarySearchDirectory(saved_); }

 private:
  std::string saved_;
};

TEST(Library, LoadsALibraryAndResolvesOnlyWhatItExports) {
  Library* library = LoadLibrary(kTestLibrary);
  ASSERT_NE(library, nullptr);
  auto answer = reinterpret_cast<AnswerFunction>(ResolveSymbol(library, kAnswerSymbol));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(ResolveSymbol(library, "lumeno_platform_test_missing"), nullptr);
  EXPECT_EQ(ResolveSymbol(library, nullptr), nullptr);
  ReleaseLibrary(library);
}

TEST(Library, MissingLibrariesDoNotLoad) {
  TempDir scratch;
  const std::string absent = (scratch.path() / "absent-library.bin").string();
  for (const std::string& name : {absent, std::string("lumeno-absent-library.bin"), std::string()}) {
    EXPECT_EQ(LoadLibrary(name), nullptr) << name;
  }
  EXPECT_EQ(ResolveSymbol(nullptr, kAnswerSymbol), nullptr);
  ReleaseLibrary(nullptr);
}

TEST(Library, ModulePathOfAnAddressNamesTheModuleThatHoldsIt) {
  Library* library = LoadLibrary(kTestLibrary);
  ASSERT_NE(library, nullptr);
  void* answer = ResolveSymbol(library, kAnswerSymbol);
  ASSERT_NE(answer, nullptr);
  const std::string libraryPath = ModulePathOf(answer);
  EXPECT_TRUE(fs::path(libraryPath).is_absolute()) << libraryPath;
  EXPECT_TRUE(SameFile(libraryPath, kTestLibrary)) << libraryPath;
  ReleaseLibrary(library);

  // Code of the executable itself.
  const std::string ownPath = ModulePathOf(reinterpret_cast<const void*>(&SameFile));
  EXPECT_TRUE(fs::path(ownPath).is_absolute()) << ownPath;
  EXPECT_TRUE(SameFile(ownPath, kTestExecutable)) << ownPath;

  EXPECT_EQ(ModulePathOf(nullptr), "");
}

TEST(Library, ExecutablePathNamesThisProgramAndSplitsAtTheSeparator) {
  const std::string path = ExecutablePath();
  EXPECT_TRUE(SameFile(path, kTestExecutable)) << path;
  const size_t separator = path.rfind(PathSeparator());
  ASSERT_NE(separator, std::string::npos) << path;
  EXPECT_TRUE(fs::is_directory(path.substr(0, separator))) << path;
  EXPECT_EQ(path.substr(separator + 1), fs::path(kTestExecutable).filename().string());
}

TEST(Library, SearchDirectoryIsKeptAsGiven) {
  SearchDirectoryGuard guard;
  TempDir scratch;
  ASSERT_TRUE(SetLibrarySearchDirectory(scratch.path().string()));
  EXPECT_EQ(LibrarySearchDirectory(), scratch.path().string());
  ASSERT_TRUE(SetLibrarySearchDirectory(""));
  EXPECT_EQ(LibrarySearchDirectory(), "");
}

TEST(Library, SearchDirectoryIsTriedFirstForABareName) {
  SearchDirectoryGuard guard;
  TempDir scratch;
  // A name that no other search can find.
  const std::string bareName = "lumeno-probe-" + std::to_string(CurrentProcessId()) +
                               fs::path(kTestLibrary).extension().string();
  const fs::path copy = scratch.path() / bareName;
  ASSERT_TRUE(fs::copy_file(kTestLibrary, copy));

  ASSERT_TRUE(SetLibrarySearchDirectory(""));
  EXPECT_EQ(LoadLibrary(bareName), nullptr);

  ASSERT_TRUE(SetLibrarySearchDirectory(scratch.path().string()));
  Library* library = LoadLibrary(bareName);
  ASSERT_NE(library, nullptr);
  void* answer = ResolveSymbol(library, kAnswerSymbol);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(reinterpret_cast<AnswerFunction>(answer)(), 42);
  EXPECT_TRUE(SameFile(ModulePathOf(answer), copy.string())) << ModulePathOf(answer);
  ReleaseLibrary(library);

  // A name with a folder part is taken as it is.
  const std::string relative = std::string(".") + PathSeparator() + bareName;
  EXPECT_EQ(LoadLibrary(relative), nullptr);
}

}  // namespace
}  // namespace lumeno::platform
