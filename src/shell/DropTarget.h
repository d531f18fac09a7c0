#pragma once

#include <string>

namespace qintaro::shell {

// What code outside the main window may ask of it: open and play the video at a full path.
// The main window implements it; dropped files and the Open command reach it through this.
class DropTarget {
public:
    virtual void GotADrop(std::wstring path) = 0;

protected:
    ~DropTarget() = default;
};

}  // namespace qintaro::shell
