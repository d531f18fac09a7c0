// The remembered positions: what is worth keeping, the list's order and length, and its text,
// read back whole, and nothing taken from a damaged or foreign file.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "player/watch/ResumeList.h"

using namespace qintaro::player::watch;

TEST(ResumeList, KeepsPositionsMoreThanAMinuteFromEitherEnd)
{
    EXPECT_TRUE(WorthResuming(61.0, 600.0));
    EXPECT_TRUE(WorthResuming(539.0, 600.0));
    EXPECT_FALSE(WorthResuming(60.0, 600.0));
    EXPECT_FALSE(WorthResuming(540.0, 600.0));
    EXPECT_FALSE(WorthResuming(30.0, 600.0));
    EXPECT_FALSE(WorthResuming(90.0, 100.0));  // a short file never
    EXPECT_FALSE(WorthResuming(90.0, 0.0));    // a length not known
    EXPECT_FALSE(WorthResuming(std::nan(""), 600.0));
}

TEST(ResumeList, TheMostRecentlyLeftComeFirstOneEntryAFileAndTwoHundredAtMost)
{
    std::vector<ResumeEntry> list;
    for (int i = 0; i < 250; ++i)
        ASSERT_TRUE(RememberResume(list, {"C:\\v\\" + std::to_string(i) + ".flv", 1000u + i, 7u, 100.0 + i}));
    ASSERT_EQ(list.size(), kResumeEntries);
    EXPECT_EQ(list.front().path, "C:\\v\\249.flv");
    EXPECT_EQ(list.back().path, "C:\\v\\50.flv");
    EXPECT_EQ(FindResume(list, "C:\\v\\49.flv"), nullptr);  // the oldest went

    // Left again: first, once, with its new position; found by another spelling of its path.
    ASSERT_TRUE(RememberResume(list, {"C:\\v\\60.flv", 1060u, 7u, 999.5}));
    EXPECT_EQ(list.size(), kResumeEntries);
    EXPECT_EQ(list.front().position, 999.5);
    const ResumeEntry* found = FindResume(list, "c:/V/60.FLV");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &list.front());

    EXPECT_TRUE(ForgetResume(list, "C:\\v\\60.flv"));
    EXPECT_FALSE(ForgetResume(list, "C:\\v\\60.flv"));
    EXPECT_EQ(FindResume(list, "C:\\v\\60.flv"), nullptr);

    // Paths that cannot be written as a line are not kept.
    EXPECT_FALSE(RememberResume(list, {"", 1u, 1u, 100.0}));
    EXPECT_FALSE(RememberResume(list, {"C:\\a\nb.flv", 1u, 1u, 100.0}));
    EXPECT_FALSE(RememberResume(list, {"C:\\" + std::string(kLongestResumePath, 'x'), 1u, 1u, 100.0}));
    EXPECT_FALSE(RememberResume(list, {"C:\\x.flv", 1u, 1u, std::nan("")}));
}

TEST(ResumeList, ReadsBackWhatItWrote)
{
    std::vector<ResumeEntry> list;
    RememberResume(list, {"C:\\Videos\\a.flv", 123456789012u, 133500000000000000u, 754.567});
    RememberResume(list, {"D:\\\xE5\xBC\xB9\xE5\xB9\x95\\room 1 & 2 %20.flv", 1u, 0u, 61.001});
    RememberResume(list, {"\\\\server\\share\\b.flv", 18446744073709551615u, 5u, 3600.0});
    const std::string text = FormatResumeList(list);
    EXPECT_EQ(text.rfind(std::string(kResumeHeader) + "\n", 0), 0u);
    const std::vector<ResumeEntry> back = ParseResumeList(text);
    ASSERT_EQ(back.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(back[i].path, list[i].path);
        EXPECT_EQ(back[i].size, list[i].size);
        EXPECT_EQ(back[i].writeTime, list[i].writeTime);
        EXPECT_DOUBLE_EQ(back[i].position, list[i].position);
    }
    // Written by an editor that ends lines with CR LF: the same.
    std::string crlf;
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(ParseResumeList(crlf).size(), list.size());
}

TEST(ResumeList, TakesNothingFromAFileThatIsNotOneAndOnlyTheGoodLinesOfADamagedOne)
{
    const std::string header = std::string(kResumeHeader) + "\n";
    const std::string good = "90000\t10\t20\tC:\\a.flv\n";
    struct Case {
        const char* what;
        std::string text;
        std::size_t entries;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"no header", good, 0},
        {"another header", "Qintaro playback positions 2\n" + good, 0},
        {"header alone", header, 0},
        {"good", header + good, 1},
        {"no tab", header + "90000 10 20 C:\\a.flv\n" + good, 1},
        {"a letter in a number", header + "9000x\t10\t20\tC:\\b.flv\n" + good, 1},
        {"negative", header + "-1\t10\t20\tC:\\b.flv\n" + good, 1},
        {"a number too large", header + "90000\t99999999999999999999\t20\tC:\\b.flv\n" + good, 1},
        {"a position too large", header + "99999999999999999\t10\t20\tC:\\b.flv\n" + good, 1},
        {"no path", header + "90000\t10\t20\t\n" + good, 1},
        {"a control character in the path", header + "90000\t10\t20\tC:\\b\x01.flv\n" + good, 1},
        {"the same path twice", header + good + "1\t1\t1\tc:/A.FLV\n", 1},
        {"cut off in a line", header + good + "90000\t10", 1},
        {"NUL bytes", header + std::string("9\0\t1\t1\tC:\\b.flv\n", 16) + good, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ResumeEntry> list = ParseResumeList(c.text);
        EXPECT_EQ(list.size(), c.entries);
        if (c.entries == 1) {
            EXPECT_EQ(list[0].path, "C:\\a.flv");
        }
    }
    // More than two hundred lines: the first two hundred.
    std::string many = header;
    for (int i = 0; i < 300; ++i)
        many += "90000\t1\t1\tC:\\" + std::to_string(i) + ".flv\n";
    EXPECT_EQ(ParseResumeList(many).size(), kResumeEntries);

    // Random bytes after the header, a few thousand times: never a crash, never a path that
    // could not be written back.
    std::mt19937 random(21);
    for (int round = 0; round < 2000; ++round) {
        std::string junk = header;
        const int length = int(random() % 400);
        for (int i = 0; i < length; ++i)
            junk += char(random() % 4 == 0 ? "0123456789\t\n"[random() % 12] : char(random()));
        for (const ResumeEntry& e : ParseResumeList(junk)) {
            std::vector<ResumeEntry> again;
            EXPECT_TRUE(RememberResume(again, e));
        }
    }
}
