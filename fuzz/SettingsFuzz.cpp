// Fuzz target: what the player reads from its movie address and FlashVars, and the time lines.
// The input is split at its first NUL into an address and FlashVars.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "player/MovieSettings.h"
#include "player/engine/SyncPolicy.h"

using namespace qintaro::player;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = all.find('\0');
    const std::string_view address = all.substr(0, cut);
    const std::string_view flashVars = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);

    const MovieSettings settings = ReadMovieSettings(address, flashVars);
    // The movie path is the address's part before the first "?", never more.
    if (settings.moviePath.size() > address.size())
        __builtin_trap();
    // Decoding never makes a text longer; the address's file runs to its end at most.
    if (UrlDecode(all).size() > all.size())
        __builtin_trap();
    if (settings.decodedFile.size() > settings.file.size() || settings.file.size() > all.size())
        __builtin_trap();
    for (const auto& [name, value] : ParseParameters(flashVars))
        if (name.size() + value.size() > flashVars.size())
            __builtin_trap();
    (void)FileNameOf(address);

    if (size >= sizeof(double)) {
        double seconds;
        std::memcpy(&seconds, data, sizeof seconds);
        (void)qintaro::engine::formatTime(seconds);
    }
    return 0;
}
