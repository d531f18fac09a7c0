#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "player/MovieSettings.h"

using namespace qintaro::player;

TEST(MovieSettings, ReadsTheAddressQueryAndFlashVars)
{
    struct Case {
        const char* address;
        const char* flashVars;
        const char* moviePath;
        const char* file;
        const char* decodedFile;  // "" when decoding changes nothing
        bool autostart;
        bool useFullScreen;
    };
    const Case cases[] = {
        // What opening a video passes.
        {"C:/TEMP/593?file=D:/Videos/clip.flv", "autostart=true", "C:/TEMP/593", "D:/Videos/clip.flv", "", true, true},
        // The start-up instance: no parameters at all, backslashes kept.
        {"C:\\TEMP\\593", "", "C:\\TEMP\\593", "", "", false, true},
        // The file runs to the address's end as written: "&", "%", "+" and a later "?" are
        // part of the name, as a file's name may hold them. Its decoded form is kept beside it,
        // for when nothing is there as written.
        {"C:/TEMP/593?file=D:/Tom & Jerry.flv", "autostart=true", "C:/TEMP/593", "D:/Tom & Jerry.flv", "", true, true},
        {"m?file=D:/Q&A.flv&autostart=true", "", "m", "D:/Q&A.flv&autostart=true", "", false, true},
        {"m?file=D:/100%25.flv", "", "m", "D:/100%25.flv", "D:/100%.flv", false, true},
        {"m?file=a%20b+c%2fd%C3%A9.flv", "", "m", "a%20b+c%2fd%C3%A9.flv", "a b c/d\xC3\xA9.flv", false, true},
        {"m?file=100%25%zz%4", "", "m", "100%25%zz%4", "100%%zz%4", false, true},
        {"m?file=a?b&c.flv", "", "m", "a?b&c.flv", "", false, true},
        // Parameters before the file are read as parameters.
        {"m?autostart=true&file=x", "", "m", "x", "", true, true},
        {"m?usefullscreen=false&file=x", "", "m", "x", "", false, false},
        // autostart is "true" exactly, nothing else.
        {"m?file=x", "autostart=TRUE", "m", "x", "", false, true},
        {"m?file=x", "autostart=1", "m", "x", "", false, true},
        {"m?file=x", "autostart", "m", "x", "", false, true},
        // An encoded name is decoded before it is compared.
        {"m?fil%65=x", "auto%73tart=true", "m", "x", "", true, true},
        // usefullscreen: default "true", anything else turns full screen off.
        {"m?file=x", "usefullscreen=true", "m", "x", "", false, true},
        {"m?file=x", "usefullscreen=no", "m", "x", "", false, false},
        // FlashVars come after the address, "&" parts them and their values are decoded: a name
        // given twice takes the last value, a file from them has no other form.
        {"m?file=a%2B.flv&autostart=true", "file=b%2B.flv&autostart=no", "m", "b+.flv", "", false, true},
        // Missing file, empty pieces, empty names.
        {"m?&&=x&autostart=true&", "", "m", "", "", true, true},
        {"m?file=", "", "m", "", "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " | " + c.flashVars);
        const MovieSettings s = ReadMovieSettings(c.address, c.flashVars);
        EXPECT_EQ(s.moviePath, c.moviePath);
        EXPECT_EQ(s.file, c.file);
        EXPECT_EQ(s.decodedFile, c.decodedFile);
        EXPECT_EQ(s.autostart, c.autostart);
        EXPECT_EQ(s.useFullScreen, c.useFullScreen);
    }
}

TEST(MovieSettings, FileNamesForTheUser)
{
    EXPECT_EQ(FileNameOf("D:/Videos/clip.flv"), "clip.flv");
    EXPECT_EQ(FileNameOf("D:\\Videos\\clip.flv"), "clip.flv");
    EXPECT_EQ(FileNameOf("clip.flv"), "clip.flv");
}

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(PlayerMovie, TheShippedMovieIsAcceptedAndItsDamageIsNot)
{
    const std::string movie = ReadFile(QINTARO_MOVIE);
    ASSERT_GT(movie.size(), 20u);
    EXPECT_EQ(movie.substr(0, 3), "FWS");
    EXPECT_EQ(movie.back(), '\0');  // the resource carries one 0 byte after the movie
    EXPECT_TRUE(IsPlayerMovie(movie, movie.size()));
    EXPECT_TRUE(IsPlayerMovie(movie, movie.size() - 1));  // exactly the declared length

    EXPECT_FALSE(IsPlayerMovie(movie, movie.size() - 2));  // cut short
    EXPECT_FALSE(IsPlayerMovie(movie.substr(0, 10), movie.size()));
    EXPECT_FALSE(IsPlayerMovie("", 0));
    auto changed = [&](std::size_t at, char value) {
        std::string copy = movie;
        copy[at] = value;
        return copy;
    };
    EXPECT_FALSE(IsPlayerMovie(changed(0, 'C'), movie.size()));  // compressed "CWS"
    EXPECT_FALSE(IsPlayerMovie(changed(3, 9), movie.size()));    // another version
    EXPECT_FALSE(IsPlayerMovie(changed(17, 25), movie.size()));  // 25 frames per second
    EXPECT_FALSE(IsPlayerMovie(changed(9, 0x10), movie.size())); // another stage size
    const std::string flv = ReadFile(std::string(QINTARO_FIXTURES) + "/flv1_mp3.flv");
    EXPECT_FALSE(IsPlayerMovie(flv, flv.size()));
}
