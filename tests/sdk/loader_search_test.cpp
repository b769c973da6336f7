// Where vexoUtils looks for the SDK library, as it does inside liblumeno.so.
//
// Each case builds a fresh tree: the host program (a copy of loader_host) in
// exe/, the shared object that holds the loader in module/, a process-wide
// search directory search/, and other/ for given paths. Fake libraries are
// put where the case says; the host runs as a child without LD_LIBRARY_PATH,
// so nothing outside the tree can be found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/process.h"

namespace lumeno {
namespace {

namespace fs = std::filesystem;

enum class Folder { Exe, Module, Search, Other };

struct Placement {
  Folder folder;
  const char* fileName;
  const char* source;  // a fake library, or null for a file that is no library
};

struct SearchCase {
  const char* name;
  std::vector<Placement> files;
  bool useSearchDirectory;
  const char* given;  // in other/; null for an empty path
  int32_t status;
  const char* loaded;  // "<folder>/<file>" of the library kept, or null
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

const char* FolderName(Folder folder) {
  switch (folder) {
    case Folder::Exe: return "exe";
    case Folder::Module: return "module";
    case Folder::Search: return "search";
    case Folder::Other: return "other";
  }
  return "";
}

constexpr const char* kGood = FAKE_VEXO_0_37_1;
constexpr const char* kNewerPatch = FAKE_VEXO_0_37_5;
constexpr const char* kOld = FAKE_VEXO_0_37_0;

class LoaderSearchTest : public testing::TestWithParam<SearchCase> {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("lumeno-loader-" + std::to_string(random()) + std::to_string(random()));
    for (Folder folder : {Folder::Exe, Folder::Module, Folder::Search, Folder::Other})
      fs::create_directories(root_ / FolderName(folder));
    fs::copy_file(LOADER_HOST, root_ / "exe" / "loader_host");
    fs::copy_file(LOADER_PROBE, root_ / "module" / "libloader_probe.so");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void Place(const Placement& placement) {
    const fs::path target = root_ / FolderName(placement.folder) / placement.fileName;
    if (placement.source) {
      fs::copy_file(placement.source, target);
    } else {
      std::ofstream(target) << "not a shared library\n";
    }
  }

  static std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

  // Runs the host and returns what it printed (standard output and error).
  std::string RunHost(const SearchCase& c) {
    const fs::path output = root_ / "output.txt";
    const std::string command =
        "env -u LD_LIBRARY_PATH -u SystemRoot " + Quoted(root_ / "exe" / "loader_host") + " " +
        Quoted(root_ / "module" / "libloader_probe.so") + " " +
        (c.useSearchDirectory ? Quoted(root_ / "search") : std::string("-")) + " " +
        (c.given ? Quoted(root_ / "other" / c.given) : std::string("-"));
    auto redirect = platform::RedirectFile::OpenForAppend(output.string());
    if (!redirect) {
      ADD_FAILURE() << "cannot open " << output;
      return {};
    }
    auto child = platform::ChildProcess::Start(command, redirect.get());
    if (!child) {
      ADD_FAILURE() << "cannot start " << command;
      return {};
    }
    EXPECT_EQ(child->Wait(120000), platform::WaitResult::Signaled);
    int code = -1;
    EXPECT_TRUE(child->ExitCode(&code));
    EXPECT_EQ(code, 0) << command;
    redirect.reset();
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
};

TEST_P(LoaderSearchTest, KeepsTheFirstCandidateThatLoads) {
  const SearchCase& c = GetParam();
  for (const Placement& placement : c.files) Place(placement);

  const std::string printed = RunHost(c);

  // Nothing but the host's two lines: on POSIX the loader prints nothing,
  // SystemRoot unset or not.
  std::istringstream lines(printed);
  std::string statusLine, loadedLine, rest;
  std::getline(lines, statusLine);
  std::getline(lines, loadedLine);
  std::getline(lines, rest, '\0');
  EXPECT_EQ(statusLine, "status=" + std::to_string(c.status)) << printed;
  EXPECT_EQ(rest, "") << printed;
  ASSERT_EQ(loadedLine.rfind("loaded=", 0), 0u) << printed;
  const std::string loaded = loadedLine.substr(7);
  if (!c.loaded) {
    EXPECT_EQ(loaded, "");
  } else {
    std::error_code error;
    EXPECT_TRUE(fs::equivalent(loaded, root_ / c.loaded, error)) << loaded << " is not " << c.loaded;
  }
}

INSTANTIATE_TEST_SUITE_P(
    VexoUtils, LoaderSearchTest,
    testing::Values(
        // Only beside the host: the given path (empty), the system search and
        // our own folder all fail first.
        SearchCase{"OnlyBesideExecutable", {{Folder::Exe, "libvexo.so", kGood}}, false, nullptr, 0,
                   "exe/libvexo.so"},
        SearchCase{"BesideExecutable32First",
                   {{Folder::Exe, "libvexo.so", kGood}, {Folder::Exe, "libvexo32.so", kNewerPatch}}, false,
                   nullptr, 0, "exe/libvexo32.so"},
        SearchCase{"OwnModuleBeforeExecutable",
                   {{Folder::Module, "libvexo.so", kGood}, {Folder::Exe, "libvexo32.so", kNewerPatch}}, false,
                   nullptr, 0, "module/libvexo.so"},
        SearchCase{"OwnModule32First",
                   {{Folder::Module, "libvexo.so", kGood}, {Folder::Module, "libvexo32.so", kNewerPatch}}, false,
                   nullptr, 0, "module/libvexo32.so"},
        SearchCase{"SearchDirectoryBeforeOwnModule",
                   {{Folder::Search, "libvexo.so", kGood}, {Folder::Module, "libvexo32.so", kNewerPatch}}, true,
                   nullptr, 0, "search/libvexo.so"},
        SearchCase{"SystemSearchTakesOnlyTheBareName",
                   {{Folder::Search, "libvexo32.so", kNewerPatch}, {Folder::Exe, "libvexo.so", kGood}}, true,
                   nullptr, 0, "exe/libvexo.so"},
        SearchCase{"GivenPathFirst",
                   {{Folder::Other, "custom.so", kNewerPatch},
                    {Folder::Search, "libvexo.so", kGood},
                    {Folder::Module, "libvexo32.so", kGood},
                    {Folder::Exe, "libvexo32.so", kGood}},
                   true, "custom.so", 0, "other/custom.so"},
        SearchCase{"MissingGivenPathFallsThrough", {{Folder::Module, "libvexo.so", kGood}}, false, "absent.so", 0,
                   "module/libvexo.so"},
        SearchCase{"FileThatDoesNotLoadIsSkipped",
                   {{Folder::Module, "libvexo32.so", nullptr}, {Folder::Module, "libvexo.so", kGood}}, false,
                   nullptr, 0, "module/libvexo.so"},
        // The first file that loads decides, even with the wrong version.
        SearchCase{"FirstLoadedDecidesEvenWhenRefused",
                   {{Folder::Module, "libvexo32.so", kOld}, {Folder::Exe, "libvexo.so", kGood}}, false, nullptr,
                   -30, nullptr},
        SearchCase{"NothingToFind", {}, true, nullptr, -9, nullptr}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumeno
