#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "player/win32/EngineLink.h"
#include "player/win32/PositionStore.h"

namespace qintaro::player {

// What the player keeps for watching long recordings (PlayerWatch.cpp). UI thread.
struct WatchState {
    FileIdentity file;                   // the file playing, once it has opened
    bool resumeAllowed = true;           // this open may go where the file was left (set before it)
    std::unique_ptr<EngineSet> nextPart;  // the next part of the recording, opened ahead of the end
    std::wstring nextPartPath;
    bool partLooked = false;             // the folder has been looked at for the next part
    bool looking = false;                // ... and the look is under way
    bool playOnWhenFound = false;        // the file has ended while the folder was being looked at
    bool listing = false;                // a look at the folder for PgDn / PgUp is under way
    int stepsAsked = 0;                  // files on (back when negative) asked for meanwhile
    bool enterFullScreen = false;        // the player before showed its file full screen

    // Pictures being saved on threads of their own; the player waits for them as it goes.
    struct Saves {
        std::mutex mutex;
        std::condition_variable done;
        int running = 0;
    };
    std::shared_ptr<Saves> saves = std::make_shared<Saves>();
};

}  // namespace qintaro::player
