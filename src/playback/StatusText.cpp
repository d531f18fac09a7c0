/*
 * Turns player events into what the window acts on. StatusCaption reads the first parameter of
 * "FSCommand" as a caption change, and FileAsked reads the first parameter of the open-file event
 * as a path. ValueText renders a late-bound value as text so that commands can be compared.
 */
#include "playback/StatusText.h"

#include <cwchar>

#include "player/PlayerEvents.h"

namespace qintaro::playback {

std::wstring ValueText(const toolkit::Value& value)
{
    if (const auto* text = std::get_if<std::wstring>(&value))
        return *text;
    if (const auto* b = std::get_if<bool>(&value))
        return *b ? L"True" : L"False";
    if (const auto* i = std::get_if<int>(&value))
        return std::to_wstring(*i);
    if (const auto* d = std::get_if<double>(&value)) {
        wchar_t buffer[64];
        // %g keeps six significant digits and switches to exponent form for large or small values:
        // 2.5 gives "2.5", 1e7 gives "1e+07".
        std::swprintf(buffer, 64, L"%g", *d);
        return buffer;
    }
    // Any other alternative gives empty text, so it matches no command.
    return {};
}

std::optional<std::wstring> StatusCaption(const std::wstring& eventName,
                                          const std::vector<toolkit::EventParameter>& parameters)
{
    if (eventName != L"FSCommand")
        return std::nullopt;
    // A command without its text is outside the player's contract; the caption stays.
    if (parameters.empty())
        return std::nullopt;
    std::optional<std::wstring> caption;
    // ValueText makes a command sent as any value type comparable. Only exact "play" or "pause"
    // changes the caption.
    if (ValueText(parameters[0].value) == L"play")
        caption = L"- Playing";
    if (ValueText(parameters[0].value) == L"pause")
        caption = L"- Paused";
    return caption;
}

std::optional<std::wstring> FileAsked(const std::wstring& eventName,
                                      const std::vector<toolkit::EventParameter>& parameters)
{
    if (eventName != player::kOpenFileEvent || parameters.empty())
        return std::nullopt;
    // A path sent as a non-text value is refused rather than converted.
    if (const auto* path = std::get_if<std::wstring>(&parameters[0].value))
        return *path;
    return std::nullopt;
}

}  // namespace qintaro::playback
