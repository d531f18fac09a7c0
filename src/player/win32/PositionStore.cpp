/*
 * Keeps where each played file was left, in a text list in the user's roaming application data
 * folder, keyed by the file's full path and checked against its size and last write time. Leave
 * queues a job and starts the worker thread if it is not running yet; Run takes the jobs one at a
 * time, and Apply reads, changes and rewrites the whole list. Find first waits up to two seconds
 * for queued writes, so a file just left is found where it was left. mutex_ guards the queue,
 * busy_ and stop_; fileMutex_ keeps a read of the list and a rewrite of it from overlapping.
 */
#include "player/win32/PositionStore.h"

#include <shlobj.h>

#include <vector>

#include "player/watch/ResumeList.h"
#include "player/win32/Utf8.h"
#include "toolkit/UniqueHandle.h"

namespace qintaro::player {
namespace {

constexpr DWORD kLargestStore = 1 << 20;  // bytes; a larger file is not ours
constexpr DWORD kWriteWait = 2000;        // ms a look-up waits for earlier writes

std::wstring KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path)
        out = path;
    CoTaskMemFree(path);
    return out;
}

// Any failure to open, size or read the file gives an empty list; a short read parses only the
// bytes that arrived.
std::vector<watch::ResumeEntry> ReadStore(const std::wstring& path)
{
    const toolkit::KernelHandle file = toolkit::OwnFile(CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > kLargestStore)
        return {};
    std::string text(std::size_t(size.QuadPart), '\0');
    DWORD read = 0;
    if (!text.empty() && !ReadFile(file.get(), text.data(), DWORD(text.size()), &read, nullptr))
        return {};
    text.resize(read);
    return watch::ParseResumeList(text);
}

// Writes the whole list under a temporary name beside `path`, then puts it in its place.
bool WriteStore(const std::wstring& path, const std::vector<watch::ResumeEntry>& entries)
{
    // Only the last folder level is made; its failure, as when the folder already exists, is
    // ignored and the open below decides.
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    CreateDirectoryW(folder.c_str(), nullptr);
    // The process and thread ids keep two writers from sharing one temporary file.
    const std::wstring temporary =
        path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetCurrentThreadId()) + L".tmp";
    const std::string text = watch::FormatResumeList(entries);
    bool written = false;
    {
        const toolkit::KernelHandle file = toolkit::OwnFile(
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD count = 0;
        written = file && WriteFile(file.get(), text.data(), DWORD(text.size()), &count, nullptr) &&
                  count == text.size() && FlushFileBuffers(file.get());
    }
    // The temporary file is flushed and its handle closed at the end of the block above before the
    // move, so the old list stays until a fully written one replaces it.
    if (written && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temporary.c_str());
    return false;
}

}  // namespace

FileIdentity IdentifyFile(const std::wstring& path)
{
    FileIdentity out;
    wchar_t full[MAX_PATH];
    // When the buffer is too small the call returns the size needed with its terminator: a
    // 300-character path returns 301, the second call fills 301 places and returns 300, and the
    // string is cut to 300. A result of 0 keeps the path as given.
    DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    if (length > 0 && length < MAX_PATH) {
        out.path = full;
    } else if (length >= MAX_PATH) {
        std::wstring longer(length, L'\0');
        length = GetFullPathNameW(path.c_str(), length, longer.data(), nullptr);
        longer.resize(length);
        out.path = longer;
    } else {
        out.path = path;
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A missing file or a directory leaves known false, and Find and Leave then do nothing with
    // it.
    if (!GetFileAttributesExW(out.path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return out;
    out.size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    out.writeTime = (std::uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    out.known = true;
    return out;
}

PositionStore& PositionStore::Shared()
{
    static PositionStore store;
    return store;
}

PositionStore::~PositionStore()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();  // the writes asked for are finished first
}

std::wstring PositionStore::FilePath()
{
    const std::wstring folder = KnownFolder(FOLDERID_RoamingAppData);
    return folder.empty() ? std::wstring() : folder + L"\\Qintaro\\playback-positions.txt";
}

bool PositionStore::WaitIdle(std::unique_lock<std::mutex>& lock, DWORD ms)
{
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return jobs_.empty() && !busy_; });
}

std::optional<double> PositionStore::Find(const FileIdentity& file, double duration)
{
    if (!file.known)
        return std::nullopt;
    {
        std::unique_lock lock(mutex_);
        // Whether the wait timed out is ignored: after two seconds the list is read as it stands.
        WaitIdle(lock, kWriteWait);
    }
    const std::wstring path = FilePath();
    if (path.empty())
        return std::nullopt;
    std::lock_guard fileLock(fileMutex_);
    const std::vector<watch::ResumeEntry> entries = ReadStore(path);
    const watch::ResumeEntry* entry = watch::FindResume(entries, ToUtf8(file.path));
    // A file changed in size or write time at the same path starts from the beginning.
    if (!entry || entry->size != file.size || entry->writeTime != file.writeTime ||
        !watch::WorthResuming(entry->position, duration))
        return std::nullopt;
    return entry->position;
}

void PositionStore::Leave(const FileIdentity& file, double position, double duration)
{
    if (!file.known)
        return;
    // Queuing or starting the thread may throw; the lock is released before the waiters are woken.
    try {
        std::lock_guard lock(mutex_);
        if (stop_)
            return;
        jobs_.push_back(Job{file, position, duration});
        if (!worker_.joinable())
            worker_ = std::thread([this] { Run(); });
    } catch (...) {
        // No memory or no thread: this position is not kept.
    }
    changed_.notify_all();
}

void PositionStore::Flush()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return jobs_.empty() && !busy_; });
}

// The store's thread: one job at a time, to the end of the queue even when stopping.
void PositionStore::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // Once stop_ is set the loop still takes every queued job, so the destructor's join waits
        // for all writes asked for.
        changed_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty())
            return;
        const Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        // Unlocked while writing so Leave can queue meanwhile; busy_ lets Flush and WaitIdle count
        // the job in flight.
        lock.unlock();
        try {
            Apply(job);
        } catch (...) {
            // No memory: this position is not kept.
        }
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void PositionStore::Apply(const Job& job)
{
    const std::wstring path = FilePath();
    if (path.empty())
        return;
    std::lock_guard fileLock(fileMutex_);
    const bool keep = watch::WorthResuming(job.position, job.duration);
    const std::string key = ToUtf8(job.file.path);
    // Not worth keeping, and nothing kept of it: the store is not touched (nor made).
    if (!keep && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    std::vector<watch::ResumeEntry> entries = ReadStore(path);
    // The list is rewritten only when remembering or forgetting reports a change.
    const bool changed = keep ? watch::RememberResume(entries, {key, job.file.size, job.file.writeTime, job.position})
                              : watch::ForgetResume(entries, key);
    if (changed)
        WriteStore(path, entries);
}

}  // namespace qintaro::player
