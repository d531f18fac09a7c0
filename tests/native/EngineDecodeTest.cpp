// What the engine decodes: the pictures and tones of every codec FLV carries.

#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <cstring>
#include <set>
#include <fstream>

#include <pthread.h>

#include "EngineHarness.h"
#include "player/engine/VideoConverter.h"

using namespace qintaro::engine;
using namespace qintaro::engine::test;

namespace {

// The top row of testsrc's colour bars, left to right, as B, G, R.
const std::array<int, 3> kBars[8] = {{0, 0, 0},     {0, 0, 255},   {255, 0, 255}, {255, 0, 0},
                                     {0, 255, 255}, {0, 255, 0},   {255, 255, 0}, {255, 255, 255}};

// Opens paused and returns once the first picture is on the sink.
void showFirstPicture(const std::string& path, MemoryVideo& video, Recorder& events)
{
    Engine engine(events, &video, nullptr);
    engine.open(path, false);
    ASSERT_TRUE(events.waitHalt(HaltReason::Paused)) << path;
    EXPECT_TRUE(events.waitKind(Event::FirstFrame));
}

void expectBars(MemoryVideo& video, int tolerance)
{
    for (int i = 0; i < 8; ++i) {
        int x = video.width * (2 * i + 1) / 16, y = video.height * 10 / 240;
        auto px = video.at(x, y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(px[c], kBars[i][c], tolerance) << "bar " << i << " at " << x << "," << y << " channel " << c;
    }
}

// A thread's stack is taken over, as it is, by a thread started after it ended. These fill theirs
// with words that a channel layout read from it would take for a custom one with its own map.
void* leaveGarbageOnStack(void*)
{
    volatile std::uint64_t words[32 * 1024];
    for (auto& w : words)
        w = 0x0000000100000002ull;  // order 2 (custom), 1 channel; the map at address 0x100000002
    return nullptr;
}

void leaveGarbageOnThreadStacks()
{
    pthread_t threads[8];
    for (pthread_t& t : threads)
        ASSERT_EQ(pthread_create(&t, nullptr, leaveGarbageOnStack, nullptr), 0);
    for (pthread_t& t : threads)
        pthread_join(t, nullptr);
}

}  // namespace

TEST(EngineDecode, ShowsTheColourBarsOfEveryVideoCodecItWrites)
{
    struct Case {
        const char* file;
        int tolerance;
    };
    const Case cases[] = {
        {"flv1_only.flv", 40}, {"flv1_mp3.flv", 40},      {"h264_aac.flv", 40},
        {"flashsv_only.flv", 4}, {"flashsv2_only.flv", 4},
        {"hevc_only.flv", 40},   {"hevc10_only.flv", 40},   {"av1_only.flv", 40},
        {"av1_10_only.flv", 40}, {"vp9_only.flv", 40},      {"vp9_10_only.flv", 40},
        {"hevc12_only.flv", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MemoryVideo video;
        Recorder events;
        showFirstPicture(fixture(c.file), video, events);
        ASSERT_EQ(video.width, 320);
        ASSERT_EQ(video.height, 240);
        EXPECT_LT(video.lastPts(), 0.1);  // the first frame (encoders start a frame or two late)
        expectBars(video, c.tolerance);
    }
}

TEST(EngineDecode, MatchesTheSourcePictureOverall)
{
    std::ifstream in(fixture("testsrc_320x240.bgra"), std::ios::binary);
    std::vector<std::uint8_t> reference((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(reference.size(), 320u * 240 * 4);
    for (const char* file : {"flv1_only.flv", "h264_aac.flv", "flashsv_only.flv", "hevc10_only.flv", "av1_10_only.flv",
                             "vp9_10_only.flv"}) {
        MemoryVideo video;
        Recorder events;
        showFirstPicture(fixture(file), video, events);
        ASSERT_EQ(video.pixels.size(), reference.size());
        double sum = 0;
        for (std::size_t i = 0; i < reference.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(video.pixels[i + c]) - int(reference[i + c]));
        double mean = sum / (320.0 * 240 * 3);
        EXPECT_LT(mean, 12.0) << file;  // lossy codecs stay close; a wrong plane order would not
    }
}

TEST(EngineDecode, ScalesToTheSinkBoxKeepingTheShape)
{
    MemoryVideo video(FrameSize{640, 640});
    Recorder events;
    showFirstPicture(fixture("flv1_only.flv"), video, events);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 480);
    expectBars(video, 40);

    // Coded 320x240 with 4:3 samples: shown 16:9.
    MemoryVideo wide;
    Recorder events2;
    showFirstPicture(fixture("h264_sar.flv"), wide, events2);
    EXPECT_EQ(wide.width, 427);
    EXPECT_EQ(wide.height, 240);
}

TEST(EngineDecode, TheCurrentPictureIsThePictureShownAtTheFilesOwnSizeWhateverTheBox)
{
    struct Case {
        const char* file;
        int width, height;  // coded 320x240; h264_sar.flv has 4:3 samples, shown 16:9
    };
    for (const Case& c : {Case{"h264_aac.flv", 320, 240}, Case{"h264_sar.flv", 427, 240}}) {
        SCOPED_TRACE(c.file);
        MemoryVideo video(FrameSize{100, 100});  // a small window
        Recorder events;
        Engine engine(events, &video, nullptr);
        EXPECT_TRUE(engine.currentPicture().pixels.empty());  // nothing shown yet
        engine.open(fixture(c.file), false);
        ASSERT_TRUE(events.waitHalt(HaltReason::Paused));
        ASSERT_LE(video.width, 100);

        Engine::Picture picture = engine.currentPicture();
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        ASSERT_EQ(picture.stride, c.width * 4);
        ASSERT_EQ(picture.pixels.size(), std::size_t(c.width) * c.height * 4);
        EXPECT_EQ(picture.pts, video.lastPts());
        for (int i = 0; i < 8; ++i) {
            const std::uint8_t* px = picture.pixels.data() + std::size_t(10) * picture.stride + (c.width * (2 * i + 1) / 16) * 4;
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(px[ch], kBars[i][ch], 40) << "bar " << i << " channel " << ch;
            EXPECT_EQ(px[3], 255);
        }

        // After a seek while paused: the picture the seek showed.
        const std::size_t from = events.count();
        engine.seek(1.0);
        ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 10.0, from));
        picture = engine.currentPicture();
        EXPECT_NEAR(picture.pts, 1.0, 0.041);
        EXPECT_EQ(picture.pts, video.lastPts());
        EXPECT_EQ(picture.width, c.width);
    }
}

TEST(EngineDecode, ConvertsIntoMemoryTheSinkLends)
{
    struct Case {
        const char* file;
        FrameSize box;
        int extra;    // bytes past the picture's row in each lent row
        bool usable;  // rows shorter than the picture's cannot be used
    };
    const Case cases[] = {
        {"h264_aac.flv", {}, 0, true},
        {"flv1_only.flv", {640, 640}, 100, true},
        {"flashsv_only.flv", {}, -4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MemoryVideo video(c.box);
        video.lendExtra = c.extra;
        Recorder events;
        showFirstPicture(fixture(c.file), video, events);
        EXPECT_EQ(video.inLentMemory > 0, c.usable);
        EXPECT_EQ(video.width, c.box.width ? c.box.width : 320);
        expectBars(video, 40);
    }
}

TEST(EngineDecode, DecodesTheCodecsOnlySampleFilesHave)
{
    struct Case {
        const char* file;
        int width, height;
    };
    const Case cases[] = {
        {"red5_on2vp6_mp3_480x206.flv", 480, 206},
        {"mejs_vp6_mp3_352x288.flv", 352, 288},
        {"red5_h264_speex_160x120.flv", 160, 120},
        {"fcs_live_spark_nelly8k.flv", 128, 96},
        {"ruffle_flashsv_189x125.flv", 189, 125},
        {"zelda_spark_adpcm.flv", 160, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = sample(c.file);
        MemoryVideo video;
        Recorder events;
        showFirstPicture(path, video, events);
        EXPECT_EQ(video.width, c.width);
        EXPECT_EQ(video.height, c.height);
        // A real picture, not a blank: its pixels differ.
        std::set<std::uint32_t> colours;
        for (std::size_t i = 0; i < video.pixels.size(); i += 4 * 7)
            colours.insert(std::uint32_t(video.pixels[i]) << 16 | video.pixels[i + 1] << 8 | video.pixels[i + 2]);
        EXPECT_GT(colours.size(), 8u);
    }
}

TEST(EngineDecode, PlaysTheToneOfEveryAudioCodec)
{
    struct Case {
        const char* file;
        double tolerance;  // Hz
    };
    const Case cases[] = {
        {"tone_mp3_44100.flv", 10},         {"tone_mp3_22050.flv", 10},
        {"tone_aac_44100.flv", 10},         {"tone_adpcm_22050.flv", 10},
        {"tone_adpcm_11025.flv", 10},       {"tone_nellymoser_8000.flv", 30},
        {"tone_nellymoser_16000.flv", 30},  {"tone_nellymoser_11025.flv", 30},
        {"tone_nellymoser_22050.flv", 30},  {"tone_nellymoser_44100.flv", 30},
        {"tone_pcm_s16le_44100.flv", 5},    {"tone_pcm_platform_44100.flv", 5},
        {"tone_pcm_u8_11025.flv", 5},       {"tone_alaw_8000.flv", 5},
        {"tone_mulaw_8000.flv", 5},         {"tone_speex_16000.flv", 60},
        {"tone_opus_48000.flv", 10},        {"tone_flac_44100.flv", 5},
        {"tone_ac3_48000.flv", 10},         {"tone_eac3_48000.flv", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        AudioFormat format{48000, 2, SampleFormat::Float32};
        MemoryAudio audio(false, format);
        Recorder events;
        {
            Engine engine(events, nullptr, &audio);
            engine.open(fixture(c.file), true);
            ASSERT_TRUE(events.waitHalt(HaltReason::Ended));
            audio.stop();
        }
        std::vector<float> s = audio.sound();
        // About a second of it, in the device's rate.
        EXPECT_NEAR(double(s.size()) / format.sampleRate, 1.0, 0.15);
        EXPECT_NEAR(toneFrequency(s, format.sampleRate), 1000.0, c.tolerance);
        float peak = 0;
        for (float v : s)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.08f);  // the sine source peaks at 1/8
        EXPECT_LT(peak, 0.2f);
    }
}

TEST(EngineDecode, DecodesSoundOnAThreadStackLeftFullOfGarbage)
{
    // The engine's threads start on stacks that earlier threads left garbage on: the sound
    // decoder must read nothing of it as its own (a channel layout it has not written to).
    for (const char* file : {"tone_mp3_44100.flv", "tone_aac_44100.flv"}) {
        SCOPED_TRACE(file);
        leaveGarbageOnThreadStacks();
        MemoryAudio audio(false);
        Recorder events;
        {
            Engine engine(events, nullptr, &audio);
            engine.open(fixture(file), true);
            ASSERT_TRUE(events.waitHalt(HaltReason::Ended));
            audio.stop();
        }
        EXPECT_NEAR(toneFrequency(audio.sound(), 44100), 1000.0, 10);
    }
}

TEST(EngineDecode, ConvertsEachRangeAndColourMatrixToItsColours)
{
    // Flat pictures as the decoders hand them over: the range and the matrix are in the frame's
    // fields, not in the pixel format (HEVC, VP9 and AV1 at 10 bits, and full range at 8 bits).
    struct Case {
        const char* what;
        AVPixelFormat format;
        AVColorRange range;
        AVColorSpace space;
        int y, u, v;
        std::array<int, 3> bgr;
    };
    const Case cases[] = {
        {"10-bit white", AV_PIX_FMT_YUV420P10, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED, 940, 512, 512, {255, 255, 255}},
        {"10-bit black", AV_PIX_FMT_YUV420P10, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED, 64, 512, 512, {0, 0, 0}},
        {"10-bit grey", AV_PIX_FMT_YUV420P10, AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED, 502, 512, 512, {128, 128, 128}},
        {"10-bit full-range grey", AV_PIX_FMT_YUV420P10, AVCOL_RANGE_JPEG, AVCOL_SPC_UNSPECIFIED, 940, 512, 512, {234, 234, 234}},
        {"8-bit full-range grey", AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AVCOL_SPC_UNSPECIFIED, 64, 128, 128, {64, 64, 64}},
        {"8-bit full-range by format", AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_UNSPECIFIED, 64, 128, 128, {64, 64, 64}},
        {"BT.601 green", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M, 145, 54, 34, {0, 255, 0}},
        {"BT.709 green, 10-bit", AV_PIX_FMT_YUV420P10, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, 690, 167, 105, {0, 255, 0}},
        {"BT.2020 green, 10-bit", AV_PIX_FMT_YUV420P10, AVCOL_RANGE_MPEG, AVCOL_SPC_BT2020_NCL, 658, 189, 100, {0, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramePtr frame = makeFrame();
        frame->format = c.format;
        frame->width = 32;
        frame->height = 16;
        frame->color_range = c.range;
        frame->colorspace = c.space;
        ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
        const bool deep = c.format == AV_PIX_FMT_YUV420P10;
        const int values[3] = {c.y, c.u, c.v};
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane ? 16 : 32, h = plane ? 8 : 16;
            for (int y = 0; y < h; ++y) {
                std::uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
                for (int x = 0; x < w; ++x) {
                    if (deep)
                        reinterpret_cast<std::uint16_t*>(row)[x] = std::uint16_t(values[plane]);
                    else
                        row[x] = std::uint8_t(values[plane]);
                }
            }
        }
        VideoConverter converter;
        VideoFrame out = converter.convert(*frame, {32, 16}, 0);
        ASSERT_TRUE(out.pixels);
        const std::uint8_t* px = out.pixels + 8 * out.stride + 16 * 4;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(px[ch], c.bgr[ch], 6) << "channel " << ch;
    }
}

TEST(EngineDecode, LaysTransparentPicturesOverTheBackground)
{
    // A yuva420p picture: white, opaque on the left half, transparent on the right.
    FramePtr frame = makeFrame();
    frame->format = AV_PIX_FMT_YUVA420P;
    frame->width = 64;
    frame->height = 16;
    ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    for (int y = 0; y < 16; ++y) {
        std::memset(frame->data[0] + y * frame->linesize[0], 235, 64);
        for (int x = 0; x < 64; ++x)
            frame->data[3][y * frame->linesize[3] + x] = x < 32 ? 255 : 0;
    }
    for (int y = 0; y < 8; ++y) {
        std::memset(frame->data[1] + y * frame->linesize[1], 128, 32);
        std::memset(frame->data[2] + y * frame->linesize[2], 128, 32);
    }
    VideoConverter converter;
    VideoFrame out = converter.convert(*frame, {64, 16}, 0x0000FF);  // blue background
    ASSERT_TRUE(out.pixels);
    const std::uint8_t* left = out.pixels + 8 * out.stride + 8 * 4;
    const std::uint8_t* right = out.pixels + 8 * out.stride + 56 * 4;
    EXPECT_GT(left[0], 240);
    EXPECT_GT(left[1], 240);
    EXPECT_GT(left[2], 240);
    EXPECT_EQ(left[3], 255);
    EXPECT_GT(right[0], 240);  // blue
    EXPECT_LT(right[1], 15);
    EXPECT_LT(right[2], 15);
    EXPECT_EQ(right[3], 255);
}

TEST(EngineDecode, PlaysEachTrackOfAFileWithSeveralAndSwitchesInPlace)
{
    // tracks.flv: pictures of the colour bars (H.264) and of plain blue (HEVC); a 1000 Hz tone
    // (AAC) and a 500 Hz one (Opus); two seconds.
    {
        MemoryVideo video;
        Recorder events;
        Engine engine(events, &video, nullptr);
        engine.open(fixture("tracks.flv"), false);
        ASSERT_TRUE(events.waitHalt(HaltReason::Paused));
        const MediaInfo info = engine.info();
        ASSERT_EQ(info.tracks.size(), 4u);
        const char* codecs[] = {"h264", "hevc", "aac", "opus"};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(info.tracks[i].video, i < 2);
            EXPECT_EQ(info.tracks[i].codec, codecs[i]);
        }
        EXPECT_EQ(info.videoStream, info.tracks[0].stream);
        EXPECT_EQ(info.audioStream, info.tracks[2].stream);
        expectBars(video, 40);

        // Paused at 1 s: the other picture track shows its picture at the same time.
        std::size_t mark = events.count();
        engine.seek(1.0);
        ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 10, mark));
        mark = events.count();
        engine.selectTrack(info.tracks[1].stream);
        ASSERT_TRUE(events.waitHalt(HaltReason::SeekWhilePaused, 10, mark));
        EXPECT_EQ(engine.info().videoStream, info.tracks[1].stream);
        EXPECT_NEAR(video.lastPts(), 1.0, 0.041);
        EXPECT_NEAR(engine.position(), 1.0, 0.041);
        auto px = video.at(160, 120);
        EXPECT_NEAR(px[0], 255, 40);  // blue, as B, G, R
        EXPECT_NEAR(px[1], 0, 40);
        EXPECT_NEAR(px[2], 0, 40);
        EXPECT_EQ(engine.state(), PlayState::Paused);
    }
    {
        // Playing: the other sound track takes over from where the first one was.
        const AudioFormat format{48000, 1, SampleFormat::Float32};
        MemoryAudio audio(true, format);
        Recorder events;
        {
            Engine engine(events, nullptr, &audio);
            engine.open(fixture("tracks.flv"), true);
            ASSERT_TRUE(events.waitKind(Event::Playing));
            for (int i = 0; i < 400 && engine.position() < 0.9; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            engine.selectTrack(engine.info().tracks[3].stream);
            ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 20));
            EXPECT_EQ(engine.info().audioStream, engine.info().tracks[3].stream);
            audio.stop();
        }
        expectNoFailure(events);
        std::vector<float> s = audio.sound();
        EXPECT_NEAR(double(s.size()) / format.sampleRate, 2.0, 0.2);  // nothing played twice or left out
        std::vector<float> first(s.begin(), s.begin() + format.sampleRate / 2);
        std::vector<float> last(s.end() - format.sampleRate / 2, s.end());
        EXPECT_NEAR(toneFrequency(first, format.sampleRate), 1000.0, 10.0);
        EXPECT_NEAR(toneFrequency(last, format.sampleRate), 500.0, 10.0);
    }
}

