// Samples the running Korvane process (found by its window class) on a fixed
// schedule, start + k x interval: handle count, private bytes, thread count,
// working set and private pages in use, as CSV, until the process ends. A sample that ends past the
// next slots skips them, so what a sample costs never shifts the schedule. It first shows on itself
// that each counter moves. Wine keeps no per-process handle count or private usage (both read 0),
// so handles are counted in the system's handle table and private bytes are the committed private
// regions of the address space. Committed memory grows in the heap's 64 KiB steps; the private
// pages in use are finer: Wine reports as the page-file usage the pages of anonymous memory that
// the process has touched (resident or swapped), 4 KiB each, so a heap that hands out new blocks
// shows within a page of them. Usage: soak_sampler CSV [INTERVAL_MS] Lines: "# freq F", "# self
// handles +N threads +N private +BYTES used +BYTES",
// "# pid P", "# start QPC",
// "slot,qpc_begin,qpc,handles,private_bytes,threads,working_set,used_private" rows (slot k is due
// at start + k x interval), "# exit CODE".
#include <windows.h>
#include <winternl.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "resource.h"

namespace {

struct Sample {
  DWORD handles;
  SIZE_T privateBytes;
  DWORD threads;
  SIZE_T workingSet;
  SIZE_T usedPrivate;
};

const int SELF_HANDLES = 16;
const int SELF_THREADS = 2;
const SIZE_T SELF_BYTES = 8 << 20;
const DWORD WINDOW_WAIT_MS = 60000;

const NTSTATUS STATUS_LENGTH_MISMATCH = static_cast<NTSTATUS>(0xC0000004);

FILE* g_csv = nullptr;
std::vector<unsigned char> g_handleTable(1 << 20);

void Writef(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(g_csv, format, args);
  va_end(args);
  fflush(g_csv);
}

long long Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

DWORD CountThreads(DWORD pid) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  DWORD count = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == pid) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

DWORD CountHandles(DWORD pid) {
  ULONG needed = 0;
  NTSTATUS status;
  while ((status = NtQuerySystemInformation(SystemHandleInformation, g_handleTable.data(),
                                            static_cast<ULONG>(g_handleTable.size()), &needed)) ==
         STATUS_LENGTH_MISMATCH) {
    g_handleTable.resize(g_handleTable.size() * 2);
  }
  if (status < 0) return 0;
  const auto* table = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(g_handleTable.data());
  DWORD count = 0;
  for (ULONG i = 0; i < table->Count; ++i) {
    if (table->Handle[i].OwnerPid == pid) ++count;
  }
  return count;
}

SIZE_T CommittedPrivateBytes(HANDLE process) {
  SIZE_T total = 0;
  MEMORY_BASIC_INFORMATION region = {};
  for (const char* address = nullptr;
       VirtualQueryEx(process, address, &region, sizeof region) == sizeof region;
       address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
  }
  return total;
}

Sample Take(HANDLE process, DWORD pid) {
  Sample s = {};
  s.handles = CountHandles(pid);
  s.privateBytes = CommittedPrivateBytes(process);
  s.threads = CountThreads(pid);
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(process, &memory, sizeof memory)) {
    s.workingSet = memory.WorkingSetSize;
    s.usedPrivate = memory.PagefileUsage;
  }
  return s;
}

DWORD WINAPI Idle(void* event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 0;
}

// Opens handles, starts threads and commits memory in this process and reads
// the differences through the same calls that watch Korvane, so a counter
// that the platform does not keep shows up as a zero difference.
void SelfCheck() {
  const DWORD pid = GetCurrentProcessId();
  const HANDLE self = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  const Sample before = Take(self, pid);
  HANDLE events[SELF_HANDLES];
  for (HANDLE& e : events) e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE threads[SELF_THREADS];
  for (HANDLE& t : threads) t = CreateThread(nullptr, 0, Idle, events[0], 0, nullptr);
  char* block = static_cast<char*>(
      VirtualAlloc(nullptr, SELF_BYTES, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  for (SIZE_T i = 0; block && i < SELF_BYTES; i += 4096) block[i] = 1;
  const Sample after = Take(self, pid);
  // The thread handles count too; the handles of this check's own samples do not.
  Writef("# self handles %+ld threads %+ld private %+lld used %+lld\n",
         static_cast<long>(after.handles) - static_cast<long>(before.handles) - SELF_THREADS,
         static_cast<long>(after.threads) - static_cast<long>(before.threads),
         static_cast<long long>(after.privateBytes) - static_cast<long long>(before.privateBytes),
         static_cast<long long>(after.usedPrivate) - static_cast<long long>(before.usedPrivate));
  SetEvent(events[0]);
  WaitForMultipleObjects(SELF_THREADS, threads, TRUE, INFINITE);
  for (HANDLE t : threads) CloseHandle(t);
  for (HANDLE e : events) CloseHandle(e);
  VirtualFree(block, 0, MEM_RELEASE);
  CloseHandle(self);
}

HWND WaitForWindow() {
  for (DWORD waited = 0; waited < WINDOW_WAIT_MS; waited += 20) {
    const HWND window = FindWindowW(L"" CLASS_NAME_TEXT, nullptr);
    if (window) return window;
    Sleep(20);
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: soak_sampler CSV [INTERVAL_MS]\n");
    return 2;
  }
  g_csv = fopen(argv[1], "w");
  if (!g_csv) return 2;
  const DWORD interval = argc > 2 ? strtoul(argv[2], nullptr, 10) : 1000;
  LARGE_INTEGER freq;
  QueryPerformanceFrequency(&freq);
  Writef("# freq %lld\n", freq.QuadPart);
  SelfCheck();

  const HWND window = WaitForWindow();
  DWORD pid = 0;
  if (window) GetWindowThreadProcessId(window, &pid);
  const HANDLE process =
      pid ? OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, pid)
          : nullptr;
  if (!process) {
    Writef("# no process\n");
    return 1;
  }
  Writef("# pid %lu\n", pid);
  const long long start = Now();
  Writef("# start %lld\n", start);
  Writef("slot,qpc_begin,qpc,handles,private_bytes,threads,working_set,used_private\n");
  const long long step = freq.QuadPart * interval / 1000;
  // A row is stamped twice: when its sample began, and when it was complete,
  // so a row stamped before Exit never saw the process ending.
  for (long long slot = 0;; ++slot) {
    const long long due = start + slot * step;
    const long long ahead = due - Now();
    const DWORD waitMs =
        ahead > 0 ? static_cast<DWORD>((ahead * 1000 + freq.QuadPart - 1) / freq.QuadPart) : 0;
    if (WaitForSingleObject(process, waitMs) != WAIT_TIMEOUT) break;
    const long long begin = Now();
    const Sample s = Take(process, pid);
    const long long end = Now();
    Writef("%lld,%lld,%lld,%lu,%llu,%lu,%llu,%llu\n", slot, begin, end, s.handles,
           static_cast<unsigned long long>(s.privateBytes), s.threads,
           static_cast<unsigned long long>(s.workingSet),
           static_cast<unsigned long long>(s.usedPrivate));
    const long long next = (end - start) / step + 1;
    if (next > slot + 1) slot = next - 1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  Writef("# exit %lu\n", code);
  CloseHandle(process);
  return 0;
}
