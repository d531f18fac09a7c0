// Fuzz target: the movie check, with any head and any claimed file length.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "player/MovieSettings.h"

using namespace qintaro::player;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view head(reinterpret_cast<const char*>(data), size);
    (void)IsPlayerMovie(head, size);
    // The same head against a claimed length taken from its last bytes: shorter or far longer.
    if (size >= 8) {
        std::uint64_t claimed;
        std::memcpy(&claimed, data + size - 8, sizeof claimed);
        (void)IsPlayerMovie(head.substr(0, size - 8), claimed);
    }
    return 0;
}
