// The typed holders and call wrappers of SDK objects: every method reaches
// its own table entry with the handle first and its arguments unchanged, and
// a holder releases its object exactly once.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "sdk/vexo_sdk.h"

namespace {

using vexo::Guid;
using vexo::Object;
using vexo::Status;

// ---------------------------------------------------------------------------
// Entry counts and the shape of the services
// ---------------------------------------------------------------------------

static_assert(vexo::UnknownService::kEntries == 3);
// A count takes in the three entries each service shares with Unknown, so it is one more than the
// last index: Attributes ends with GetBlobSize at entry 24 and counts 25.
static_assert(vexo::AttributesService::kEntries == 25);
static_assert(vexo::AudioDeviceService::kEntries == 8);
static_assert(vexo::BitstreamService::kEntries == 6);
static_assert(vexo::CaptureService::kEntries == 6);
static_assert(vexo::CoreService::kEntries == 7);
static_assert(vexo::DeviceEnumeratorService::kEntries == 4);
static_assert(vexo::DisplayService::kEntries == 4);
static_assert(vexo::DisplayEnumeratorService::kEntries == 5);
static_assert(vexo::DtCaptureService::kEntries == 9);
static_assert(vexo::EncodeService::kEntries == 9);
static_assert(vexo::FrameService::kEntries == 7);
static_assert(vexo::MemoryBufferService::kEntries == 6);
static_assert(vexo::PacketService::kEntries == 3);
static_assert(vexo::RtCaptureService::kEntries == 11);
static_assert(vexo::StatisticService::kEntries == 6);

// Audio devices and displays share this base, and both reach CreateCapture through entry 3 in the
// case table below.
static_assert(std::is_same_v<vexo::AudioDeviceService::Base, vexo::CaptureSourceService>);
static_assert(std::is_same_v<vexo::DisplayService::Base, vexo::CaptureSourceService>);
// Packet counts just the three common entries, so the methods Frame adds to it begin at entry 3
// with Lock.
static_assert(std::is_same_v<vexo::FrameService::Base, vexo::PacketService>);
static_assert(std::is_same_v<vexo::CaptureSourceService::Base, vexo::UnknownService>);
static_assert(std::is_same_v<vexo::PacketService::Base, vexo::UnknownService>);

// A service's methods extend its base's, and a holder of a kind has the
// methods of the kind's service.
template <class Kind>
constexpr bool kHolderHasItsServiceMethods =
    std::is_base_of_v<vexo::Binding<typename Kind::Service>, vexo::SmartPtr<Kind>> &&
    std::is_base_of_v<vexo::SmartPtr_<typename Kind::Service>, vexo::SmartPtr<Kind>>;
static_assert(kHolderHasItsServiceMethods<vexo::AudioDevice>);
static_assert(kHolderHasItsServiceMethods<vexo::Frame>);
static_assert(kHolderHasItsServiceMethods<vexo::RtCapture>);
// The method classes inherit along the same lines as the services, so a method declared for a base
// service can be called on a holder of the derived kind.
static_assert(std::is_base_of_v<vexo::Binding<vexo::CaptureSourceService>, vexo::Binding<vexo::AudioDeviceService>>);
static_assert(std::is_base_of_v<vexo::Binding<vexo::PacketService>, vexo::Binding<vexo::FrameService>>);

// Holders own: they move, they do not copy.
static_assert(!std::is_copy_constructible_v<vexo::SmartPtr<vexo::Encode>>);
// A copied holder would leave two owners of one reference, and both would release it.
static_assert(!std::is_copy_assignable_v<vexo::SmartPtr<vexo::Encode>>);
static_assert(std::is_nothrow_move_constructible_v<vexo::SmartPtr<vexo::Encode>>);
static_assert(std::is_nothrow_move_assignable_v<vexo::SmartPtr<vexo::Encode>>);

// ---------------------------------------------------------------------------
// A recording function table
// ---------------------------------------------------------------------------

// One argument as an entry received it. Identifier pointers are read during
// the call, since the wrapper's copy lives only that long.
struct Received {
  // The value widened to 64 bits. Signed numbers are sign-extended, so an int32_t of -1 becomes
  // 0xFFFFFFFFFFFFFFFF, and a double keeps its bit pattern.
  uint64_t bits = 0;
  // Set from the parameter's type alone, so it is true for a null identifier pointer too; pointee
  // then stays all zero.
  bool isGuidPointer = false;
  Guid pointee = {};
};

struct Call {
  // The index of the slot whose function ran, fixed at compile time, not something the wrapper
  // reported.
  size_t entry;
  void* handle;
  std::vector<Received> arguments;
};

// Table entries are plain functions with no state of their own, so they log here. The log outlives
// a single case, which is why RunCase empties it before calling a wrapper.
std::vector<Call> calls;

// Used on both sides of the comparison: the entry records its parameters with it, and ExpectPassed
// converts the given value with it, so equal values of the same type give equal bits.
template <class T>
Received Receive(T value) {
  Received received;
  if constexpr (std::is_pointer_v<T>) {
    received.bits = reinterpret_cast<uintptr_t>(value);
    if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, Guid>) {
      received.isGuidPointer = true;
      if (value) received.pointee = *value;
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    // Holds for double; a float parameter would stop the build here, since the copy below must
    // fill all 64 bits.
    static_assert(sizeof(T) == sizeof(uint64_t));
    // The bits are copied rather than converted, because a cast to an integer would cut 12345.678
    // to 12345 and hide a lost fraction.
    std::memcpy(&received.bits, &value, sizeof value);
  } else {
    // Depends on T, so it fires just when an entry is built with an unsupported type. A Guid taken
    // by value is such a type: it must reach the table as a pointer.
    static_assert(std::is_integral_v<T>, "an entry takes pointers and numbers only");
    received.bits = static_cast<uint64_t>(value);
  }
  return received;
}

// Every entry answers with a status of its own, so a caller's result shows
// which entry it came from.
constexpr Status StatusOfEntry(size_t entry) { return -1000 - static_cast<Status>(entry); }

// Each index yields a separate function, which is how a slot knows its own number without being
// told by the caller.
template <size_t Entry, class... Args>
Status RecordingEntry(void* handle, Args... arguments) {
  // A braced list is evaluated left to right, so arguments[0] is the first parameter after the
  // handle. Receive reads identifiers here, before the return ends the life of the wrapper's copy.
  calls.push_back(Call{Entry, handle, {Receive(arguments)...}});
  return StatusOfEntry(Entry);
}

// More slots than any service has, so that a wrong entry is seen, not run
// off the end. All slots share one signature: whichever entry a wrapper
// picks, the call matches it.
constexpr size_t kSlots = 32;

// The caller names Args explicitly, while Entries is deduced from the index sequence.
template <class... Args, size_t... Entries>
std::array<VexoProc, kSlots> MakeTable(std::index_sequence<Entries...>) {
  // The cast drops the signature so that all functions fit one array. Calling through such a
  // pointer is defined only after casting back to the function's real type, so Args must match
  // what the wrapper casts to.
  return {reinterpret_cast<VexoProc>(&RecordingEntry<Entries, Args...>)...};
}

// What the table entry receives for a wrapper's parameter: an identifier
// or key taken by value arrives as a pointer to a copy.
template <class T>
using EntryArgument = std::conditional_t<std::is_same_v<T, Guid>, const Guid*, T>;

// Left without a definition, so a wrapper that is not const or does not return Status fails to
// compile instead of being tested wrongly.
template <class Method>
struct MethodTraits;
// Class is deduced and then ignored: a pointer to an inherited method names the base class that
// declares it, not the holder the case was written for.
template <class Class, class... Args>
struct MethodTraits<Status (Class::*)(Args...) const> {
  using Arguments = std::tuple<Args...>;
  // The table fits one method only, since its functions take exactly that method's parameters,
  // with each Guid turned into a const Guid pointer.
  static std::array<VexoProc, kSlots> Table() {
    return MakeTable<EntryArgument<Args>...>(std::make_index_sequence<kSlots>());
  }
};

// Identifiers that pointer arguments point at, so that entries may read them.
Guid pointedGuids[4] = {{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}},
                        {0x44444444, 0x5555, 0x6666, {9, 10, 11, 12, 13, 14, 15, 16}},
                        {0x77777777, 0x8888, 0x9999, {17, 18, 19, 20, 21, 22, 23, 24}},
                        {0xAAAAAAAA, 0xBBBB, 0xCCCC, {25, 26, 27, 28, 29, 30, 31, 32}}};

