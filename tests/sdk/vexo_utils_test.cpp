// vexoUtils with fake SDK libraries given by path: the version check, the
// entry points, what a refusal leaves behind, and instance creation.
#include "sdk/vexo_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "platform/environment.h"
#include "platform/library.h"
#include "fake_vexo.h"
#include "support/scoped_environment.h"

namespace lumeno {
namespace {

bool operator==(const VexoVersion& a, const VexoVersion& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch;
}

// Keeps a load of a library of its own, with an address inside it. Once this
// load is dropped, the library leaves memory only if nobody else holds it.
class LibraryWatch {
 public:
  explicit LibraryWatch(const std::string& path)
      : library_(platform::LoadLibrary(path)),
        anchor_(library_ ? platform::ResolveSymbol(library_, kFakeVersionCallsName) : nullptr) {}
  ~LibraryWatch() { platform::ReleaseLibrary(library_); }
  LibraryWatch(const LibraryWatch&) = delete;
  LibraryWatch& operator=(const LibraryWatch&) = delete;

  bool Watching() const { return anchor_ != nullptr; }

  // Drops our load; true when the library is still in memory afterwards.
  bool StillLoadedAfterOurRelease() {
    platform::ReleaseLibrary(std::exchange(library_, nullptr));
    return !platform::ModulePathOf(anchor_).empty();
  }

 private:
  platform::Library* library_;
  const void* anchor_;
};

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error);
}

template <class Proc>
Proc Resolve(const vexoUtils& utils, const char* name) {
  return reinterpret_cast<Proc>(platform::ResolveSymbol(utils.module, name));
}

