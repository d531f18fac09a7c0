// Long runs of the real program, not part of the normal test run (tests/soak/soak.sh runs them):
// many opens in a row while playing, and playback for a long time; the process's handles, GDI
// and USER objects, threads and memory are sampled and must stay flat.
//
//   QINTARO_SOAK_OPENS    opens in a row (default 500), through the open dialog and by command line
//   QINTARO_SOAK_SECONDS  seconds of playback of a looping set (default 3600)
//   QINTARO_SOAK_OPEN_BY  "drop" (the default), "dialog" ("Open New Video"), or "both" in turn

#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestPaths.h"

namespace {

struct Figures {
    DWORD handles = 0, gdi = 0, user = 0, threads = 0;
    SIZE_T privateBytes = 0, workingSet = 0;
    std::map<std::wstring, int> handlesByType;
};

// The kind of a handle of another process ("Key", "Event", "File"...), by a copy of it.
std::wstring KindOf(HANDLE process, USHORT value)
{
    using Query = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    HANDLE copy = nullptr;
    if (!query || !DuplicateHandle(process, reinterpret_cast<HANDLE>(ULONG_PTR(value)), GetCurrentProcess(), &copy, 0,
                                   FALSE, DUPLICATE_SAME_ACCESS))
        return L"?";
    alignas(8) BYTE info[1024] = {};
    std::wstring kind = L"?";
    struct Name {
        USHORT length, maximum;
        PWSTR buffer;
    };
    if (query(copy, 2 /* ObjectTypeInformation */, info, sizeof info, nullptr) >= 0) {
        const auto* name = reinterpret_cast<const Name*>(info);
        kind.assign(name->buffer, name->length / sizeof(wchar_t));
    }
    CloseHandle(copy);
    return kind;
}

// The process's handles counted in the system's handle table. Wine answers GetProcessHandleCount
// for another process with 0; the table is filled in everywhere.
DWORD HandlesInSystemTable(HANDLE process, DWORD pid, std::map<std::wstring, int>* byType)
{
    struct Entry {
        ULONG ownerPid;
        BYTE type, flags;
        USHORT handle;
        PVOID object;
        ACCESS_MASK access;
    };
    struct Table {
        ULONG count;
        Entry entries[1];
    };
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query)
        return 0;
    std::vector<BYTE> buffer(1 << 20);
    ULONG needed = 0;
    LONG status;
    while ((status = query(16 /* SystemHandleInformation */, buffer.data(), ULONG(buffer.size()), &needed)) ==
           LONG(0xC0000004) /* STATUS_INFO_LENGTH_MISMATCH */)
        buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
    if (status < 0)
        return 0;
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    DWORD n = 0;
    for (ULONG i = 0; i < table->count; ++i)
        if (table->entries[i].ownerPid == pid) {
            ++n;
            if (byType)
                ++(*byType)[KindOf(process, table->entries[i].handle)];
        }
    return n;
}

Figures Measure(HANDLE process, DWORD pid)
{
    Figures f;
    GetProcessHandleCount(process, &f.handles);
    const DWORD listed = HandlesInSystemTable(process, pid, &f.handlesByType);
    if (f.handles == 0)
        f.handles = listed;
    f.gdi = GetGuiResources(process, GR_GDIOBJECTS);
    f.user = GetGuiResources(process, GR_USEROBJECTS);
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
        f.threads += te.th32OwnerProcessID == pid;
    CloseHandle(snap);
    PROCESS_MEMORY_COUNTERS_EX mem{};
    mem.cb = sizeof mem;
    GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&mem), sizeof mem);
    f.privateBytes = mem.PrivateUsage != 0 ? mem.PrivateUsage : mem.PagefileUsage;
    f.workingSet = mem.WorkingSetSize;
    return f;
}

void Print(const char* when, const Figures& f)
{
    // Wine answers some of these for another process with 0: they are printed as they come.
    std::printf("[ soak ] %-14s handles %5lu  gdi %4lu  user %4lu  threads %3lu  private %7llu KB  working set %7llu KB\n",
                when, f.handles, f.gdi, f.user, f.threads, static_cast<unsigned long long>(f.privateBytes / 1024),
                static_cast<unsigned long long>(f.workingSet / 1024));
    std::fflush(stdout);
}

int Setting(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}



// Waits up to five seconds for the player's window to be a new one: the open took effect.
bool NewPlayer(const Launch& run, HWND before)
{
    for (int i = 0; i < 166; ++i) {
        HWND now = run.Player();
        if (now && now != before)
            return true;
        Sleep(30);
    }
    return false;
}