// A distinct value for the argument at `position`, wide enough that a
// narrowed or swapped argument shows.
template <class T>
T ArgumentValue(size_t position) {
  if constexpr (std::is_same_v<T, Guid>) {
    // The position goes into both the first field and the last byte, so a copy cut short at either
    // end differs. Position 1 gives 0xC0DE0001 and a last byte of 1.
    return Guid{0xC0DE0000u + static_cast<uint32_t>(position), 0xBEEF, 0xF00D,
                {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, static_cast<uint8_t>(position)}};
  } else if constexpr (std::is_pointer_v<T> &&
                       std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, Guid>) {
    // Indexed by the place in the whole argument list, not by a count of identifier pointers, so
    // such a parameter must be among the first four. A method with one further along needs a
    // longer pointedGuids.
    return &pointedGuids[position];
  } else if constexpr (std::is_pointer_v<T>) {
    // Never dereferenced: wrappers only pass pointers on.
    return reinterpret_cast<T>(uintptr_t{0x7F0012340000} + 0x100 * (position + 1));
  } else if constexpr (std::is_same_v<T, bool>) {
    // True rather than false, so that an argument lost and replaced by zero is noticed.
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    // Position 0 gives 12345.678 and position 1 gives 12346.678; the fraction reveals a detour
    // through an integer.
    return static_cast<T>(12345.678 + static_cast<double>(position));
  } else {
    using Unsigned = std::make_unsigned_t<T>;
    // The sum is made in 64 bits and then cut to the width of T: at position 1 a uint32_t gets
    // 0xB9D2F4E7. The top bit is set at 8, 16, 32 and 64 bits, so signed types come out negative
    // and a wrong sign extension shows as well.
    return static_cast<T>(static_cast<Unsigned>(0xA5C3E1F7B9D2F4E6ull + position));
  }
}