struct LoadCase {
  const char* name;
  const char* library;
  int32_t status;
  VexoVersion reported;  // what a loaded library must show
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class LoadTest : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, AcceptsOnlyACompleteLibraryOfVersion0_37_1OrLaterPatch) {
  const LoadCase& c = GetParam();
  LibraryWatch watch(c.library);
  ASSERT_TRUE(watch.Watching()) << c.library;

  vexoUtils utils;
  EXPECT_EQ(utils.Load(c.library), c.status);

  if (c.status == 0) {
    ASSERT_TRUE(utils.Loaded());
    EXPECT_TRUE(utils.version == c.reported);
    // Both entry points come from the library that was asked for.
    EXPECT_TRUE(SameFile(platform::ModulePathOf(reinterpret_cast<const void*>(utils.getVersion)), c.library));
    EXPECT_TRUE(SameFile(platform::ModulePathOf(reinterpret_cast<const void*>(utils.createInstance)), c.library));
    EXPECT_EQ(Resolve<FakeVersionCallsProc>(utils, kFakeVersionCallsName)(), 1);
    EXPECT_TRUE(watch.StillLoadedAfterOurRelease());
  } else {
    // A refused library is released and the object is empty again.
    EXPECT_FALSE(utils.Loaded());
    EXPECT_TRUE(utils.version == VexoVersion{});
    EXPECT_EQ(utils.getVersion, nullptr);
    EXPECT_EQ(utils.createInstance, nullptr);
    EXPECT_FALSE(watch.StillLoadedAfterOurRelease());
    EXPECT_EQ(utils.Load(FAKE_VEXO_0_37_1), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    VexoUtils, LoadTest,
    testing::Values(LoadCase{"Version0_37_0", FAKE_VEXO_0_37_0, -30, {}},
                    LoadCase{"Version0_37_1", FAKE_VEXO_0_37_1, 0, {0, 37, 1}},
                    LoadCase{"Version0_37_5", FAKE_VEXO_0_37_5, 0, {0, 37, 5}},
                    LoadCase{"Version0_36_1", FAKE_VEXO_0_36_1, -30, {}},
                    LoadCase{"Version0_38_1", FAKE_VEXO_0_38_1, -30, {}},
                    LoadCase{"Version1_37_1", FAKE_VEXO_1_37_1, -30, {}},
                    LoadCase{"VersionCallFails", FAKE_VEXO_VERSION_FAILS, -30, {}},
                    LoadCase{"NoGetVersion", FAKE_VEXO_NO_GET_VERSION, -9, {}},
                    LoadCase{"NoCreateInstance", FAKE_VEXO_NO_CREATE_INSTANCE, -9, {}}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(VexoUtils, SecondLoadKeepsTheFirstLibrary) {
  vexoUtils utils;
  ASSERT_EQ(utils.Load(FAKE_VEXO_0_37_1), 0);
  platform::Library* first = utils.module;
  const VexoGetVersionProc getVersion = utils.getVersion;
  const VexoCreateInstanceProc createInstance = utils.createInstance;

  for (const char* path : {FAKE_VEXO_0_37_5, ""}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(utils.Load(path), 0);
    EXPECT_EQ(utils.module, first);
    EXPECT_EQ(utils.getVersion, getVersion);
    EXPECT_EQ(utils.createInstance, createInstance);
    EXPECT_TRUE((utils.version == VexoVersion{0, 37, 1}));
  }
  // The version was asked once, by the first Load.
  EXPECT_EQ(Resolve<FakeVersionCallsProc>(utils, kFakeVersionCallsName)(), 1);
}

TEST(VexoUtils, LastOwnerReleasesTheLibrary) {
  LibraryWatch watch(FAKE_VEXO_0_37_1);
  ASSERT_TRUE(watch.Watching());
  VexoUtilsPtr first = std::make_shared<vexoUtils>();
  ASSERT_EQ(first->Load(FAKE_VEXO_0_37_1), 0);
  VexoUtilsPtr second = first;
  ASSERT_TRUE(watch.StillLoadedAfterOurRelease());

  // The watch's load is gone, so only the owners keep the library now.
  const void* anchor = reinterpret_cast<const void*>(first->getVersion);
  first.reset();
  EXPECT_FALSE(platform::ModulePathOf(anchor).empty());
  second.reset();
  EXPECT_TRUE(platform::ModulePathOf(anchor).empty());
}

TEST(VexoUtils, CreateInstanceNeedsTheLibraryAndItsEntryPoint) {
  VexoObject sentinel = {};
  VexoObject* object = &sentinel;

  vexoUtils empty;
  EXPECT_EQ(empty.CreateInstance(VEXO_IID_ICAPTURE, &object), -9);
  EXPECT_EQ(object, &sentinel);

  vexoUtils withoutEntry;
  ASSERT_EQ(withoutEntry.Load(FAKE_VEXO_0_37_1), 0);
  withoutEntry.createInstance = nullptr;
  EXPECT_EQ(withoutEntry.CreateInstance(VEXO_IID_ICAPTURE, &object), -9);
  EXPECT_EQ(object, &sentinel);
  FakeCreateRecord record = {};
  Resolve<FakeLastCreateProc>(withoutEntry, kFakeLastCreateName)(&record);
  EXPECT_EQ(record.calls, 0);
}

TEST(VexoUtils, CreateInstancePassesRuntimeVersionAndACopyOfTheIdentifier) {
  vexoUtils utils;
  ASSERT_EQ(utils.Load(FAKE_VEXO_0_37_5), 0);

  for (const VexoGuid& known : {VEXO_IID_IENCODE, VEXO_IID_DEVICE_ENUMERATOR}) {
    const VexoGuid iid = known;
    VexoObject* object = nullptr;
    // The fake's status comes back unchanged.
    EXPECT_EQ(utils.CreateInstance(iid, &object), kFakeCreateStatus);

    FakeCreateRecord record = {};
    Resolve<FakeLastCreateProc>(utils, kFakeLastCreateName)(&record);
    // The version we were built for, not the library's own.
    EXPECT_TRUE((record.version == VexoVersion{0, 37, 1}));
    EXPECT_TRUE(record.version == vexo::RuntimeVersion);
    EXPECT_TRUE(record.iid == iid);
    EXPECT_NE(record.iidAddress, &iid);
    EXPECT_NE(record.iidAddress, &known);
    EXPECT_EQ(record.object, &object);
    EXPECT_NE(object, nullptr);
  }
}

#if defined(_WIN32)
namespace fs = std::filesystem;

struct SystemRootCase {
  const char* name;
  const char* systemRoot;  // null: unset
  const char* path;        // the path tried; null: in the system's own folder
};

void PrintTo(const SystemRootCase& c, std::ostream* out) { *out << c.name; }

class SystemLibraryPathTest : public testing::TestWithParam<SystemRootCase> {};

// Windows' system folder is System32 under SystemRoot when SystemRoot is an
// absolute path. A SystemRoot that is missing, empty or names a place
// relative to the current drive or folder is not followed: the system's own
// folder (the one that holds kernel32.dll) is, without a complaint.
TEST_P(SystemLibraryPathTest, IsInTheSystemFolder) {
  const SystemRootCase& c = GetParam();
  ASSERT_EQ(platform::PathSeparator(), '\\') << "covers the Windows backend";
  const ScopedEnvironment systemRoot("SystemRoot", c.systemRoot);
  testing::internal::CaptureStderr();
  const std::string path = vexoUtils::SystemLibraryPath();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  if (c.path) {
    EXPECT_EQ(path, c.path);
    return;
  }
  const fs::path tried(path);
  EXPECT_TRUE(tried.is_absolute() && tried.has_root_name()) << path;
  EXPECT_EQ(tried.filename(), "VEXO.dll") << path;
  std::error_code error;
  EXPECT_TRUE(fs::exists(tried.parent_path() / "kernel32.dll", error)) << path << " is not in the system folder";
}

INSTANTIATE_TEST_SUITE_P(
    VexoUtils, SystemLibraryPathTest,
    testing::Values(SystemRootCase{"Absolute", "D:\\Sys Root", "D:\\Sys Root\\System32\\VEXO.dll"},
                    SystemRootCase{"TrailingSeparator", "D:\\Sys Root\\", "D:\\Sys Root\\System32\\VEXO.dll"},
                    SystemRootCase{"Unc", "\\\\host\\share\\Win", "\\\\host\\share\\Win\\System32\\VEXO.dll"},
                    SystemRootCase{"Unset", nullptr, nullptr}, SystemRootCase{"Empty", "", nullptr},
                    SystemRootCase{"Relative", "Windows", nullptr},
                    SystemRootCase{"CurrentDriveRoot", "\\Windows", nullptr},
                    SystemRootCase{"DriveRelative", "D:Windows", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A SDK library planted in System32 at the root of the current drive is not
// loaded when SystemRoot is empty (a drive-relative "\System32\VEXO.dll").
TEST(VexoUtils, EmptySystemRootLoadsNothingFromTheCurrentDrivesRoot) {
  const fs::path temp = fs::temp_directory_path();
  const fs::path planted = temp.root_path() / "System32" / "VEXO.dll";
  std::error_code error;
  if (fs::exists(planted.parent_path(), error)) GTEST_SKIP() << planted.parent_path() << " exists already";
  if (!fs::create_directory(planted.parent_path(), error) || !fs::copy_file(FAKE_VEXO_0_37_1, planted, error))
    GTEST_SKIP() << "cannot plant " << planted << ": " << error.message();
  struct Unplant {
    fs::path folder;
    ~Unplant() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } unplant{planted.parent_path()};
  const fs::path saved = fs::current_path();
  fs::current_path(temp);
  const ScopedEnvironment systemRoot("SystemRoot", "");

  testing::internal::CaptureStderr();
  {
    vexoUtils utils;
    const int32_t status = utils.Load("");
    const std::string loaded = status == 0 ? platform::ModulePathOf(reinterpret_cast<const void*>(utils.getVersion))
                                           : std::string();
    EXPECT_FALSE(!loaded.empty() && fs::equivalent(loaded, planted, error)) << "loaded the planted " << loaded;
  }
  testing::internal::GetCapturedStderr();
  fs::current_path(saved);
}
#else
// POSIX has no system folder named by SystemRoot: the loader neither reads
// the variable (set here by the test's environment) nor complains about it.
TEST(VexoUtils, SystemLibraryPathIsEmptyOnPosix) {
  ASSERT_EQ(platform::PathSeparator(), '/') << "covers the POSIX backend";
  testing::internal::CaptureStderr();
  const std::string path = vexoUtils::SystemLibraryPath();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(path, "");
}
#endif

}  // namespace
}  // namespace lumeno
