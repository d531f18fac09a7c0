// The opt-in timeline: lines as documented, MarkFirst once per event, whole lines from many
// threads. The environment is read once per process, so this program has its own executable.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "trace/Trace.h"

namespace {

// Reads every line of the file, without its line break. A file that cannot be opened gives an
// empty list, so the size check below fails instead of indexing past the end.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(Trace, WritesTimedLinesMarkFirstOnceAndWholeLinesFromThreads)
{
    const std::string path = ::testing::TempDir() + "qintaro-trace-test.txt";
    // Starts without a trace file from an earlier run, so the lines read back come from this run
    // only.
    std::remove(path.c_str());
    // Must be set before the first trace call in this process.
    ASSERT_EQ(setenv("QINTARO_TRACE", path.c_str(), 1), 0);
    ASSERT_TRUE(qintaro::trace::Enabled());

    // The origin lies 250 ms before now, so the time printed on the next mark must be at least
    // 250.
    const auto origin = std::chrono::steady_clock::now() - std::chrono::milliseconds(250);
    qintaro::trace::SetOrigin(origin, "process start");
    qintaro::trace::Mark("form: shown", "(detail)");
    qintaro::trace::MarkFirst("player: first paint");
    // This second call must write nothing; the count below allows one first-paint line.
    qintaro::trace::MarkFirst("player: first paint");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i)
                qintaro::trace::Mark("engine: work", "a fairly long detail to make torn lines likely");
        });
    for (auto& t : threads)
        t.join();

    const std::vector<std::string> lines = ReadLines(path);
    // 1 header line, then the origin, the Mark and the single MarkFirst (3), then 4 threads × 200
    // marks (800).
    ASSERT_EQ(lines.size(), 1u + 3u + 800u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(# steady [0-9.]+ ms = unix time [0-9.]+ ms)"))) << lines[0];
    // A line is a time with three decimals, a second number with three decimals, an integer and
    // the text. Groups 1 and 2 capture the first time and the text.
    const std::regex line(R"(([0-9]+\.[0-9]{3})\t[0-9]+\.[0-9]{3}\t[0-9]+\t(.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, line)) << lines[1];
    EXPECT_EQ(m[1], "0.000");
    EXPECT_EQ(m[2], "process start");
    ASSERT_TRUE(std::regex_match(lines[2], m, line)) << lines[2];
    EXPECT_GE(std::stod(m[1]), 250.0);  // measured from the origin given, not from the first mark
    EXPECT_EQ(m[2], "form: shown (detail)");
    ASSERT_TRUE(std::regex_match(lines[3], m, line)) << lines[3];
    EXPECT_EQ(m[2], "player: first paint");
    // Each thread line must match whole and carry the exact text; a line torn by another thread
    // would fail one check or the other.
    for (std::size_t i = 4; i < lines.size(); ++i) {
        ASSERT_TRUE(std::regex_match(lines[i], m, line)) << lines[i];
        EXPECT_EQ(m[2], "engine: work a fairly long detail to make torn lines likely");
    }
    std::remove(path.c_str());
}

}  // namespace
