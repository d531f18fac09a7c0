// Reading live-comment files: real-shaped files, bad comments among good ones, and files made to
// hurt (entity expansion, external entities, a 1 GB file), each read whole and in small blocks.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/comments/CommentFile.h"

namespace qintaro::comments {
namespace {

namespace fs = std::filesystem;

// One comment as the reader must give it. For example, p="1.5,2,25,16711680" yields time 1.5,
// Mode::Scroll, size 25 and colour 0xFF0000, since the fourth field is the colour in decimal.
struct Expected {
    double time;
    Mode mode;
    int size;
    std::uint32_t colour;
    std::string text;
};

// A fresh directory made by mkdtemp under /tmp; it is removed with everything in it when the
// object goes out of scope.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/qintaro-comments-XXXXXX";
        // mkdtemp replaces the XXXXXX of pattern in place and returns it, so path_ takes its own
        // copy before the local array ends.
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path_); }
    // Writes in binary mode, so CR LF pairs and zero bytes reach the file exactly as given, and it
    // replaces any earlier file of that name; the temporary stream is flushed and closed at the
    // end of the statement.
    fs::path Write(const std::string& name, const std::string& content) const
    {
        const fs::path p = path_ / name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Reads `xml` in blocks of `block` bytes, as the file reader does.
LoadResult ReadInBlocks(const std::string& xml, std::size_t block, LoadLimits limits = {})
{
    CommentReader reader(limits);
    // Each step feeds the next `block` bytes, with the last piece shorter: 10 bytes in blocks of 4
    // are fed as 4, 4 and 2. A false from Feed stops feeding, and Finish still returns what was
    // read up to there.
    for (std::size_t at = 0; at < xml.size(); at += block)
        if (!reader.Feed(xml.data() + at, std::min(block, xml.size() - at)))
            break;
    return reader.Finish();
}

void ExpectComments(const LoadResult& r, const std::vector<Expected>& want, const std::string& where)
{
    // An ASSERT here returns only from this helper, so a wrong count skips the per-comment checks
    // while the test goes on; `where` names the case and block size in every failure.
    ASSERT_EQ(r.list.comments.size(), want.size()) << where;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const Comment& c = r.list.comments[i];
        EXPECT_DOUBLE_EQ(c.time, want[i].time) << where << " #" << i;
        EXPECT_EQ(c.mode, want[i].mode) << where << " #" << i;
        EXPECT_EQ(c.size, want[i].size) << where << " #" << i;
        EXPECT_EQ(c.colour, want[i].colour) << where << " #" << i;
        EXPECT_EQ(r.list.TextOf(c), want[i].text) << where << " #" << i;
    }
}

// As a recorder writes it: a header of its own elements, comments with extra attributes, gifts
// and other events between them.
const char* const kRecorderHeader =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"#s\"?>\r\n"
    "<i>\r\n"
    "  <chatserver>chat.example</chatserver>\r\n"
    "  <chatid>0</chatid>\r\n"
    "  <mission>0</mission>\r\n"
    "  <maxlimit>1000</maxlimit>\r\n"
    "  <state>0</state>\r\n"
    "  <real_name>0</real_name>\r\n"
    "  <source>0</source>\r\n"
    "  <RecorderInfo version=\"2.0\"><RoomTitle>A &amp; B</RoomTitle></RecorderInfo>\r\n";

// status and skipped must match for the whole-file read and for every block read alike. In the
// first case, the one skip is the mode 7 comment; the gift and sc elements are not comments and
// are not counted.
struct FileCase {
    const char* name;
    std::string xml;
    LoadStatus status;
    std::vector<Expected> comments;
    std::size_t skipped;
};

