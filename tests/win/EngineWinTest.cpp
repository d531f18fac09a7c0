// The engine in the Windows build, under Wine: names outside the ANSI code page and paths past
// 260 characters open, and it plays, seeks and reports as it does natively.

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>
#include <mutex>
#include <string>

#include "TestPaths.h"
#include "player/engine/Engine.h"
#include "player/win32/WriterCheck.h"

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
        if (r == HaltReason::Ended)
            set(ended);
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
        // The top row of the first picture's colour bars, as B, G, R, one pixel in each bar.
        if (topRow.empty())
            for (int bar = 0; bar < 8; ++bar) {
                const std::uint8_t* p = f.pixels + 10 * f.stride + (f.width * (2 * bar + 1) / 16) * 4;
                topRow.push_back({p[0], p[1], p[2]});
            }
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
    bool first = false, landed = false, ended = false, failed = false;
    std::string reason;
    int width = 0;
    double pts = -1;
    std::vector<std::array<int, 3>> topRow;
};

// A sound device that takes what the engine gives as fast as it comes: mono, 48 kHz.
class FastSound : public AudioSink {
public:
    ~FastSound() override { stop(); }
    AudioFormat format() const override { return {48000, 1, SampleFormat::Float32}; }
    bool start(AudioSource& source) override
    {
        running_ = true;
        thread_ = std::thread([this, &source] {
            std::vector<float> buffer(480);
            while (running_) {
                source.pull(buffer.data(), buffer.size());
                std::lock_guard lock(mutex_);
                for (float v : buffer)
                    if (v != 0.0f)
                        samples_.push_back(v);
            }
        });
        return true;
    }
    void stop() override
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    double latency() const override { return 0.0; }
    // The tone's frequency, from its upward crossings of a band around zero (so that a lossy
    // codec's noise near zero does not count); and how many seconds of sound came.
    double frequency()
    {
        std::lock_guard lock(mutex_);
        // Whole periods between the first crossing and the last: a codec's silent start and end
        // (its delay and padding) do not count.
        int crossings = 0;
        std::size_t first = 0, last = 0;
        bool low = false;
        for (std::size_t i = 0; i < samples_.size(); ++i) {
            if (samples_[i] < -0.03f) {
                low = true;
            } else if (samples_[i] > 0.03f && low) {
                low = false;
                if (crossings++ == 0)
                    first = i;
                last = i;
            }
        }
        return crossings < 2 ? 0.0 : (crossings - 1) * 48000.0 / double(last - first);
    }
    double seconds()
    {
        std::lock_guard lock(mutex_);
        return double(samples_.size()) / 48000.0;
    }

private:
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<float> samples_;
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

TEST(EngineOnWindows, DecodesThePicturesAndSoundOfTodaysCodecs)
{
    // The decoders the Windows program ships, on the fixtures the native tests check too: the
    // colour bars of each picture codec (8 and 10 bits, HEVC also in the codec-12 form), the tone
    // of each sound codec.
    const std::array<int, 3> bars[8] = {{0, 0, 0},     {0, 0, 255},   {255, 0, 255}, {255, 0, 0},
                                        {0, 255, 255}, {0, 255, 0},   {255, 255, 0}, {255, 255, 255}};
    for (const wchar_t* name : {L"hevc_only.flv", L"hevc10_only.flv", L"hevc12_only.flv", L"av1_only.flv",
                                L"av1_10_only.flv", L"vp9_only.flv", L"vp9_10_only.flv"}) {
        SCOPED_TRACE(utf8(name));
        Waiter w;
        Engine engine(w, &w, nullptr);
        engine.open(utf8(TestPaths::Get().fixtures + L"\\" + name), false);
        ASSERT_TRUE(w.wait(w.first)) << w.reason;
        std::lock_guard lock(w.m);
        EXPECT_EQ(w.width, 320);
        ASSERT_EQ(w.topRow.size(), 8u);
        for (int bar = 0; bar < 8; ++bar)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(w.topRow[std::size_t(bar)][std::size_t(c)], bars[bar][std::size_t(c)], 40)
                    << "bar " << bar << " channel " << c;
    }
    for (const wchar_t* name : {L"tone_opus_48000.flv", L"tone_flac_44100.flv", L"tone_ac3_48000.flv",
                                L"tone_eac3_48000.flv"}) {
        SCOPED_TRACE(utf8(name));
        Waiter w;
        FastSound sound;
        {
            Engine engine(w, nullptr, &sound);
            engine.open(utf8(TestPaths::Get().fixtures + L"\\" + name), true);
            ASSERT_TRUE(w.wait(w.ended)) << w.reason;
            sound.stop();
        }
        EXPECT_NEAR(sound.seconds(), 1.0, 0.15);
        EXPECT_NEAR(sound.frequency(), 1000.0, 15.0);
    }
}

TEST(EngineOnWindows, WaitsThroughAStallWhileTheRecorderHoldsItsFile)
{
    // A recorder that is a Windows program writes seek_noindex.flv (ten seconds) tag by tag as the
    // moments come, holding the file open for writing and sharing it for reading, and stalls for
    // six seconds at 4 s. The engine asks the platform whether a writer holds the file, and is
    // told that a file nobody is known to hold has finished after three quiet seconds (shortened
    // from the player's half minute). While the recorder holds it, the stall does not end
    // playback; once the recorder lets go of it (at the end, or in the stall as one that stopped
    // there), playback ends after the quiet seconds.
    struct Case {
        const char* name;
        bool closesInStall;  // the recorder stops in the stall: what is written is all there is
    };
    for (const Case c : {Case{"holding the file through the stall", false}, Case{"stopping in the stall", true}}) {
        SCOPED_TRACE(c.name);
        const std::wstring source = TestPaths::Get().fixtures + L"\\seek_noindex.flv";
        HANDLE in = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(in, INVALID_HANDLE_VALUE);
        std::vector<unsigned char> whole(GetFileSize(in, nullptr));
        DWORD got = 0;
        ReadFile(in, whole.data(), DWORD(whole.size()), &got, nullptr);
        CloseHandle(in);
        ASSERT_EQ(got, whole.size());

        TempTree tree;
        const std::wstring path = tree.root + L"\\recording.flv";
        tree.made.insert(tree.made.begin(), path);
        HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(out, INVALID_HANDLE_VALUE);
        EXPECT_EQ(qintaro::player::CheckWriter(utf8(path)), Writer::Holding) << GetLastError();
        constexpr double kStallAt = 4.0, kStall = 6.0;
        std::atomic<bool> quit{false};
        std::atomic<double> written{0.0};
        const auto begin = std::chrono::steady_clock::now();
        auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(); };
        std::thread recorder([&] {
            DWORD put = 0;
            WriteFile(out, whole.data(), 13, &put, nullptr);
            for (std::size_t at = 13; at + 11 <= whole.size() && !quit;) {
                const std::size_t size = std::size_t(whole[at + 1]) << 16 | whole[at + 2] << 8 | whole[at + 3];
                const double t = double(whole[at + 4] << 16 | whole[at + 5] << 8 | whole[at + 6] | whole[at + 7] << 24) / 1000.0;
                if (t >= kStallAt && c.closesInStall)
                    break;
                while (!quit && elapsed() < t + (t >= kStallAt ? kStall : 0.0))
                    Sleep(5);
                const std::size_t end = std::min(at + 11 + size + 4, whole.size());
                WriteFile(out, whole.data() + at, DWORD(end - at), &put, nullptr);
                written = t;
                at = end;
            }
            CloseHandle(out);  // the recording is over
        });
        struct Join {
            std::atomic<bool>& quit;
            std::thread& thread;
            ~Join()
            {
                quit = true;
                thread.join();
            }
        } join{quit, recorder};
        while (written < 1.0)
            Sleep(10);

        Waiter waiter;
        Engine engine(waiter, &waiter, nullptr);
        engine.setWriterCheck(qintaro::player::CheckWriter, 3.0);
        engine.open(utf8(path), true);
        ASSERT_TRUE(waiter.wait(waiter.first)) << waiter.reason;
        if (c.closesInStall) {
            // What was written plays, then the end, a few quiet seconds after the last tag.
            std::unique_lock lock(waiter.m);
            ASSERT_TRUE(waiter.cv.wait_for(lock, std::chrono::seconds(20), [&] { return waiter.ended; }));
            EXPECT_NEAR(waiter.pts, kStallAt, 0.2);
            EXPECT_GT(elapsed(), kStallAt + 2.5);
            EXPECT_LT(elapsed(), kStallAt + kStall);
            continue;
        }
        // Through the stall (longer than the quiet seconds): not ended.
        while (elapsed() < kStallAt + kStall - 0.5) {
            {
                std::lock_guard lock(waiter.m);
                ASSERT_FALSE(waiter.ended) << "ended in the stall, at " << waiter.pts;
            }
            Sleep(50);
        }
        // On to the end of the recording, then its end once the recorder has let go.
        std::unique_lock lock(waiter.m);
        ASSERT_TRUE(waiter.cv.wait_for(lock, std::chrono::seconds(20), [&] { return waiter.ended || waiter.failed; }));
        EXPECT_FALSE(waiter.failed) << waiter.reason;
        EXPECT_NEAR(waiter.pts, 10.0, 0.1);
    }
}