// The growth allowed between the figures after warming up and at the end.
void ExpectFlat(const Figures& start, const Figures& end)
{
    for (const auto& [kind, count] : end.handlesByType) {
        const auto before = start.handlesByType.find(kind);
        const int was = before == start.handlesByType.end() ? 0 : before->second;
        if (count != was)
            std::printf("[ soak ]   %ls handles: %d, then %d\n", kind.c_str(), was, count);
    }
    EXPECT_LE(end.handles, start.handles + 20);
    EXPECT_LE(end.gdi, start.gdi + 10);
    EXPECT_LE(end.user, start.user + 10);
    EXPECT_LE(end.threads, start.threads + 2);
    EXPECT_LE(end.privateBytes, start.privateBytes + 32 * 1024 * 1024);
    EXPECT_LE(end.workingSet, start.workingSet + 32 * 1024 * 1024);
    // A run that measured nothing proves nothing.
    EXPECT_GT(start.threads, 0u);
}

const wchar_t* const kSet[] = {L"flv1_mp3.flv", L"h264_aac.flv", L"flv1_only.flv", L"flashsv_only.flv"};

}  // namespace

// How the i-th file is opened, as QINTARO_SOAK_OPEN_BY says.
bool DropThisTime(int i)
{
    const char* way = std::getenv("QINTARO_SOAK_OPEN_BY");
    const std::string openBy = way ? way : "drop";
    return openBy == "drop" || (openBy == "both" && i % 2);
}

bool Open(HWND window, const std::wstring& path, bool drop)
{
    return drop ? DropFromDesktop(window, path) : OpenInDialog(window, path);
}

TEST(Soak, DISABLED_ManyOpensInARowWhilePlaying)
{
    const int opens = Setting("QINTARO_SOAK_OPENS", 500);
    const std::wstring dir = TestPaths::Get().fixtures + L"\\";
    Launch run = Start(dir + kSet[0]);
    ASSERT_NE(run.window, nullptr);
    Sleep(1000);
    Figures start{};
    for (int i = 0; i < opens; ++i) {
        const bool drop = DropThisTime(i);
        const HWND before = run.Player();
        const std::wstring file = dir + kSet[i % 4];
        ASSERT_TRUE(Open(run.window, file, drop)) << "open " << i;
        ASSERT_TRUE(NewPlayer(run, before)) << "open " << i << (drop ? " by drop" : " by dialog");
        Sleep(200);  // a moment of playing before the next
        ASSERT_EQ(LineOf(run.Player()), L"") << "open " << i << (drop ? " by drop" : " by dialog");
        if (i == std::min(20, opens / 2)) {
            start = Measure(run.pi.hProcess, run.pi.dwProcessId);
            Print("warmed up", start);
        }
    }
    Sleep(1000);
    const Figures end = Measure(run.pi.hProcess, run.pi.dwProcessId);
    Print("at the end", end);
    ExpectFlat(start, end);
    EXPECT_EQ(Close(run), 0u);

    // By command line: a program per open, each one ending normally.
    const int starts = opens / 10;
    for (int i = 0; i < starts; ++i) {
        Launch one = Start(dir + kSet[i % 4]);
        ASSERT_NE(one.window, nullptr) << "start " << i;
        Sleep(300);
        ASSERT_EQ(Close(one), 0u) << "start " << i;
    }
}

TEST(Soak, DISABLED_PlaysALoopingSetForALongTime)
{
    const int seconds = Setting("QINTARO_SOAK_SECONDS", 3600);
    const std::wstring dir = TestPaths::Get().fixtures + L"\\";
    Launch run = Start(dir + kSet[0]);
    ASSERT_NE(run.window, nullptr);
    Figures start{};
    const ULONGLONG begin = GetTickCount64();
    for (int i = 0; i < 3 || GetTickCount64() - begin < ULONGLONG(seconds) * 1000; ++i) {
        const HWND before = run.Player();
        ASSERT_TRUE(Open(run.window, dir + kSet[i % 4], DropThisTime(i))) << "file " << i;
        ASSERT_TRUE(NewPlayer(run, before)) << "file " << i;
        Sleep(2500);  // each clip plays to its end (they last one or two seconds)
        if (i == 1) {
            start = Measure(run.pi.hProcess, run.pi.dwProcessId);
            Print("warmed up", start);
        }
    }
    const Figures end = Measure(run.pi.hProcess, run.pi.dwProcessId);
    Print("at the end", end);
    ExpectFlat(start, end);
    EXPECT_EQ(Close(run), 0u);
}
