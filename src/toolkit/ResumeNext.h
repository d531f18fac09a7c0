#pragma once

// Resume-next code: each statement runs on its own, and one that fails is skipped without a
// message so that the next one runs. Used where the window's own rules ask for it (the load
// handler, the resize handling), never as a general error policy.

namespace qintaro::toolkit {

template <typename Statement>
void ResumeNext(Statement&& statement) noexcept
{
    try {
        statement();
    } catch (...) {
    }
}

}  // namespace qintaro::toolkit
