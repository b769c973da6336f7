// Where vexoUtils looks for the SDK library, as it does inside liblumeno.so.
//
// Each case builds a fresh tree: the host program (a copy of loader_host) in
// exe/, the shared object that holds the loader in module/, the system's
// place for the library system/, a folder search/ for the process-wide
// library search directory, and other/ for given paths. Fake libraries are
// put where the case says, under the platform's names (libvexo.so and
// libvexo32.so, VEXO.dll and VEXO32.dll). The host runs as a child that can
// find nothing outside the tree: on POSIX with LD_LIBRARY_PATH at system/, on
// Windows with SystemRoot at system/, its System32 being the system folder.
// The search directory is set to the folder that the case names, if any.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/process.h"
#include "support/scoped_environment.h"

namespace lumeno {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
#define VEXO_LIB "VEXO.dll"
#define VEXO_LIB32 "VEXO32.dll"
#else
#define VEXO_LIB "libvexo.so"
#define VEXO_LIB32 "libvexo32.so"
#endif

enum class Folder { Exe, Module, System, Search, Other };

struct Placement {
  Folder folder;
  const char* fileName;
  const char* source;  // a fake library, or null for a file that is no library
};

struct SearchCase {
  const char* name;
  std::vector<Placement> files;
  std::optional<Folder> searchDirectory;
  const char* given;  // in other/; null for an empty path
  int32_t status;
  const char* loaded;  // "<folder>/<file>" of the library kept, or null
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

const char* FolderName(Folder folder) {
  switch (folder) {
    case Folder::Exe: return "exe";
    case Folder::Module: return "module";
    case Folder::System: return "system";
    case Folder::Search: return "search";
    case Folder::Other: return "other";
  }
  return "";
}

// Where a folder of the tree lies below its root.
fs::path FolderPath(const std::string& name) {
#if defined(_WIN32)
  if (name == "system") return fs::path("system") / "System32";
#endif
  return name;
}

constexpr const char* kGood = FAKE_VEXO_0_37_1;
constexpr const char* kNewerPatch = FAKE_VEXO_0_37_5;
constexpr const char* kOld = FAKE_VEXO_0_37_0;

class LoaderSearchTest : public testing::TestWithParam<SearchCase> {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("lumeno-loader-" + std::to_string(random()) + std::to_string(random()));
    for (Folder folder : {Folder::Exe, Folder::Module, Folder::System, Folder::Search, Folder::Other})
      fs::create_directories(Path(folder));
    host_ = Path(Folder::Exe) / fs::path(LOADER_HOST).filename();
    probe_ = Path(Folder::Module) / fs::path(LOADER_PROBE).filename();
    fs::copy_file(LOADER_HOST, host_);
    fs::copy_file(LOADER_PROBE, probe_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path Path(Folder folder) const { return root_ / FolderPath(FolderName(folder)); }

  void Place(const Placement& placement) {
    const fs::path target = Path(placement.folder) / placement.fileName;
    if (placement.source) {
      fs::copy_file(placement.source, target);
    } else {
      std::ofstream(target) << "not a shared library\n";
    }
  }

  static std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

  // Runs the host and returns what it printed (standard output and error).
  std::string RunHost(const SearchCase& c) {
    const fs::path output = root_ / "output.txt";
    const std::string command = Quoted(host_) + " " + Quoted(probe_) + " " +
                                (c.searchDirectory ? Quoted(Path(*c.searchDirectory)) : std::string("-")) + " " +
                                (c.given ? Quoted(Path(Folder::Other) / c.given) : std::string("-"));
#if defined(_WIN32)
    const ScopedEnvironment libraryPath("LD_LIBRARY_PATH", nullptr);
    const ScopedEnvironment systemRoot("SystemRoot", (root_ / "system").string().c_str());
#else
    const ScopedEnvironment libraryPath("LD_LIBRARY_PATH", Path(Folder::System).string().c_str());
    const ScopedEnvironment systemRoot("SystemRoot", nullptr);
#endif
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
  fs::path host_;
  fs::path probe_;
};

TEST_P(LoaderSearchTest, KeepsTheFirstCandidateThatLoads) {
  const SearchCase& c = GetParam();
  for (const Placement& placement : c.files) Place(placement);

  const std::string printed = RunHost(c);

  // Nothing but the host's two lines: on POSIX the loader prints nothing,
  // SystemRoot unset or not; on Windows SystemRoot is set.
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
    const std::string where = c.loaded;
    const size_t slash = where.find('/');
    const fs::path expected = root_ / FolderPath(where.substr(0, slash)) / where.substr(slash + 1);
    std::error_code error;
    EXPECT_TRUE(fs::equivalent(loaded, expected, error)) << loaded << " is not " << expected;
  }
}

INSTANTIATE_TEST_SUITE_P(
    VexoUtils, LoaderSearchTest,
    testing::Values(
        // Only beside the host: the given path (empty), the system search and
        // our own folder all fail first.
        SearchCase{"OnlyBesideExecutable", {{Folder::Exe, VEXO_LIB, kGood}}, {}, nullptr, 0, "exe/" VEXO_LIB},
        SearchCase{"BesideExecutable32First",
                   {{Folder::Exe, VEXO_LIB, kGood}, {Folder::Exe, VEXO_LIB32, kNewerPatch}}, {}, nullptr, 0,
                   "exe/" VEXO_LIB32},
        SearchCase{"OwnModuleBeforeExecutable",
                   {{Folder::Module, VEXO_LIB, kGood}, {Folder::Exe, VEXO_LIB32, kNewerPatch}}, {}, nullptr, 0,
                   "module/" VEXO_LIB},
        SearchCase{"OwnModule32First",
                   {{Folder::Module, VEXO_LIB, kGood}, {Folder::Module, VEXO_LIB32, kNewerPatch}}, {}, nullptr, 0,
                   "module/" VEXO_LIB32},
        SearchCase{"SystemBeforeOwnModule",
                   {{Folder::System, VEXO_LIB, kGood}, {Folder::Module, VEXO_LIB32, kNewerPatch}}, {}, nullptr, 0,
                   "system/" VEXO_LIB},
        SearchCase{"SystemSearchTakesOnlyTheBareName",
                   {{Folder::System, VEXO_LIB32, kNewerPatch}, {Folder::Exe, VEXO_LIB, kGood}}, {}, nullptr, 0,
                   "exe/" VEXO_LIB},
        // The search directory at our own folder, as while StartStreaming
        // runs, changes nothing: the same order as without it.
        SearchCase{"SearchDirectoryAtOwnModuleKeeps32First",
                   {{Folder::Module, VEXO_LIB, kGood}, {Folder::Module, VEXO_LIB32, kNewerPatch}}, Folder::Module,
                   nullptr, 0, "module/" VEXO_LIB32},
        SearchCase{"SearchDirectoryAtOwnModuleAfterSystem",
                   {{Folder::Module, VEXO_LIB, kGood}, {Folder::System, VEXO_LIB, kNewerPatch}}, Folder::Module,
                   nullptr, 0, "system/" VEXO_LIB},
        // Any other search directory comes after the executable's folder.
        SearchCase{"SearchDirectoryAfterExecutable",
                   {{Folder::Search, VEXO_LIB, kNewerPatch}, {Folder::Exe, VEXO_LIB, kGood}}, Folder::Search,
                   nullptr, 0, "exe/" VEXO_LIB},
        SearchCase{"GivenPathFirst",
                   {{Folder::Other, "custom.so", kNewerPatch},
                    {Folder::System, VEXO_LIB, kGood},
                    {Folder::Module, VEXO_LIB32, kGood},
                    {Folder::Exe, VEXO_LIB32, kGood}},
                   Folder::Search, "custom.so", 0, "other/custom.so"},
        SearchCase{"MissingGivenPathFallsThrough", {{Folder::Module, VEXO_LIB, kGood}}, {}, "absent.so", 0,
                   "module/" VEXO_LIB},
        SearchCase{"FileThatDoesNotLoadIsSkipped",
                   {{Folder::Module, VEXO_LIB32, nullptr}, {Folder::Module, VEXO_LIB, kGood}}, {}, nullptr, 0,
                   "module/" VEXO_LIB},
        // The first file that loads decides, even with the wrong version.
        SearchCase{"FirstLoadedDecidesEvenWhenRefused",
                   {{Folder::Module, VEXO_LIB32, kOld}, {Folder::Exe, VEXO_LIB, kGood}}, {}, nullptr, -30,
                   nullptr},
        SearchCase{"NothingToFind", {}, Folder::Search, nullptr, -9, nullptr}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// On POSIX the search directory (the lumeno program's lib/ folder) is the
// last candidate, 32 name first. On Windows it is the host's DLL directory,
// never searched for the SDK.
#if !defined(_WIN32)
INSTANTIATE_TEST_SUITE_P(
    VexoUtilsPosix, LoaderSearchTest,
    testing::Values(SearchCase{"SearchDirectory32First",
                               {{Folder::Search, VEXO_LIB, kGood}, {Folder::Search, VEXO_LIB32, kNewerPatch}},
                               Folder::Search, nullptr, 0, "search/" VEXO_LIB32}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace lumeno