// The expected lists show what the reader must do: order comments by time, keeping file order for
// equal times (big before tiny at 10); clamp size 500 to 128 and 1 to 8; turn colour 4294967295
// into 0xFFFFFF; and trim the text and join its line breaks and tabs into single spaces.
std::vector<FileCase> FileCases()
{
    // Most cases start with the recorder header, so the reader must pass over a BOM, a stylesheet
    // instruction and the header's own elements before the first d.
    const std::string h = kRecorderHeader;
    // A recording without its end still loads, and its cut last comment counts as one skip. Empty
    // input, white space, another root, a root named info, binary data and text before the root
    // are each NotCommentFile.
    return {
        {"modes, colours and sizes",
         h + "  <d p=\"0.000,1,25,16777215,1700000000000,0,abc,1\" user=\"u\" uid=\"1\" raw=\"[0,1,&quot;x&quot;]\">scroll</d>\r\n"
             "  <d p=\"1.5,2,25,16711680,1700000000000,0,abc,2\">two</d>\r\n"
             "  <d p=\"2.25,3,18,65280,1700000000000,0,abc,3\">three</d>\r\n"
             "  <gift ts=\"2.5\" giftname=\"x\" giftcount=\"1\" />\r\n"
             "  <d p=\"3,4,36,255,1700000000000,0,abc,4\">bottom</d>\r\n"
             "  <d p=\"4,5,25,16776960,1700000000000,0,abc,5\">top</d>\r\n"
             "  <d p=\"5,6,25,0,1700000000000,0,abc,6\">reverse</d>\r\n"
             "  <d p=\"6,7,25,0,1700000000000,0,abc,7\">[0,0,&quot;1-1&quot;,4.5,&quot;positioned&quot;]</d>\r\n"
             "  <sc ts=\"7\" user=\"u\" price=\"30\">super chat</sc>\r\n"
             "</i>\r\n",
         LoadStatus::Loaded,
         {{0, Mode::Scroll, 25, 0xFFFFFF, "scroll"}, {1.5, Mode::Scroll, 25, 0xFF0000, "two"},
          {2.25, Mode::Scroll, 18, 0x00FF00, "three"}, {3, Mode::Bottom, 36, 0x0000FF, "bottom"},
          {4, Mode::Top, 25, 0xFFFF00, "top"}, {5, Mode::Reverse, 25, 0, "reverse"}},
         1},
        {"escaped characters, Chinese and emoji, one line",
         h + "<d p=\"1,1,25,16777215\">&lt;3 &amp; &quot;hi&quot; &apos;x&apos; &#x4F60;&#22909;</d>"
             "<d p=\"2,1,25,16777215\">\xE5\x93\x88\xE5\x93\x88\xE5\x93\x88 \xF0\x9F\x98\x82\xF0\x9F\x91\x8D</d>"
             "<d p=\"3,1,25,16777215\">  two\r\nlines\tand tab  </d>"
             "<d p=\"4,1,25,16777215\"><![CDATA[a <b> & c]]></d></i>",
         LoadStatus::Loaded,
         {{1, Mode::Scroll, 25, 0xFFFFFF, "<3 & \"hi\" 'x' \xE4\xBD\xA0\xE5\xA5\xBD"},
          {2, Mode::Scroll, 25, 0xFFFFFF, "\xE5\x93\x88\xE5\x93\x88\xE5\x93\x88 \xF0\x9F\x98\x82\xF0\x9F\x91\x8D"},
          {3, Mode::Scroll, 25, 0xFFFFFF, "two lines and tab"},  // XML reads CR LF as LF
          {4, Mode::Scroll, 25, 0xFFFFFF, "a <b> & c"}},
         0},
        {"at 0 s, long after the video's end, out of order, colour and size out of range",
         h + "<d p=\"99999.5,1,25,16777215\">late</d>\n<d p=\"0,1,25,16777215\">first</d>\n"
             "<d p=\"10,1,500,4294967295\">big</d>\n<d p=\"10,1,1,0\">tiny</d>\n</i>",
         LoadStatus::Loaded,
         {{0, Mode::Scroll, 25, 0xFFFFFF, "first"}, {10, Mode::Scroll, 128, 0xFFFFFF, "big"},
          {10, Mode::Scroll, 8, 0, "tiny"}, {99999.5, Mode::Scroll, 25, 0xFFFFFF, "late"}},
         0},
        {"bad comments are skipped, the others kept",
         h + "<d p=\"1,1,25,16777215\">good one</d>\n"
             "<d p=\"x,1,25,16777215\">bad time</d>\n"
             "<d p=\"-3,1,25,16777215\">negative time</d>\n"
             "<d p=\"nan,1,25,16777215\">not a number</d>\n"
             "<d p=\"2,1,25\">too few fields</d>\n"
             "<d>no p at all</d>\n"
             "<d p=\"2,1,25,16777215\">  </d>\n"
             "<d p=\"2,9,25,16777215\">scripted</d>\n"
             "<d p=\"3,1,25,16777215\">broken < text</d>\n"
             "<d p=\"4,1,25,16777215\">unclosed\n"
             "<d p=\"5,1,25,16777215\" a=\"1\" a=\"2\">twice the same attribute</d>\n"
             "<d p=\"6,1,25,16777215\">good two</d>\n"
             "</i>\n",
         LoadStatus::Loaded,
         {{1, Mode::Scroll, 25, 0xFFFFFF, "good one"}, {6, Mode::Scroll, 25, 0xFFFFFF, "good two"}},
         10},
        {"a recording still being written: no end, the last comment cut short",
         h + "<d p=\"1,1,25,16777215\">one</d>\n<d p=\"2,1,25,16777215\">two</d>\n<d p=\"3,1,25,167",
         LoadStatus::Loaded,
         {{1, Mode::Scroll, 25, 0xFFFFFF, "one"}, {2, Mode::Scroll, 25, 0xFFFFFF, "two"}},
         1},
        {"a comment file without comments", "<?xml version=\"1.0\"?><i/>", LoadStatus::Loaded, {}, 0},
        {"a comment file with only its header", h + "</i>", LoadStatus::Loaded, {}, 0},
        {"an empty file", "", LoadStatus::NotCommentFile, {}, 0},
        {"only white space", "  \r\n\t ", LoadStatus::NotCommentFile, {}, 0},
        {"another XML document",
         "<?xml version=\"1.0\"?><html><body><d p=\"1,1,25,0\">x</d></body></html>", LoadStatus::NotCommentFile, {}, 0},
        {"a root element whose name only begins with i", "<info><d p=\"1,1,25,0\">x</d></info>",
         LoadStatus::NotCommentFile, {}, 0},
        {"not XML at all", std::string("FLV\x01\x05\0\0\0\x09", 9) + "<d p=\"1,1,25,0\">x</d>",
         LoadStatus::NotCommentFile, {}, 0},
        {"text before the root", "hello <i><d p=\"1,1,25,0\">x</d></i>", LoadStatus::NotCommentFile, {}, 0},
    };
}

