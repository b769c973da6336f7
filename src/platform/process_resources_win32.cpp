// Windows process resources. Contract:
// - threads: the entries of a Toolhelp thread snapshot whose owner is this
//   process (the snapshot lists every thread of the system); a thread leaves
//   it when it ends, whether or not a handle to it is still open.
// - handles: GetProcessHandleCount's, taken before this call opens any
//   handle of its own. Wine's answers 0 for every process (Wine 8), where a
//   live Windows process always holds some; then the handles are this
//   process's entries in the system's handle list
//   (NtQuerySystemInformation's SystemExtendedHandleInformation), which
//   Wine keeps, less the snapshot's own handle.
// - thread priorities: the same snapshot's threads of the process, each
//   opened for THREAD_QUERY_LIMITED_INFORMATION and read with
//   GetThreadPriority. A thread that ends between the snapshot and the open
//   is left out.
#include "platform/process_resources.h"

#include <windows.h>
// after <windows.h>, whose types it uses
#include <tlhelp32.h>

#include <cstdint>
#include <vector>

namespace lumeno::platform {

namespace {

// The layout of SystemExtendedHandleInformation's answer.
struct HandleEntry {
  void* object;
  ULONG_PTR processId;
  ULONG_PTR handle;
  ULONG grantedAccess;
  USHORT creatorBackTraceIndex;
  USHORT objectTypeIndex;
  ULONG attributes;
  ULONG reserved;
};
struct HandleList {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};

constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004L);
using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);

// This process's entries in the system's handle list, or false.
bool CountListedHandles(DWORD self, size_t* count) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return false;
  const auto query =
      reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
  if (query == nullptr) return false;
  try {
    std::vector<uint64_t> buffer(1 << 13);  // 64 KiB, aligned for the entries
    for (;;) {
      const ULONG bytes = static_cast<ULONG>(buffer.size() * sizeof(buffer[0]));
      ULONG needed = 0;
      const LONG status = query(kSystemExtendedHandleInformation, buffer.data(), bytes, &needed);
      if (status == kStatusInfoLengthMismatch) {
        // The list may grow between the calls: leave room.
        buffer.resize(buffer.size() * 2 + needed / sizeof(buffer[0]));
        continue;
      }
      if (status < 0) return false;
      const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
      size_t mine = 0;
      for (ULONG_PTR i = 0; i < list->count; ++i) mine += list->entries[i].processId == self;
      *count = mine;
      return true;
    }
  } catch (...) {
    return false;
  }
}

// Closes a Toolhelp snapshot on every way out.
struct SnapshotCloser {
  HANDLE snapshot;
  ~SnapshotCloser() { CloseHandle(snapshot); }
};

}  // namespace

bool ListThreadPriorities(uint32_t processId, std::vector<ThreadPriority>* threads) {
  if (threads == nullptr) return false;
  const DWORD owner = processId == 0 ? GetCurrentProcessId() : static_cast<DWORD>(processId);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  const SnapshotCloser closer{snapshot};
  try {
    std::vector<ThreadPriority> found;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
      const DWORD id = entry.th32ThreadID;
      entry.dwSize = sizeof entry;
      if (entry.th32OwnerProcessID != owner) continue;
      HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
      if (thread == nullptr) {
        if (GetLastError() == ERROR_INVALID_PARAMETER) continue;  // it ended meanwhile
        return false;
      }
      const int priority = GetThreadPriority(thread);
      CloseHandle(thread);
      if (priority == THREAD_PRIORITY_ERROR_RETURN) return false;
      found.push_back(ThreadPriority{id, priority == THREAD_PRIORITY_TIME_CRITICAL});
    }
    if (GetLastError() != ERROR_NO_MORE_FILES || found.empty()) return false;
    threads->swap(found);
    return true;
  } catch (...) {
    return false;
  }
}

uint64_t CurrentThreadId() { return GetCurrentThreadId(); }

bool CountOwnResources(ResourceCounts* counts) {
  if (counts == nullptr) return false;
  DWORD handles = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &handles)) return false;
  const DWORD self = GetCurrentProcessId();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  size_t threads = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++threads;
    entry.dwSize = sizeof entry;
  }
  bool counted = GetLastError() == ERROR_NO_MORE_FILES && threads > 0;
  size_t listed = 0;
  if (counted && handles == 0) {
    counted = CountListedHandles(self, &listed) && listed > 1;
    if (counted) handles = static_cast<DWORD>(listed - 1);  // less the snapshot's handle
  }
  CloseHandle(snapshot);
  if (!counted) return false;
  counts->threads = threads;
  counts->handles = handles;
  return true;
}

}  // namespace lumeno::platform
