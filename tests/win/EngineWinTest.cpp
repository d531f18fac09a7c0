// The engine in the Windows build, under Wine: names outside the ANSI code page and paths past
// 260 characters open, and it plays, seeks and reports as it does natively.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "TestPaths.h"
#include "player/engine/Engine.h"

using namespace qintaro::engine;

namespace {

std::string utf8(const std::wstring& w)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), int(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

class Waiter : public EngineCallbacks, public VideoSink {
public:
    void onFirstFrame() override { set(first); }
    void onHalted(HaltReason r) override
    {
        if (r == HaltReason::SeekWhilePaused)
            set(landed);
    }
    void onFailed(OpenError, const std::string& r) override
    {
        std::lock_guard lock(m);
        reason = r;
        failed = true;
        cv.notify_all();
    }
    FrameSize videoBox() override { return {}; }
    void present(const VideoFrame& f) override
    {
        std::lock_guard lock(m);
        width = f.width;
        pts = f.pts;
    }
    bool wait(bool& flag)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return flag || failed; }) && flag;
    }
    void set(bool& flag)
    {
        std::lock_guard lock(m);
        flag = true;
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    bool first = false, landed = false, failed = false;
    std::string reason;
    int width = 0;
    double pts = -1;
};

// A fresh folder under the temporary one, removed with its files at the end.
struct TempTree {
    std::wstring root;
    std::vector<std::wstring> made;
    TempTree()
    {
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        root = std::wstring(L"\\\\?\\") + tmp + L"qintaro-engine-" + std::to_wstring(GetCurrentProcessId());
        mkdir(root);
    }
    void mkdir(const std::wstring& dir)
    {
        CreateDirectoryW(dir.c_str(), nullptr);
        made.push_back(dir);
    }
    std::wstring copy(const std::wstring& from, const std::wstring& dir, const std::wstring& name)
    {
        std::wstring to = dir + L"\\" + name;
        EXPECT_TRUE(CopyFileW(from.c_str(), to.c_str(), FALSE));
        made.insert(made.begin(), to);
        return to;
    }
    ~TempTree()
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DeleteFileW(it->c_str());
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            RemoveDirectoryW(it->c_str());
    }
};

}  // namespace

TEST(EngineOnWindows, OpensNamesOutsideTheCodePageAndLongPaths)
{
    const std::wstring source = TestPaths::Get().fixtures + L"\\seek_index.flv";
    TempTree tree;
    std::wstring unicodeDir = tree.root + L"\\\u65e5\u672c\u8a9e \u043a\u043b\u0438\u043f";
    tree.mkdir(unicodeDir);
    std::wstring longDir = tree.root;
    while (longDir.size() < 300) {
        longDir += L"\\a-rather-long-folder-name-for-a-deep-path-\u00e9";
        tree.mkdir(longDir);
    }
    std::wstring files[] = {
        tree.copy(source, unicodeDir, L"\u0432\u0438\u0434\u0435\u043e \u2603.flv"),
        tree.copy(source, longDir, L"clip.flv"),
    };
    for (const std::wstring& file : files) {
        std::wstring plain = file.substr(4);  // as a user names it, without the \\?\ prefix
        ASSERT_GT(plain.size(), 3u);
        Waiter w;
        Engine engine(w, &w, nullptr);
        engine.open(utf8(plain), false);
        ASSERT_TRUE(w.wait(w.first)) << w.reason << " (" << plain.size() << " characters)";
        EXPECT_EQ(w.width, 320);
        engine.seek(6.5);
        ASSERT_TRUE(w.wait(w.landed));
        EXPECT_NEAR(w.pts, 6.48, 0.002);
    }
}

TEST(EngineOnWindows, NamesAMissingFileInItsReason)
{
    Waiter w;
    Engine engine(w, &w, nullptr);
    engine.open(utf8(TestPaths::Get().fixtures + L"\\\u043d\u0435\u0442.flv"), true);
    ASSERT_TRUE(w.wait(w.failed));
    EXPECT_EQ(w.reason, utf8(L"File not found: \u043d\u0435\u0442.flv"));
}
