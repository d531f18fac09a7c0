#pragma once

#include <stdexcept>

namespace qintaro::toolkit {

// A refused forms operation: a size change of a minimized or maximized form, a negative size,
// a missing resource or control. The caller decides whether to go on (resume-next code does).
class ToolkitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace qintaro::toolkit