TEST(EngineDecode, ATrackChosenWhileOpeningOrAtTheEndPlaysInTheStateItWasChosenIn)
{
    // The track menu is filled when the file has opened, which the owner hears while playback has
    // not started yet (the sound device may still be opening); a track chosen then plays from the
    // start. One chosen at the end stays at the end; playing again plays it from the start.
    struct SlowAudio final : MemoryAudio {
        using MemoryAudio::MemoryAudio;
        AudioFormat format() const override
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return MemoryAudio::format();
        }
    };
    const AudioFormat format{48000, 1, SampleFormat::Float32};
    {
        SlowAudio audio(true, format);
        MemoryVideo video;
        Recorder events;
        {
            Engine engine(events, &video, &audio);
            engine.open(fixture("tracks.flv"), true);
            ASSERT_TRUE(events.waitKind(Event::Opened));
            ASSERT_EQ(engine.state(), PlayState::Opening);
            engine.selectTrack(engine.info().tracks[3].stream);
            ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 20));
            EXPECT_EQ(engine.info().audioStream, engine.info().tracks[3].stream);
            audio.stop();
        }
        expectNoFailure(events);
        std::vector<float> s = audio.sound();
        EXPECT_NEAR(double(s.size()) / format.sampleRate, 2.0, 0.2);
        EXPECT_NEAR(toneFrequency(s, format.sampleRate), 500.0, 10.0);
    }
    {
        MemoryVideo video;
        Recorder events;
        Engine engine(events, &video, nullptr);
        engine.open(fixture("tracks.flv"), true);
        ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 20));
        std::size_t mark = events.count();
        const int before = video.shown();
        const double end = engine.position();
        engine.selectTrack(engine.info().tracks[1].stream);
        // The other track's last picture, still at the end.
        for (int i = 0; i < 500 && video.shown() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GT(video.shown(), before);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(engine.state(), PlayState::Ended);
        EXPECT_NEAR(engine.position(), end, 0.05);  // the new track's last picture
        EXPECT_NEAR(video.at(160, 120)[0], 255, 40);  // blue
        mark = events.count();
        engine.play();
        ASSERT_TRUE(events.waitKind(Event::Playing, 10, mark));
        EXPECT_LT(engine.position(), 1.0);
        ASSERT_TRUE(events.waitHalt(HaltReason::Ended, 20, mark));
        EXPECT_EQ(engine.info().videoStream, engine.info().tracks[1].stream);
        expectNoFailure(events);
    }
}