// Passes each element's index on as its position, which makes two arguments of the same type
// differ.
template <class Tuple, size_t... Positions>
Tuple MakeArguments(std::index_sequence<Positions...>) {
  return Tuple{ArgumentValue<std::tuple_element_t<Positions, Tuple>>(Positions)...};
}

template <class T>
void ExpectPassed(const T& given, const Received& received, size_t position) {
  SCOPED_TRACE("argument " + std::to_string(position));
  if constexpr (std::is_same_v<T, Guid>) {
    // Ends this function only; the remaining arguments are still checked.
    ASSERT_TRUE(received.isGuidPointer);
    EXPECT_TRUE(received.pointee == given);
    // A copy: not the caller's own object.
    EXPECT_NE(received.bits, reinterpret_cast<uintptr_t>(&given));
    // The comparison above would also accept a null pointer, so null is ruled out separately.
    EXPECT_NE(received.bits, 0u);
  } else {
    // For pointers this compares addresses, so an identifier passed by pointer must arrive as the
    // caller's own pointer, not as one to a copy with equal contents.
    EXPECT_EQ(received.bits, Receive(given).bits);
    if constexpr (std::is_pointer_v<T>) {
      if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, Guid>) {
        ASSERT_TRUE(received.isGuidPointer);
        EXPECT_TRUE(received.pointee == *given);
      }
    }
  }
}

// An arbitrary address that is recorded but never dereferenced. It differs from the address of the
// Object, so a wrapper that passes the object instead of its handle fails.
void* const kHandle = reinterpret_cast<void*>(uintptr_t{0x5EED0000ABCD});

