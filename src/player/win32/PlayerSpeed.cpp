// The player component's speed and picture steps: the Speed submenu, the keys `]`, `[` and
// Backspace, `.` and `,`. UI thread.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "player/win32/PlayerControl.h"

namespace qintaro::player {

namespace {
// Apart from the tracks' (100 on), the comments' (0x7000 on) and saving's (0x7100 on).
constexpr UINT kMenuSpeedFirst = 0x7200;  // + the speed's place in kSpeeds
}  // namespace

void PlayerControl::SetSpeed(double speed)
{
    speed_ = std::clamp(speed, kSpeeds[0], kSpeeds[std::size(kSpeeds) - 1]);
    if (engine_)
        engine_->setSpeed(speed_);
    Redraw(true);
}

void PlayerControl::StepSpeed(int steps)
{
    // The nearest speed of the list, then that many on.
    std::size_t at = 0;
    for (std::size_t i = 0; i < std::size(kSpeeds); ++i)
        if (std::fabs(kSpeeds[i] - speed_) < std::fabs(kSpeeds[at] - speed_))
            at = i;
    const auto to = std::clamp<std::ptrdiff_t>(std::ptrdiff_t(at) + steps, 0, std::ptrdiff_t(std::size(kSpeeds)) - 1);
    SetSpeed(kSpeeds[std::size_t(to)]);
}

void PlayerControl::StepPicture(bool forward)
{
    if (engine_ && failure_.empty())
        engine_->step(forward);
}

HMENU PlayerControl::MakeSpeedMenu(bool active) const
{
    HMENU menu = CreatePopupMenu();
    for (std::size_t i = 0; i < std::size(kSpeeds); ++i) {
        const bool current = std::fabs(kSpeeds[i] - speed_) < 1e-6;
        AppendMenuW(menu, MF_STRING | (current ? MF_CHECKED : 0) | (active ? 0 : MF_GRAYED),
                    kMenuSpeedFirst + UINT(i), SpeedText(kSpeeds[i]).c_str());
    }
    return menu;
}

bool PlayerControl::OnSpeedCommand(UINT chosen)
{
    if (chosen < kMenuSpeedFirst || chosen >= kMenuSpeedFirst + std::size(kSpeeds))
        return false;
    SetSpeed(kSpeeds[chosen - kMenuSpeedFirst]);
    return true;
}

bool PlayerControl::OnSpeedKey(WPARAM key)
{
    switch (key) {
    case VK_OEM_6: StepSpeed(1); return true;    // ]
    case VK_OEM_4: StepSpeed(-1); return true;   // [
    case VK_BACK: SetSpeed(1.0); return true;
    case VK_OEM_PERIOD: StepPicture(true); return true;
    case VK_OEM_COMMA: StepPicture(false); return true;
    default: return false;
    }
}

}  // namespace qintaro::player
