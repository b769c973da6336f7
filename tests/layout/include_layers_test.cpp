// The layers' include rules, read from the sources themselves: every layer
// includes only itself and the layers below it, softvexo only its own
// folders and the SDK's header, and only the platform layer includes OS
// headers (and, in softvexo, the *_posix.cpp and *_win32.cpp siblings that
// CMake chooses between).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lumeno::test {
namespace {

namespace fs = std::filesystem;

// One include directive and where it stands. The file path keeps its top folder, as in
// "src/base/debug_print.h", so the layer tests cut off the first four characters before they ask
// for the layer.
struct Include {
  std::string file;  // relative to the source tree
  // Counted from 1, as editors and compilers count, so a failure's "file:line" leads to the
  // directive.
  int line = 0;
  std::string target;
  bool angled = false;
};

// The include directive of a line: `#include "x"` or `#include <x>`, with
// spaces allowed around the '#'. False for any other line.
bool ParseInclude(const std::string& line, std::string* target, bool* angled) {
  // The position moves over blanks, the '#', blanks again, the word and blanks once more; running
  // out of text at one of these steps means the line is no include.
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return false;
  at = line.find_first_not_of(" \t", at + 1);
  // Only seven characters are compared, so "#include_next" passes this step; the next one turns it
  // away, because '_' is neither a quote nor '<'.
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return false;
  at = line.find_first_not_of(" \t", at + 7);
  if (at == std::string::npos || (line[at] != '"' && line[at] != '<')) return false;
  *angled = line[at] == '<';
  // The closing mark has to match the opening one. Whatever follows it, such as a trailing
  // comment, is ignored.
  const size_t end = line.find(*angled ? '>' : '"', at + 1);
  if (end == std::string::npos) return false;
  *target = line.substr(at + 1, end - at - 1);
  return true;
}

// Full names match exactly, and rfind with position 0 is a prefix test: "sys/stat.h" counts as an
// OS header, "base/sys/x.h" does not.
bool IsOsHeader(const std::string& header) {
  static const std::set<std::string> kOsHeaders = {"unistd.h", "pthread.h", "dlfcn.h",    "fcntl.h",
                                                    "signal.h", "poll.h",    "dirent.h",   "spawn.h",
                                                    "windows.h", "tlhelp32.h", "psapi.h"};
  return kOsHeaders.count(header) != 0 || header.rfind("sys/", 0) == 0;
}

// Reads the sources as plain text without preprocessing, so a directive inside an #if branch is
// found whichever system builds the test.
std::vector<Include> IncludesUnder(const fs::path& root, const fs::path& folder) {
  std::vector<Include> found;
  for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".c")) continue;
    std::ifstream in(entry.path());
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
      std::string target;
      bool angled = false;
      if (ParseInclude(text, &target, &angled))
        found.push_back({fs::relative(entry.path(), root).string(), number, target, angled});
    }
  }
  return found;
}

// "output/ffmpeg_log.h" gives "output". Without a slash find returns npos and the whole text comes
// back, so a bare "x.h" is its own first folder.
std::string FirstFolder(const std::string& path) { return path.substr(0, path.find('/')); }

// What each folder of src/ may include, itself included.
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"platform", {"platform"}},
    {"base", {"base", "platform"}},
    {"sdk", {"sdk", "base", "platform"}},
    {"output", {"output", "sdk", "base", "platform"}},
    {"options", {"options", "base", "platform"}},
    {"session", {"session", "options", "output", "sdk", "base", "platform"}},
    {"driver", {"driver", "session", "options", "output", "sdk", "base", "platform"}},
    {"interface", {"interface", "driver", "session", "options", "output", "sdk", "base", "platform"}},
    {"cli", {"cli", "driver", "session", "options", "output", "sdk", "base", "platform"}},
};

// The source tree's root comes from the build as a macro, so the tests do not depend on the
// working directory.
const fs::path kRoot = LUMENO_SOURCE_DIR;

