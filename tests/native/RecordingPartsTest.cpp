// Which file is the next part of a recording, from the names recorders write; and the names of
// saved pictures.

#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>

#include "player/watch/PictureName.h"
#include "player/watch/RecordingParts.h"

using qintaro::player::watch::IsNextPart;
using qintaro::player::watch::PictureFileName;

TEST(RecordingParts, TheNextPartDiffersOnlyInItsDateAndTimeOrItsLastNumber)
{
    struct Case {
        const wchar_t* current;
        const wchar_t* next;
        bool part;
    };
    const Case cases[] = {
        // A stream recorder's: room, date, time, title.
        {L"room-20240101-120000-title.flv", L"room-20240101-123012-title.flv", true},
        {L"room-20240101-235900-title.flv", L"room-20240102-003000-title.flv", true},  // past midnight
        {L"ROOM-20240101-120000-Title.FLV", L"room-20240101-123012-title.flv", true},  // letter case
        // Part numbers.
        {L"show_p001.flv", L"show_p002.flv", true},
        {L"show_p9.flv", L"show_p10.flv", true},
        {L"show_p001.flv", L"show_p003.flv", true},  // a part missing: still the same recording
        // OBS's date and time.
        {L"2024-01-01 12-00-00.flv", L"2024-01-01 13-00-00.flv", true},
        {L"2024-01-01 23-59-59.flv", L"2024-01-02 00-10-00.flv", true},
        {L"rec_20240101T120000.flv", L"rec_20240101T121500.flv", true},
        {L"rec 20240101120000.flv", L"rec 20240101121500.flv", true},
        // With folders.
        {L"D:\\Videos\\show_p1.flv", L"D:\\Videos\\show_p2.flv", true},
        // Not a later part.
        {L"show_p002.flv", L"show_p001.flv", false},
        {L"show_p002.flv", L"show_p002.flv", false},
        {L"show_p01.flv", L"show_p1.flv", false},
        {L"2024-01-01 13-00-00.flv", L"2024-01-01 12-00-00.flv", false},
        // Another recording.
        {L"room-20240101-120000-title.flv", L"room-20240101-123012-other.flv", false},
        {L"room1-20240101-120000-title.flv", L"room2-20240101-123012-title.flv", false},  // another room
        {L"123-20240101-120000.flv", L"124-20240101-130000.flv", false},
        {L"show_p1_a.flv", L"show_p1_b.flv", false},
        {L"clip.flv", L"movie.flv", false},
        {L"clip.flv", L"clip2.flv", false},
        {L"clip.flv", L"clip.flv", false},
        {L"a1b2.flv", L"a2b2.flv", false},   // not the last number, not a date
        {L"12345678-1.flv", L"12345679-1.flv", false},  // eight digits that are no date
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNextPart(c.current, c.next), c.part) << std::string(c.current, c.current + wcslen(c.current)) << " -> "
                                                        << std::string(c.next, c.next + wcslen(c.next));
}

TEST(PictureName, TheVideosNameThenThePictureTimeToTheMillisecond)
{
    EXPECT_EQ(PictureFileName(L"clip", 754.567), L"clip 12-34.567.png");
    EXPECT_EQ(PictureFileName(L"clip", 5.04), L"clip 00-05.040.png");
    EXPECT_EQ(PictureFileName(L"clip", 3754.5), L"clip 1-02-34.500.png");
    EXPECT_EQ(PictureFileName(L"room 2024", 0.0, 2), L"room 2024 00-00.000 (2).png");
    EXPECT_EQ(PictureFileName(L"clip", -3.0), L"clip 00-00.000.png");
    EXPECT_EQ(PictureFileName(L"clip", std::nan("")), L"clip 00-00.000.png");
    EXPECT_EQ(PictureFileName(L"clip", 1.0 / 3.0, 12), L"clip 00-00.333 (12).png");
}