// Each case is read once from a file and again from memory in blocks of 1, 2, 7 and 64 bytes, so
// every tag, entity and multi-byte character is split across Feed calls somewhere. Both reads must
// agree. Every case reuses the same file name.
TEST(CommentFile, ReadsRealShapedFilesWholeAndInAnyBlocks)
{
    TempDir dir;
    for (const FileCase& c : FileCases()) {
        const LoadResult whole = LoadCommentFile(dir.Write("case.xml", c.xml));
        EXPECT_EQ(whole.status, c.status) << c.name;
        ExpectComments(whole, c.comments, c.name);
        EXPECT_EQ(whole.skipped, c.skipped) << c.name;
        for (std::size_t block : {1, 2, 7, 64}) {
            const LoadResult r = ReadInBlocks(c.xml, block);
            const std::string where = std::string(c.name) + ", blocks of " + std::to_string(block);
            EXPECT_EQ(r.status, c.status) << where;
            ExpectComments(r, c.comments, where);
            EXPECT_EQ(r.skipped, c.skipped) << where;
        }
    }
}

TEST(CommentFile, AMissingFileCannotBeOpened)
{
    TempDir dir;
    EXPECT_EQ(LoadCommentFile(dir.Path() / "none.xml").status, LoadStatus::CannotOpen);
    // A folder counts as CannotOpen as well, not as an empty file or one that is not a comment
    // file.
    EXPECT_EQ(LoadCommentFile(dir.Path()).status, LoadStatus::CannotOpen);  // a folder
}

