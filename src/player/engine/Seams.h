#pragma once

// Named points on the engine's threads where a test can step in: hold a command back after it
// has let go of the engine's lock (to give the other threads their turn first), or throw from
// inside a thread as a failed allocation would. No hook is set in the program; reaching a point
// then costs one atomic load. And a count a test can wait on: the reader threads still running.

namespace qintaro::engine::seam {

enum class Point {
    CommandDone,     // a command (play, pause, seek) has released the engine's lock, before it returns
    VideoDecoded,    // video decoder thread: a picture came out of the decoder
    SoundDecoded,    // sound decoder thread: samples came out of the decoder
    PictureDue,      // presenter thread: a picture is about to be converted and presented
    VideoDecoderStarts,  // video decoder thread: it has started, before it looks at anything
    SoundDecoderStarts,  // sound decoder thread: the same
    PacketAllocated,     // reader thread: a packet is to be allocated; a hook that throws makes
                         // the allocation fail, as when memory runs out
};

using Hook = void (*)(Point);

void setHook(Hook hook);  // null: none
void reach(Point point);

// Reader threads of this process that have not ended yet, those an engine left to finish on
// their own when it was destroyed included. A reader has let go of everything it held when it
// is no longer counted.
int readersRunning();
void readerStarted();
void readerEnded();

}  // namespace qintaro::engine::seam
