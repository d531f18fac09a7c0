// Saving as MP4 loses nothing: a cancel, a full disk, a folder that cannot be written, a source
// that changes under the save leave no file behind and say why; a recording still being written
// is saved up to where it had been written; only the name the user chose replaces a file, and
// never the video itself.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "EngineHarness.h"
#include "Mp4Check.h"
#include "player/convert/Mp4Writer.h"
#include "player/convert/SaveJob.h"

using namespace qintaro::convert;
using namespace qintaro::convert::test;
using qintaro::engine::test::fixture;

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path;
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "qintaro-safety-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~Folder()
    {
        std::error_code error;
        fs::remove_all(path, error);
    }
    std::string operator/(const char* name) const { return (path / name).string(); }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(path, error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(SaveMp4Safety, ACancelInEitherPassLeavesNothing)
{
    // long_spark.flv: forty seconds of Spark, re-encoded, so the writing pass takes a while.
    struct Case {
        const char* when;
        double at;  // the progress at which the user cancels
    };
    for (const Case c : {Case{"reading", 0.05}, Case{"writing", 0.5}, Case{"writing, almost done", 0.95}}) {
        SCOPED_TRACE(c.when);
        Folder out;
        std::atomic<bool> cancel{false};
        double seen = 0.0;
        SaveControl control;
        control.cancel = &cancel;
        control.progress = [&](double f) {
            seen = std::max(seen, f);
            if (f >= c.at)
                cancel = true;
        };
        const SaveResult result = saveMp4(fixture("long_spark.flv"), out / "saved.mp4", {}, control);
        EXPECT_EQ(result.error, SaveError::Cancelled) << result.line();
        EXPECT_EQ(result.line(), "Saving cancelled: nothing was written");
        EXPECT_GE(seen, c.at);
        EXPECT_TRUE(out.files().empty()) << "left behind: " << out.files()[0];
    }
}

TEST(SaveMp4Safety, AFullDiskOrAFolderThatCannotBeWrittenLeavesNothingAndSaysWhy)
{
    // A filesystem of one megabyte, mounted where only this thread sees it (a mount namespace of
    // its own; the save runs on this thread). Needs root: without it the case cannot be shown,
    // which is a failure.
    Folder mountPoint;
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << "cannot make a mount namespace (root is needed): " << std::strerror(errno);
    ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(mount("qintaro-small", mountPoint.path.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);

    SaveResult full = saveMp4(fixture("long_spark.flv"), mountPoint / "saved.mp4", {}, SaveControl{});
    EXPECT_EQ(full.error, SaveError::DiskFull) << full.line();
    EXPECT_EQ(full.line(), "Not saved: the disk is full");
    EXPECT_TRUE(mountPoint.files().empty()) << "left on the full disk: " << mountPoint.files()[0];

    ASSERT_EQ(mount("qintaro-small", mountPoint.path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0)
        << std::strerror(errno);
    const SaveResult readOnly = saveMp4(fixture("h264_aac.flv"), mountPoint / "saved.mp4", {}, SaveControl{});
    EXPECT_EQ(readOnly.error, SaveError::CannotWrite) << readOnly.line();
    EXPECT_EQ(readOnly.line(), "Not saved: the folder cannot be written to");
    EXPECT_EQ(umount(mountPoint.path.c_str()), 0);

    Folder out;
    const SaveResult missing = saveMp4(fixture("h264_aac.flv"), out / "no such folder/saved.mp4", {}, SaveControl{});
    EXPECT_EQ(missing.error, SaveError::CannotWrite) << missing.line();
    EXPECT_TRUE(out.files().empty());
}

TEST(SaveMp4Safety, ASourceThatChangesBetweenThePassesIsNotSaved)
{
    // Read once, then cut to half its length before it is written: the writing pass cannot find
    // what the reading pass found.
    Folder out;
    const std::string source = out / "source.flv";
    const std::string bytes = contents(fixture("seek_noindex.flv"));
    write(source, bytes);
    SavePlan plan;
    ASSERT_TRUE(readPlan(source, {}, SaveControl{}, plan).ok());
    fs::resize_file(source, bytes.size() / 2);
    const SaveResult result = writePlan(plan, out / "saved.mp4", SaveControl{});
    EXPECT_EQ(result.error, SaveError::SourceChanged) << result.line();
    EXPECT_EQ(result.line(), "Not saved: the video could not be read to its end");
    EXPECT_EQ(out.files(), std::vector<std::string>{"source.flv"});
}

TEST(SaveMp4Safety, ARecordingStillBeingWrittenIsSavedUpToWhereItHadBeenWritten)
{
    // A recorder has written 55 % of the file when the save begins, and writes the rest while it
    // runs: the save holds what was there at its start, the same as a save of that much alone.
    Folder out;
    const std::string bytes = contents(fixture("seek_noindex.flv"));
    const std::string written = bytes.substr(0, bytes.size() * 55 / 100);
    write(out / "then.flv", written);
    ASSERT_TRUE(saveMp4(out / "then.flv", out / "then.mp4", {}, SaveControl{}).ok());

    const std::string live = out / "live.flv";
    write(live, written);
    SavePlan plan;
    ASSERT_TRUE(readPlan(live, {}, SaveControl{}, plan).ok());
    std::ofstream(live, std::ios::binary | std::ios::app) << bytes.substr(written.size());
    const SaveResult result = writePlan(plan, out / "live.mp4", SaveControl{});
    ASSERT_TRUE(result.ok()) << result.line();
    const Mp4Read saved = readMp4(out / "live.mp4"), then = readMp4(out / "then.mp4");
    ASSERT_TRUE(saved.opened);
    EXPECT_GT(saved.duration, 4.0);
    EXPECT_LT(saved.duration, 7.0);
    EXPECT_NEAR(saved.duration, then.duration, 0.001);
    EXPECT_EQ(contents(out / "live.mp4"), contents(out / "then.mp4"));
}

TEST(SaveMp4Safety, OnlyTheChosenNameReplacesAFile)
{
    // The chosen name exists (the Save dialog asked); so does the name its second part would
    // have: that one is left as it is, and the part takes the next free name.
    Folder out;
    write(out / "out.mp4", "an older file the user agreed to replace");
    write(out / "out (part 2).mp4", "someone else's file");
    const SaveResult result = saveMp4(fixture("live_break_back.flv"), out / "out.mp4", {}, SaveControl{});
    ASSERT_TRUE(result.ok()) << result.line();
    ASSERT_EQ(result.written.size(), 2u);
    EXPECT_EQ(result.written[0], out / "out.mp4");
    EXPECT_EQ(result.written[1], out / "out (part 2) (2).mp4");
    EXPECT_EQ(result.line(), "Saved 2 parts: out.mp4, out (part 2) (2).mp4");
    EXPECT_EQ(contents(out / "out.mp4").substr(4, 4), "ftyp");
    EXPECT_EQ(contents(out / "out (part 2).mp4"), "someone else's file");
    EXPECT_EQ(out.files(), (std::vector<std::string>{"out (part 2) (2).mp4", "out (part 2).mp4", "out.mp4"}));
}

TEST(SaveMp4Safety, TheVideoItselfIsNeverTheDestination)
{
    Folder out;
    const std::string video = out / "video.mp4";
    write(video, contents(fixture("h264_aac.mp4")));
    const std::string before = contents(video);
    const SaveResult result = saveMp4(video, video, {}, SaveControl{});
    EXPECT_EQ(result.error, SaveError::SameAsSource) << result.line();
    EXPECT_EQ(contents(video), before);
    EXPECT_EQ(out.files(), std::vector<std::string>{"video.mp4"});
}

TEST(SaveMp4Safety, WhatCannotBeSavedSaysWhy)
{
    Folder out;
    struct Case {
        std::string source;
        std::optional<ClipMarks> clip;
        SaveError error;
        const char* line;
    };
    const Case cases[] = {
        {fixture("no_such_clip.flv"), {}, SaveError::SourceUnreadable, "Not saved: file not found: no_such_clip.flv"},
        {fixture("not_video.flv"), {}, SaveError::SourceUnreadable, "Not saved: not a video file"},
        {fixture("jpeg_video.flv"), {}, SaveError::SourceUnreadable, "Not saved: unsupported video codec: JPEG"},
        {fixture("h264_aac.flv"), ClipMarks{5.0, 6.0}, SaveError::NothingToSave, "Not saved: the clip holds nothing to save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const SaveResult result = saveMp4(c.source, out / "saved.mp4", c.clip, SaveControl{});
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.line(), c.line);
        EXPECT_TRUE(out.files().empty());
    }
}

TEST(SaveMp4Safety, AJobOnItsOwnThreadReportsItsProgressAndLeavesNothingWhenDestroyedMidway)
{
    // To its end: the progress rises to 1, and the result says what was written.
    Folder out;
    {
        SaveJob job(SaveJob::Request{fixture("flv1_mp3.flv"), out / "done.mp4", {}, {}});
        double last = 0.0;
        bool rose = true;
        while (!job.done()) {
            const double p = job.progress();
            rose = rose && p >= last;
            last = p;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(rose);
        EXPECT_EQ(job.progress(), 1.0);
        EXPECT_EQ(job.result().line(), "Saved done.mp4");
    }
    // Destroyed while it writes (the player closed): it stops, and nothing of it is left.
    {
        SaveJob job(SaveJob::Request{fixture("long_spark.flv"), out / "gone.mp4", {}, {}});
        while (job.progress() < 0.3 && !job.done())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(job.done()) << "the save ended before it could be stopped";
    }
    EXPECT_EQ(out.files(), std::vector<std::string>{"done.mp4"});
}