// A new folder under src/ fails here until it has an entry in kAllowed. The loop further down
// skips folders without a rule, so this first check is what keeps such a folder from going
// unnoticed.
TEST(IncludeLayers, EveryLayerIncludesOnlyItselfAndTheLayersBelow) {
  std::set<std::string> layers;
  for (const auto& entry : fs::directory_iterator(kRoot / "src"))
    if (entry.is_directory()) layers.insert(entry.path().filename().string());
  for (const std::string& layer : layers) EXPECT_EQ(kAllowed.count(layer), 1u) << "src/" << layer << " has no rule";

  int checked = 0;
  for (const Include& include : IncludesUnder(kRoot, "src")) {
    if (include.angled) continue;
    // "src/base/debug_print.h" becomes "base/debug_print.h" and then "base".
    const std::string from = FirstFolder(include.file.substr(4));  // after "src/"
    const std::string to = FirstFolder(include.target);
    // A target without a slash names no layer, and a file lying directly in src/ belongs to none;
    // neither can be judged by the table.
    if (include.target.find('/') == std::string::npos || !kAllowed.count(from)) continue;
    ++checked;
    EXPECT_TRUE(kAllowed.at(from).count(to)) << include.file << ":" << include.line << " includes " << include.target;
  }
  // With no includes found the loop would have nothing to fail on, so a lower bound shows that the
  // scan did its work.
  EXPECT_GT(checked, 100) << "the sources were not found under " << kRoot;
}

// The allowed folders are read from the disk, so a new folder in softvexo needs no change here.
TEST(IncludeLayers, SoftvexoKnowsOnlyTheSdkHeader) {
  std::set<std::string> ownFolders;
  for (const auto& entry : fs::directory_iterator(kRoot / "softvexo"))
    if (entry.is_directory()) ownFolders.insert(entry.path().filename().string());
  int checked = 0;
  for (const Include& include : IncludesUnder(kRoot, "softvexo")) {
    if (include.angled) continue;
    ++checked;
    const std::string to = FirstFolder(include.target);
    // The slash is required as well, so a quoted include of a bare "x.h" fails here, while the
    // test for src/ passes over it.
    const bool own = ownFolders.count(to) != 0 && include.target.find('/') != std::string::npos;
    EXPECT_TRUE(own || to == "sdk") << include.file << ":" << include.line << " includes " << include.target;
    if (to == "sdk") {
      EXPECT_EQ(include.target, "sdk/vexo_sdk.h") << include.file << ":" << include.line;
    }
  }
  EXPECT_GT(checked, 20) << "softvexo's sources were not found under " << kRoot;
}

// Quoted includes are left to the layer table; here only the angled ones outside src/platform are
// matched against the list of OS headers.
TEST(IncludeLayers, OnlyThePlatformLayerIncludesOsHeaders) {
  for (const Include& include : IncludesUnder(kRoot, "src")) {
    if (!include.angled || FirstFolder(include.file.substr(4)) == "platform") continue;
    EXPECT_FALSE(IsOsHeader(include.target))
        << include.file << ":" << include.line << " includes <" << include.target << ">";
  }
}

// FFmpeg's headers: libavformat/, libavcodec/, libavutil/, libswresample/, ...
bool IsFfmpegHeader(const std::string& target) { return target.rfind("libav", 0) == 0 || target.rfind("libsw", 0) == 0; }

// Includes in the output layer are counted rather than just skipped: a count of zero would mean
// that the prefix test matches nothing, and the rule would then hold without having checked a
// thing.
TEST(IncludeLayers, OnlyTheOutputLayerIncludesFfmpeg) {
  int inOutput = 0;
  for (const Include& include : IncludesUnder(kRoot, "src")) {
    if (!include.angled || !IsFfmpegHeader(include.target)) continue;
    if (FirstFolder(include.file.substr(4)) == "output") {
      ++inOutput;
      continue;
    }
    ADD_FAILURE() << include.file << ":" << include.line << " includes <" << include.target
                  << ">; FFmpeg belongs to src/output";
  }
  EXPECT_GT(inOutput, 0);
}

// The size is compared first because the subtraction is unsigned: for a name shorter than the tail
// it would wrap around and make compare throw.
bool IsSystemSibling(const std::string& file) {
  const auto endsWith = [&](const std::string& tail) {
    return file.size() >= tail.size() && file.compare(file.size() - tail.size(), tail.size(), tail) == 0;
  };
  return endsWith("_posix.cpp") || endsWith("_win32.cpp");
}

// The rule goes by file name alone, so a sibling may lie in whichever folder of softvexo it likes.
TEST(IncludeLayers, SoftvexoIncludesOsHeadersOnlyInItsSystemSiblings) {
  int siblings = 0;
  for (const Include& include : IncludesUnder(kRoot, "softvexo")) {
    if (!include.angled || !IsOsHeader(include.target)) continue;
    if (IsSystemSibling(include.file)) {
      ++siblings;
      continue;
    }
    ADD_FAILURE() << include.file << ":" << include.line << " includes <" << include.target
                  << ">; only a *_posix.cpp or *_win32.cpp sibling may";
  }
  // video/process_probe_win32.cpp includes <windows.h>: the rule has
  // something to let through, so it reads the right files.
  EXPECT_GT(siblings, 0);
}

}  // namespace
}  // namespace lumeno::test
