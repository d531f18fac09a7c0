/*
 * Runs an outside recorder process for a set number of seconds, tracks its progress through the
 * files it writes, loads the finished raw file as 16-bit samples, and measures them. The
 * constructor starts the recorder and waits, pumping messages, until a ".part" file has bytes or a
 * ".failed" file appears. Samples then waits for the final file, reads it once and keeps it. If
 * Samples was never called, the destructor waits instead, then deletes the files. Listen cuts a
 * span of samples into one-millisecond blocks to find the sound, and takes a tone's frequency from
 * its zero crossings.
 */
#include "SoundRecording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "PlayerHost.h"

namespace playertest {
namespace {

std::wstring Environment(const wchar_t* name)
{
    wchar_t value[1024];
    // A return of 1024 or more means the buffer was too small, so such a value counts as unset,
    // just as an empty or missing variable does.
    const DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

std::wstring OnZ(const std::wstring& unixPath)
{
    // Turns a Unix path into its form on Wine's Z: drive, e.g. "/tmp/r.raw" becomes
    // "Z:\tmp\r.raw".
    std::wstring out = L"Z:" + unixPath;
    std::replace(out.begin(), out.end(), L'/', L'\\');
    return out;
}

LONGLONG FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A missing file gives -1, so a ".part" that does not exist yet never counts as started.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool SoundDeviceExpected()
{
    return Environment(L"QINTARO_SOUND") != L"none";
}

bool FullSpeed()
{
    return Environment(L"QINTARO_EMULATED").empty();
}

SoundRecording::SoundRecording(int seconds) : seconds_(seconds)
{
    const std::wstring recorder = Environment(L"QINTARO_SOUND_RECORDER");
    const std::wstring folder = Environment(L"QINTARO_SOUND_DIR");
    if (recorder.empty() || folder.empty()) {
        ADD_FAILURE() << "no sound recorder: run the test through scripts/wine-rig.sh or win32-rig.sh";
        return;
    }
    // Together with the process id this keeps every recording in a run under its own name, e.g.
    // "recording-1234-2.raw".
    static int count = 0;
    const std::wstring name = folder + L"/recording-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++count) + L".raw";
    file_ = OnZ(name);
    // The recorder gets the Unix form of the output path, while this process reads the file
    // through its Z: form.
    std::wstring command = L"\"" + OnZ(recorder) + L"\" " + std::to_wstring(seconds) + L" \"" + name + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "the sound recorder did not start: error " << GetLastError();
        return;
    }
    // The process is never waited on; only its files show how far it has got.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The recorder writes its first bytes once the monitor's stream runs. Under emulation a
    // Linux program takes a few seconds to start.
    const std::wstring part = file_ + L".part";
    // Started only when the ".part" file has bytes and no ".failed" file exists. A timeout or a
    // failure leaves started_ false, so Samples and the destructor skip their waits.
    started_ = PumpUntil([&] { return FileSize(part) > 0 || Exists(file_ + L".failed"); }, 30000) &&
               !Exists(file_ + L".failed");
    if (!started_)
        ADD_FAILURE() << "the sound recorder did not start recording (see " << std::string(name.begin(), name.end())
                      << ".failed)";
}

SoundRecording::~SoundRecording()
{
    // Waits for the recorder to finish so the delete below removes the final file rather than
    // racing the recorder while it is still writing.
    if (started_ && !done_)
        PumpUntil([&] { return Exists(file_) || Exists(file_ + L".failed"); }, (seconds_ + 30) * 1000);
    DeleteFileW(file_.c_str());
    DeleteFileW((file_ + L".failed").c_str());
}

const std::vector<std::int16_t>& SoundRecording::Samples()
{
    if (!started_ || done_)
        return samples_;
    // Set before the wait, so any later call returns the cached samples, empty on failure, without
    // waiting again.
    done_ = true;
    if (!PumpUntil([&] { return Exists(file_) || Exists(file_ + L".failed"); }, (seconds_ + 30) * 1000) ||
        !Exists(file_)) {
        ADD_FAILURE() << "the sound recording did not end";
        return samples_;
    }
    std::ifstream in(file_.c_str(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // An odd trailing byte is dropped, and the bytes are copied as stored, in the machine's byte
    // order.
    samples_.resize(bytes.size() / 2);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(samples_.size() * 2),
              reinterpret_cast<char*>(samples_.data()));
    // For example, 3 seconds must give 144000 samples.
    EXPECT_EQ(samples_.size(), static_cast<std::size_t>(seconds_) * kRate) << "a recording of the wrong length";
    return samples_;
}

Heard Listen(const std::vector<std::int16_t>& samples, double from, double to)
{
    constexpr int kPerMs = SoundRecording::kRate / 1000;
    constexpr int kNoise = 300;  // well above rounding and dither, well below any tone of the fixtures
    // Both bounds are clamped to the data; from=0.5 gives begin 24000.
    const std::size_t begin = std::min(samples.size(), static_cast<std::size_t>(std::max(from, 0.0) * SoundRecording::kRate));
    const std::size_t end = to < 0 ? samples.size()
                                   : std::min(samples.size(), static_cast<std::size_t>(to * SoundRecording::kRate));
    Heard heard;
    long first = -1, last = -1, loud = 0, gap = 0, longest = 0;
    // Only whole 48-sample milliseconds are measured, so a trailing partial block is ignored.
    for (std::size_t ms = 0; begin + (ms + 1) * kPerMs <= end; ++ms) {
        int peak = 0;
        for (int i = 0; i < kPerMs; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(samples[begin + ms * kPerMs + i])));
        heard.peak = std::max(heard.peak, peak);
        if (peak > kNoise) {
            if (first < 0)
                first = static_cast<long>(ms);
            last = static_cast<long>(ms);
            ++loud;
            // A gap counts only once sound resumes, so the silence after the last loud millisecond
            // is never a gap.
            longest = std::max(longest, gap);
            gap = 0;
        } else if (first >= 0) {
            ++gap;
        }
    }
    if (first < 0)
        return heard;
    heard.seconds = loud / 1000.0;
    heard.firstAt = from + first / 1000.0;
    // lastAt marks the end of the last loud millisecond: loud milliseconds 10 to 509 with from=0
    // give firstAt 0.010 and lastAt 0.510.
    heard.lastAt = from + (last + 1) / 1000.0;
    heard.longestGap = longest / 1000.0;
    // The tone's period: the median of the times between rising zero crossings (placed between
    // samples, and armed only after a dip below the noise), so that a gap or a click where the
    // device ran short does not count.
    const std::size_t s0 = begin + static_cast<std::size_t>(first) * kPerMs;
    const std::size_t s1 = begin + static_cast<std::size_t>(last + 1) * kPerMs;
    std::vector<double> crossings;
    bool armed = false;
    for (std::size_t i = s0 + 1; i < s1; ++i) {
        if (samples[i] < -kNoise)
            armed = true;
        if (armed && samples[i - 1] < 0 && samples[i] >= 0) {
            armed = false;
            const double a = samples[i - 1], b = samples[i];
            // Linear interpolation, e.g. a=-100 at 999 and b=300 at 1000 gives a crossing at
            // 999.25.
            crossings.push_back(static_cast<double>(i - 1) + (-a) / (b - a));
        }
    }
    std::vector<double> periods;
    for (std::size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    if (!periods.empty()) {
        // nth_element places the median at the middle index, the upper middle when the count is
        // even; a period of about 109.09 samples gives 440 Hz.
        std::nth_element(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2), periods.end());
        heard.frequency = SoundRecording::kRate / periods[periods.size() / 2];
    }
    return heard;
}

}  // namespace playertest