TEST(CommentFile, TheCommentFileOfAVideoIsItsNameWithXml)
{
    // Only the last extension is replaced: a.b.flv becomes a.b.xml, and a name with no extension
    // gets .xml appended; spaces and dashes in the name are kept.
    EXPECT_EQ(CommentFileFor("/v/rec 2024-01-01.flv"), fs::path("/v/rec 2024-01-01.xml"));
    EXPECT_EQ(CommentFileFor("/v/a.b.flv"), fs::path("/v/a.b.xml"));
    EXPECT_EQ(CommentFileFor("/v/noext"), fs::path("/v/noext.xml"));
}

// The DTD chains nine entity levels of ten references each, so lol9 would expand to 10^9 copies of
// lol. It also declares general and parameter entities that name a file in the temporary folder,
// and an entity whose value holds ]> next to a comment holding ]>. Each reference must stay
// literal text.
TEST(CommentFile, DeclaredEntitiesStayTextAndNothingOutsideIsRead)
{
    TempDir dir;
    const fs::path secret = dir.Write("secret.txt", "TOP-SECRET-CONTENT");
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE i [\n <!ENTITY lol \"lol\">\n";
    laughs += " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
    for (int i = 2; i <= 9; ++i) {
        laughs += " <!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&lol" + std::to_string(i - 1) + ";";
        laughs += "\">\n";
    }
    laughs += " <!ENTITY xxe SYSTEM \"file://" + secret.string() + "\">\n";
    laughs += " <!ENTITY % pe SYSTEM \"file://" + secret.string() + "\"> %pe;\n";
    laughs += " <!ENTITY tricky \"]>\"> <!-- ]> -->\n]>\n";
    laughs += "<i><d p=\"1,1,25,16777215\">&lol9;</d><d p=\"2,1,25,16777215\">[&xxe;]</d>"
              "<d p=\"3,1,25,16777215\">&tricky;ok</d></i>";
    // The file read and a read in 3-byte blocks must both succeed; the blocks cut the DOCTYPE and
    // the entity references apart.
    for (const LoadResult& r : {LoadCommentFile(dir.Write("laughs.xml", laughs)), ReadInBlocks(laughs, 3)}) {
        ASSERT_EQ(r.status, LoadStatus::Loaded);
        ExpectComments(r,
                       {{1, Mode::Scroll, 25, 0xFFFFFF, "&lol9;"},
                        {2, Mode::Scroll, 25, 0xFFFFFF, "[&xxe;]"},
                        {3, Mode::Scroll, 25, 0xFFFFFF, "&tricky;ok"}},
                       "entities");
        EXPECT_EQ(r.list.text.find("TOP-SECRET"), std::string::npos);
        // The three kept texts come to 23 bytes (6 + 7 + 10), so any expansion, or any file
        // content read in, would break this bound.
        EXPECT_LT(r.list.text.size(), 100u);
    }
}

TEST(CommentFile, DeepNestingIsSkippedNotFollowed)
{
    std::string deep = "<i><d p=\"1,1,25,0\">ok</d><d p=\"2,1,25,0\">";
    // That makes 600000 bytes of opened b elements inside one comment; the reader must drop that
    // comment and go on, so "after" is still kept.
    for (int i = 0; i < 200000; ++i)
        deep += "<b>";
    deep += "</d><d p=\"3,1,25,0\">after</d></i>";
    // 64 KiB blocks spread the nesting over about ten Feed calls.
    const LoadResult r = ReadInBlocks(deep, 1 << 16);
    ASSERT_EQ(r.status, LoadStatus::Loaded);
    ExpectComments(r, {{1, Mode::Scroll, 25, 0, "ok"}, {3, Mode::Scroll, 25, 0, "after"}}, "deep");
}

// The process's peak resident memory, in KiB, after it has been reset to what is resident now.
long PeakKiB()
{
    // VmHWM is the peak resident size in kB. stol skips the spaces after the colon and stops at "
    // kB"; the result is -1 when the file or the line is missing.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}
// On Linux, writing 5 to clear_refs resets VmHWM to the current resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A file of `size` bytes: `head`, then nothing but zero bytes (a sparse file: no disk used).
fs::path SparseFile(const TempDir& dir, const std::string& name, const std::string& head, off_t size)
{
    const fs::path p = dir.Write(name, head);
    // truncate extends the file to `size`, filling zeros after head; the size check catches a
    // truncate that did not take effect.
    EXPECT_EQ(truncate(p.c_str(), size), 0);
    EXPECT_EQ(static_cast<off_t>(fs::file_size(p)), size);
    return p;
}

// Each 1 GiB file must be read while the peak resident memory rises by less than 32 MiB (32 * 1024
// KiB), so the reader can hold neither the file nor the endless comment whole.
TEST(CommentFile, AGigabyteFileIsReadWithBoundedMemory)
{
    TempDir dir;
    const off_t gigabyte = off_t(1) << 30;
    struct Case {
        const char* name;
        std::string head;
        LoadStatus status;
        std::size_t comments;
    } cases[] = {
        // One comment element that never ends: skipped a megabyte at a time.
        {"one endless comment", std::string(kRecorderHeader) + "<d p=\"1,1,25,0\">first</d><d p=\"2,1,25,0\">", LoadStatus::Loaded, 1},
        // Never a root element: given up after the first megabyte.
        {"no root", "<?xml version=\"1.0\"?>", LoadStatus::NotCommentFile, 0},
    };
    for (const Case& c : cases) {
        const fs::path p = SparseFile(dir, "big.xml", c.head, gigabyte);
        // The peak is reset just before each load, so memory used by earlier cases and by making
        // the file is not counted; a positive value also shows that /proc could be read.
        ResetPeak();
        const long before = PeakKiB();
        ASSERT_GT(before, 0);
        const LoadResult r = LoadCommentFile(p);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.list.comments.size(), c.comments) << c.name;
        EXPECT_LT(PeakKiB() - before, 32 * 1024) << c.name << ": the reader held too much at once";
        fs::remove(p);
    }
}

TEST(CommentFile, MoreCommentsThanKeptStopsThereAndSaysSo)
{
    std::string xml = "<i>";
    for (int i = 0; i < 1000; ++i)
        xml += "<d p=\"" + std::to_string(i) + ",1,25,0\">comment " + std::to_string(i) + "</d>";
    xml += "</i>";
    LoadLimits few;
    few.maxComments = 100;
    // With maxComments at 100, reading stops as TooLarge with comments 0 to 99 kept, the last
    // being "comment 99".
    LoadResult r = ReadInBlocks(xml, 4096, few);
    EXPECT_EQ(r.status, LoadStatus::TooLarge);
    ASSERT_EQ(r.list.comments.size(), 100u);
    EXPECT_EQ(r.list.TextOf(r.list.comments.back()), "comment 99");

    LoadLimits littleText;
    littleText.maxTextBytes = 50;  // "comment 0" .. "comment 5": 9 bytes each
    r = ReadInBlocks(xml, 4096, littleText);
    EXPECT_EQ(r.status, LoadStatus::TooLarge);
    // Five texts make 45 bytes, and a sixth would make 54, which is over 50, so five are kept.
    EXPECT_EQ(r.list.comments.size(), 5u);

    LoadLimits shortText;
    shortText.maxCommentBytes = 4;
    // The text is two 3-byte UTF-8 characters; a cut at 4 bytes would split the second, so it ends
    // after the first 3 bytes. Blocks of 5 also split the characters across Feed calls.
    r = ReadInBlocks("<i><d p=\"1,1,25,0\">\xE4\xBD\xA0\xE5\xA5\xBD</d></i>", 5, shortText);
    ASSERT_EQ(r.list.comments.size(), 1u);
    EXPECT_EQ(r.list.TextOf(r.list.comments[0]), "\xE4\xBD\xA0");  // cut at a character's start
}

TEST(CommentFile, StopsWhenAskedBetweenBlocks)
{
    TempDir dir;
    const fs::path p = SparseFile(dir, "big.xml", "<i><d p=\"1,1,25,0\">", off_t(64) << 20);
    // stop is already set, so the 64 MiB file must end as Stopped rather than being read to its
    // end.
    std::atomic<bool> stop{true};
    EXPECT_EQ(LoadCommentFile(p, &stop).status, LoadStatus::Stopped);
}

}  // namespace
}  // namespace qintaro::comments
