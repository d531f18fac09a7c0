#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qintaro::player {

// A file as the positions are kept by: its full path, size and last-write time. A file changed
// since (another size or time) is another file.
struct FileIdentity {
    std::wstring path;
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0;
    bool known = false;  // false: the file could not be looked at
};
FileIdentity IdentifyFile(const std::wstring& path);

// The positions of the files left part way, for the last 200 of them, in one small file:
// %APPDATA%\Qintaro\playback-positions.txt (watch/ResumeList.h says what it holds). It is
// written on a thread of its own to a temporary name beside it, then renamed over it, so that a
// crash or a full disk never leaves it half-written; one that cannot be read, or that is damaged,
// counts as empty and is replaced by the next write. Nothing is written until there is a
// position worth keeping. One store a process; the program's run ends by finishing its writes.
class PositionStore {
public:
    static PositionStore& Shared();
    ~PositionStore();
    PositionStore(const PositionStore&) = delete;
    PositionStore& operator=(const PositionStore&) = delete;

    // Any thread: where `file`, `duration` seconds long, was left, when that is worth opening
    // at. Waits (a little at most) for the writes asked for before.
    std::optional<double> Find(const FileIdentity& file, double duration);
    // Any thread: `file` was left at `position`: kept when worth it, else whatever was kept of
    // it is forgotten. Written on the store's thread.
    void Leave(const FileIdentity& file, double position, double duration);
    // Waits until what was asked for is written.
    void Flush();

    static std::wstring FilePath();  // empty when the system names no application data folder

private:
    PositionStore() = default;
    struct Job {
        FileIdentity file;
        double position = 0.0;
        double duration = 0.0;
    };
    void Run();
    void Apply(const Job& job);
    bool WaitIdle(std::unique_lock<std::mutex>& lock, DWORD ms);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread worker_;
    std::mutex fileMutex_;  // one reader or writer of the file at a time
};

}  // namespace qintaro::player