// Calls one wrapper method of a holder of `Kind` on a recording object and
// checks the single call that reached the table.
template <class Kind, auto kMethod>
void RunCase(size_t expectedEntry) {
  using Traits = MethodTraits<decltype(kMethod)>;
  using Arguments = typename Traits::Arguments;
  // Object keeps a bare pointer to this array, so the array has to stay alive until the holder has
  // been detached.
  const std::array<VexoProc, kSlots> table = Traits::Table();
  Object object = {kHandle, table.data()};
  // Kept in a named tuple because the same values, at the same addresses, are compared again after
  // the call.
  Arguments arguments = MakeArguments<Arguments>(std::make_index_sequence<std::tuple_size_v<Arguments>>());

  calls.clear();
  // Cleared before the holder is built, the log also shows that construction makes no call: an
  // AddRef here would raise the count checked below to two.
  vexo::SmartPtr<Kind> holder(&object);
  // The arguments go in as lvalues, so a Guid parameter is copied and the tuple stays intact. In
  // the Release case the Detach that follows also shows that the wrapper leaves the holder's
  // pointer in place.
  const Status status = std::apply([&](auto&... a) { return std::invoke(kMethod, holder, a...); }, arguments);
  // The holder's own Release is checked elsewhere; here it would reach an
  // entry of another signature.
  EXPECT_EQ(holder.Detach(), &object);

  // Must stop the case on failure, because front() on an empty log is undefined.
  ASSERT_EQ(calls.size(), 1u);
  const Call& call = calls.front();
  EXPECT_EQ(call.entry, expectedEntry);
  EXPECT_EQ(call.handle, kHandle);
  // Compared with the entry that really ran, so a wrapper that picks the wrong slot fails on the
  // entry check alone, and a failure here means the status was altered on the way back.
  EXPECT_EQ(status, StatusOfEntry(call.entry));
  // Guards the indexing below, which runs over the method's own parameter count.
  ASSERT_EQ(call.arguments.size(), std::tuple_size_v<Arguments>);
  [&]<size_t... Positions>(std::index_sequence<Positions...>) {
    (ExpectPassed(std::get<Positions>(arguments), call.arguments[Positions], Positions), ...);
  }(std::make_index_sequence<std::tuple_size_v<Arguments>>());
}

struct WrapperCase {
  const char* service;
  const char* operation;
  size_t entry;
  // A plain function pointer hides the kind and method, so that cases for all services fit in one
  // array.
  void (*run)(size_t entry);
};

// GoogleTest finds this by argument-dependent lookup and prints the readable name in place of the
// raw bytes of the struct.
void PrintTo(const WrapperCase& c, std::ostream* out) { *out << c.service << "::" << c.operation; }

