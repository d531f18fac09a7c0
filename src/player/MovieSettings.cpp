/*
 * Reads what a player movie is given (its address query and FlashVars) and recognises the player
 * movie by its SWF header. ReadMovieSettings splits the address at "?", applies query pieces in
 * order until it reaches `file`, and keeps the rest of the query raw as the file. It then applies
 * FlashVars, which override the address. UrlDecode serves ParseParameters and the decoded file
 * name. IsPlayerMovie checks the fixed header bytes, then uses BitReader to read the stage
 * rectangle, which locates the frame rate.
 */
#include "player/MovieSettings.h"

#include <algorithm>
#include <cmath>

namespace qintaro::player {
namespace {

// -1 marks a non-hexadecimal character; callers test for it before using the value.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// SWF reads its header fields as a little-endian bit stream for integers and a big-endian
// (most significant bit first) one for the stage rectangle.
class BitReader {
public:
    explicit BitReader(std::string_view bytes) : bytes_(bytes) {}

    // Bits accumulate most significant first: with byte 0xA8, Read(5) gives 10101, which is 21. On
    // running out of bytes it returns false with a partial value.
    bool Read(int count, std::uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < count; ++i) {
            const std::size_t byte = position_ / 8;
            if (byte >= bytes_.size())
                return false;
            const int bit = (static_cast<unsigned char>(bytes_[byte]) >> (7 - position_ % 8)) & 1;
            value = value << 1 | static_cast<std::uint32_t>(bit);
            ++position_;
        }
        return true;
    }

    bool ReadSigned(int count, std::int32_t& value)
    {
        std::uint32_t raw = 0;
        if (!Read(count, raw))
            return false;
        // Sign extension: with count 4, raw 1110 (14) becomes -2. A 32-bit field already fills the
        // word.
        if (count > 0 && count < 32 && (raw >> (count - 1)) & 1)
            raw |= ~0u << count;
        value = static_cast<std::int32_t>(raw);
        return true;
    }

    // Rounds up to whole bytes. The 5-bit width plus four 15-bit values is 65 bits, which gives 9.
    std::size_t BytePosition() const { return (position_ + 7) / 8; }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

}  // namespace

std::string UrlDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            // "%2F" gives 2*16+15 = 47, which is "/".
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            // Steps over the two digits; the loop's ++i passes the "%".
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> ParseParameters(std::string_view query)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        // With no "&" left, the whole remainder was this piece.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty())
            continue;
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos)
            pairs.emplace_back(UrlDecode(piece), std::string());
        else
            pairs.emplace_back(UrlDecode(piece.substr(0, eq)), UrlDecode(piece.substr(eq + 1)));
    }
    return pairs;
}

MovieSettings ReadMovieSettings(std::string_view address, std::string_view flashVars)
{
    MovieSettings settings;
    const std::size_t question = address.find('?');
    // With no "?", substr(0, npos) keeps the whole address.
    settings.moviePath = std::string(address.substr(0, question));
    auto apply = [&](const std::string& name, const std::string& value) {
        if (name == "file") {
            // Only FlashVars reach this branch, with an already decoded value, so the address's
            // decoded form is dropped.
            settings.file = value;
            settings.decodedFile.clear();
        } else if (name == "autostart") {
            // Only lower-case "true" counts.
            settings.autostart = value == "true";
        } else if (name == "usefullscreen") {
            settings.useFullScreen = value == "true";
        }
    };
    if (question != std::string_view::npos) {
        // The program puts only `file` into the address, and a name may hold "&": the file runs
        // to the end. Whether it is taken as written or decoded is for the opening to find out,
        // by what is there.
        std::string_view query = address.substr(question + 1);
        while (!query.empty()) {
            const std::size_t amp = query.find('&');
            const std::string_view piece = query.substr(0, amp);
            const std::size_t eq = piece.find('=');
            // The name is decoded first, so "%66ile" is taken as file.
            if (eq != std::string_view::npos && UrlDecode(piece.substr(0, eq)) == "file") {
                // eq is counted from the query's start, so this takes everything after "=":
                // "?file=a&b.flv" gives "a&b.flv".
                settings.file = std::string(query.substr(eq + 1));
                std::string decoded = UrlDecode(settings.file);
                if (decoded != settings.file)
                    settings.decodedFile = std::move(decoded);
                break;
            }
            // The piece holds no "&", so this yields at most one pair.
            for (const auto& [name, value] : ParseParameters(piece))
                apply(name, value);
            query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        }
    }
    // Read last, so a name given in both places takes its FlashVars value.
    for (const auto& [name, value] : ParseParameters(flashVars))
        apply(name, value);
    return settings;
}

std::string FileNameOf(std::string_view path)
{
    // "C:\v/clip.flv" gives "clip.flv"; with no separator the whole path is returned.
    const std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool IsPlayerMovie(std::string_view head, std::uint64_t fileSize)
{
    // SWF measures the stage in twips, 20 to a pixel.
    constexpr std::int32_t kTwips = 20;
    // Eight bytes: the three signature bytes, one version byte and the four-byte length.
    if (head.size() < 8 || head.substr(0, 3) != "FWS" || static_cast<unsigned char>(head[3]) != 8)
        return false;
    std::uint64_t declared = 0;
    for (int i = 0; i < 4; ++i)
        declared |= static_cast<std::uint64_t>(static_cast<unsigned char>(head[4 + i])) << (8 * i);
    // The declared length counts the header itself, so anything under 8 is invalid; a file shorter
    // than it is cut short.
    if (declared < 8 || fileSize < declared)
        return false;

    BitReader bits(head.substr(8));
    std::uint32_t width = 0;
    std::int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    // The first 5 bits give the bit width of each of the four coordinates.
    if (!bits.Read(5, width) || !bits.ReadSigned(width, xmin) || !bits.ReadSigned(width, xmax) ||
        !bits.ReadSigned(width, ymin) || !bits.ReadSigned(width, ymax))
        return false;
    // 320 * 20 = 6400 and 260 * 20 = 5200 twips.
    if (xmax - xmin != 320 * kTwips || ymax - ymin != 260 * kTwips)
        return false;
    // Frame rate (8.8 fixed point) and frame count follow the rectangle, little-endian.
    const std::size_t rate = 8 + bits.BytePosition();
    // The two rate bytes and two frame-count bytes must lie both in `head` and within the declared
    // length.
    if (head.size() < rate + 4 || declared < rate + 4)
        return false;
    const unsigned fraction = static_cast<unsigned char>(head[rate]);
    const unsigned whole = static_cast<unsigned char>(head[rate + 1]);
    // Exactly 20.0 frames per second: whole part 20, fraction 0.
    return whole == 20 && fraction == 0;
}

}  // namespace qintaro::player
