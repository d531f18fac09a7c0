#pragma once

// One move-only owner for every kind of Windows handle; the closer is a template argument.

#include <windows.h>

#include <utility>

namespace qintaro::toolkit {

template <typename Handle, auto Closer, Handle Empty = Handle{}>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, Empty)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.handle_, Empty));
        return *this;
    }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != Empty; }
    Handle release() { return std::exchange(handle_, Empty); }
    void reset(Handle handle = Empty)
    {
        Handle old = std::exchange(handle_, handle);
        if (old != Empty)
            Closer(old);
    }

private:
    Handle handle_ = Empty;
};

// Files, events and the other kernel objects that CloseHandle closes.
using KernelHandle = UniqueHandle<HANDLE, &CloseHandle>;

// Takes what CreateFileW returned: its failure value INVALID_HANDLE_VALUE becomes the empty handle.
inline KernelHandle OwnFile(HANDLE file)
{
    return KernelHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

}  // namespace qintaro::toolkit