// The tokens serve as both text and code: Kind becomes the service name and the holder type,
// Operation the test name and the method pointer. A misspelt method therefore does not compile.
#define WRAPPER_CASE(Kind, Operation, Entry) \
  WrapperCase { #Kind, #Operation, Entry, &RunCase<vexo::Kind, &vexo::SmartPtr<vexo::Kind>::Operation> }
// Repeated for each kind, so the inherited methods are exercised through every holder type and the
// coverage test finds entries 0 to 2 everywhere.
#define UNKNOWN_CASES(Kind) \
  WRAPPER_CASE(Kind, QueryInterface, 0), WRAPPER_CASE(Kind, AddRef, 1), WRAPPER_CASE(Kind, Release, 2)

// Every method of every service, with the table entry it must reach.
const WrapperCase kWrapperCases[] = {
    UNKNOWN_CASES(Unknown),

    UNKNOWN_CASES(Attributes),
    WRAPPER_CASE(Attributes, GetUInt64, 3),
    WRAPPER_CASE(Attributes, GetInt64, 4),
    WRAPPER_CASE(Attributes, SetUInt64, 5),
    WRAPPER_CASE(Attributes, GetBlob, 6),
    WRAPPER_CASE(Attributes, SetInt64, 7),
    WRAPPER_CASE(Attributes, GetDouble, 8),
    WRAPPER_CASE(Attributes, SetDouble, 9),
    WRAPPER_CASE(Attributes, GetUInt32, 10),
    WRAPPER_CASE(Attributes, SetUInt32, 11),
    WRAPPER_CASE(Attributes, GetInt32, 12),
    WRAPPER_CASE(Attributes, SetInt32, 13),
    WRAPPER_CASE(Attributes, GetBool, 14),
    WRAPPER_CASE(Attributes, SetBool, 15),
    WRAPPER_CASE(Attributes, GetGuid, 16),
    WRAPPER_CASE(Attributes, SetGuid, 17),
    WRAPPER_CASE(Attributes, GetStringLength, 18),
    WRAPPER_CASE(Attributes, GetString, 19),
    WRAPPER_CASE(Attributes, SetString, 20),
    WRAPPER_CASE(Attributes, HasKey, 21),
    WRAPPER_CASE(Attributes, DeleteKey, 22),
    WRAPPER_CASE(Attributes, SetBlob, 23),
    WRAPPER_CASE(Attributes, GetBlobSize, 24),

    UNKNOWN_CASES(AudioDevice),
    WRAPPER_CASE(AudioDevice, CreateCapture, 3),
    WRAPPER_CASE(AudioDevice, GetName, 4),
    WRAPPER_CASE(AudioDevice, GetId, 5),
    WRAPPER_CASE(AudioDevice, IsDefault, 6),
    WRAPPER_CASE(AudioDevice, IsActive, 7),

    UNKNOWN_CASES(Bitstream),
    WRAPPER_CASE(Bitstream, GetData, 3),
    WRAPPER_CASE(Bitstream, IsKeyFrame, 4),
    WRAPPER_CASE(Bitstream, GetFrameIndex, 5),

    UNKNOWN_CASES(Capture),
    WRAPPER_CASE(Capture, Start, 3),
    WRAPPER_CASE(Capture, Stop, 4),
    WRAPPER_CASE(Capture, ReadPacket, 5),

    UNKNOWN_CASES(Core),
    WRAPPER_CASE(Core, GetAdapterId, 3),
    WRAPPER_CASE(Core, GetAdapterName, 4),
    WRAPPER_CASE(Core, SetOption, 5),
    WRAPPER_CASE(Core, GetOption, 6),

    UNKNOWN_CASES(DeviceEnumerator),
    WRAPPER_CASE(DeviceEnumerator, EnumDevices, 3),

    UNKNOWN_CASES(Display),
    WRAPPER_CASE(Display, CreateCapture, 3),

    UNKNOWN_CASES(DisplayEnumerator),
    WRAPPER_CASE(DisplayEnumerator, GetDisplayBySequence, 3),
    WRAPPER_CASE(DisplayEnumerator, GetDisplayById, 4),

    UNKNOWN_CASES(DtCapture),
    WRAPPER_CASE(DtCapture, CaptureFrameInit, 3),
    WRAPPER_CASE(DtCapture, CaptureFrameReset, 4),
    WRAPPER_CASE(DtCapture, GrabFrame, 5),
    WRAPPER_CASE(DtCapture, CaptureFrameShutdown, 6),
    WRAPPER_CASE(DtCapture, GetFrameRate, 7),
    WRAPPER_CASE(DtCapture, GetCaptureParams, 8),

    UNKNOWN_CASES(Encode),
    WRAPPER_CASE(Encode, EncodeFrameInit, 3),
    WRAPPER_CASE(Encode, EncodeFrame, 4),
    WRAPPER_CASE(Encode, GetBitstream, 5),
    WRAPPER_CASE(Encode, EndSequence, 6),
    WRAPPER_CASE(Encode, EncodeFrameShutdown, 7),
    WRAPPER_CASE(Encode, GetEncodeParams, 8),

    UNKNOWN_CASES(Frame),
    WRAPPER_CASE(Frame, Lock, 3),
    WRAPPER_CASE(Frame, Unlock, 4),
    WRAPPER_CASE(Frame, GetTimestamp, 5),
    WRAPPER_CASE(Frame, GetFrameIndex, 6),

    UNKNOWN_CASES(MemoryBuffer),
    WRAPPER_CASE(MemoryBuffer, Lock, 3),
    WRAPPER_CASE(MemoryBuffer, Unlock, 4),
    WRAPPER_CASE(MemoryBuffer, GetSize, 5),

    UNKNOWN_CASES(Packet),

    UNKNOWN_CASES(RtCapture),
    WRAPPER_CASE(RtCapture, GetRenderTargetInfo, 3),
    WRAPPER_CASE(RtCapture, CaptureFrameInit, 4),
    WRAPPER_CASE(RtCapture, CaptureFrameReset, 5),
    WRAPPER_CASE(RtCapture, CaptureStart, 6),
    WRAPPER_CASE(RtCapture, CaptureStop, 7),
    WRAPPER_CASE(RtCapture, GrabFrame, 8),
    WRAPPER_CASE(RtCapture, CaptureFrameShutdown, 9),
    WRAPPER_CASE(RtCapture, GetCaptureParams, 10),

    UNKNOWN_CASES(Statistic),
    WRAPPER_CASE(Statistic, GetStatistic, 3),
    WRAPPER_CASE(Statistic, GetStatisticTypes, 4),
    WRAPPER_CASE(Statistic, ResetStatistics, 5),
};

class WrapperTest : public testing::TestWithParam<WrapperCase> {};

TEST_P(WrapperTest, ForwardsToItsEntryWithHandleFirstAndArgumentsUnchanged) {
  GetParam().run(GetParam().entry);
}

INSTANTIATE_TEST_SUITE_P(Vexo, WrapperTest, testing::ValuesIn(kWrapperCases),
                         [](const testing::TestParamInfo<WrapperCase>& info) {
                           // Names must be unique within the suite. The operation alone would
                           // clash, as Lock exists for both Frame and MemoryBuffer; joined they
                           // read Frame_Lock and MemoryBuffer_Lock.
                           return std::string(info.param.service) + "_" + info.param.operation;
                         });

// The case table covers each entry of each service once, up to the last
// entry the service has.
TEST(VexoWrappers, CasesCoverEveryEntryOfEveryService) {
  // The keys must be spelt like the Kind tokens in the case table, since those tokens become the
  // service names looked up here.
  const std::map<std::string, size_t> entries = {
      {"Unknown", vexo::UnknownService::kEntries},
      {"Attributes", vexo::AttributesService::kEntries},
      {"AudioDevice", vexo::AudioDeviceService::kEntries},
      {"Bitstream", vexo::BitstreamService::kEntries},
      {"Capture", vexo::CaptureService::kEntries},
      {"Core", vexo::CoreService::kEntries},
      {"DeviceEnumerator", vexo::DeviceEnumeratorService::kEntries},
      {"Display", vexo::DisplayService::kEntries},
      {"DisplayEnumerator", vexo::DisplayEnumeratorService::kEntries},
      {"DtCapture", vexo::DtCaptureService::kEntries},
      {"Encode", vexo::EncodeService::kEntries},
      {"Frame", vexo::FrameService::kEntries},
      {"MemoryBuffer", vexo::MemoryBufferService::kEntries},
      {"Packet", vexo::PacketService::kEntries},
      {"RtCapture", vexo::RtCaptureService::kEntries},
      {"Statistic", vexo::StatisticService::kEntries},
  };
  // A multiset keeps repeats, so an entry listed twice is reported; a set would swallow it.
  std::map<std::string, std::multiset<size_t>> covered;
  for (const WrapperCase& c : kWrapperCases) covered[c.service].insert(c.entry);

  // Has to come before the loop, whose covered[service] adds an empty element for a missing
  // service. It also catches a service that has cases but no line in the map.
  EXPECT_EQ(covered.size(), entries.size());
  for (const auto& [service, count] : entries) {
    SCOPED_TRACE(service);
    std::multiset<size_t> expected;
    // For Packet, with a count of 3, this expects exactly 0, 1 and 2, so a gap, a repeat and an
    // index past the end all fail.
    for (size_t entry = 0; entry < count; ++entry) expected.insert(entry);
    EXPECT_EQ(covered[service], expected);
  }
}

// ---------------------------------------------------------------------------
// Holders
// ---------------------------------------------------------------------------

// An SDK object that counts the releases it receives through entry 2.
struct CountedObject {
  static Status Unused(void*) { return VEXO_STATUS_FAIL; }
  // Counts without destroying anything, so a second release shows up as a 2 and the object can
  // still be read after its holders are gone.
  static Status Release(void* handle) {
    ++static_cast<CountedObject*>(handle)->releases;
    return VEXO_STATUS_OK;
  }
  // Shared by all instances; the handle passed to Release tells them apart.
  static inline const VexoProc kTable[3] = {reinterpret_cast<VexoProc>(&Unused),
                                            reinterpret_cast<VexoProc>(&Unused),
                                            reinterpret_cast<VexoProc>(&Release)};

  int releases = 0;
  // Holds the address of this very instance, so a CountedObject must not be copied or moved: the
  // copy's releases would be counted on the original.
  Object object = {this, kTable};
};

using Holder = vexo::SmartPtr<vexo::Frame>;

struct HolderCase {
  const char* name;
  // Acts on holders of `a` and `b`, checking what must hold in between.
  void (*scenario)(CountedObject& a, CountedObject& b);
  int releasesOfA;  // once every holder is gone
  int releasesOfB;
};

void PrintTo(const HolderCase& c, std::ostream* out) { *out << c.name; }

const HolderCase kHolderCases[] = {
    {"Destruction",
     [](CountedObject& a, CountedObject&) {
       Holder holder(&a.object);
       EXPECT_TRUE(holder);
       EXPECT_EQ(holder.Get(), &a.object);
       EXPECT_EQ(a.releases, 0);
     },
     1, 0},
    {"EmptyHolder", [](CountedObject&, CountedObject&) { EXPECT_FALSE(Holder()); }, 0, 0},
    {"Reset",
     [](CountedObject& a, CountedObject&) {
       Holder holder(&a.object);
       holder.Reset();
       EXPECT_EQ(a.releases, 1);
       EXPECT_FALSE(holder);
       holder.Reset();
       EXPECT_EQ(a.releases, 1);
     },
     1, 0},
    {"MoveConstruction",
     [](CountedObject& a, CountedObject&) {
       Holder source(&a.object);
       Holder target(std::move(source));
       EXPECT_EQ(a.releases, 0);
       EXPECT_FALSE(source);
       EXPECT_EQ(target.Get(), &a.object);
     },
     1, 0},
    {"MoveAssignmentOntoAFilledHolder",
     [](CountedObject& a, CountedObject& b) {
       Holder source(&a.object);
       Holder target(&b.object);
       target = std::move(source);
       EXPECT_EQ(b.releases, 1);
       EXPECT_EQ(a.releases, 0);
       EXPECT_FALSE(source);
       EXPECT_EQ(target.Get(), &a.object);
     },
     1, 1},
    {"ReceiveOnAFilledHolder",
     [](CountedObject& a, CountedObject& b) {
       Holder holder(&a.object);
       Object** slot = holder.Receive();
       EXPECT_EQ(a.releases, 1);
       EXPECT_FALSE(holder);
       ASSERT_NE(slot, nullptr);
       EXPECT_EQ(*slot, nullptr);
       *slot = &b.object;  // as an SDK call fills it
       EXPECT_EQ(holder.Get(), &b.object);
     },
     1, 1},
    {"ReceiveOnAnEmptyHolder",
     [](CountedObject& a, CountedObject&) {
       Holder holder;
       *holder.Receive() = &a.object;
       EXPECT_EQ(a.releases, 0);
     },
     1, 0},
    {"Detach",
     [](CountedObject& a, CountedObject&) {
       Holder holder(&a.object);
       EXPECT_EQ(holder.Detach(), &a.object);
       EXPECT_FALSE(holder);
     },
     0, 0},
};

class HolderTest : public testing::TestWithParam<HolderCase> {};

TEST_P(HolderTest, ReleasesItsObjectExactlyOnce) {
  CountedObject a, b;
  GetParam().scenario(a, b);
  EXPECT_EQ(a.releases, GetParam().releasesOfA);
  EXPECT_EQ(b.releases, GetParam().releasesOfB);
}

INSTANTIATE_TEST_SUITE_P(Vexo, HolderTest, testing::ValuesIn(kHolderCases),
                         [](const testing::TestParamInfo<HolderCase>& info) { return std::string(info.param.name); });

}  // namespace
