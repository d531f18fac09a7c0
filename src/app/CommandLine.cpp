#include "app/CommandLine.h"

namespace qintaro::app {

std::wstring ArgumentText(const std::wstring& commandLine)
{
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    // The program's name ends at the closing quote when it starts with one, else at a blank.
    if (i < n && commandLine[i] == L'"') {
        ++i;
        while (i < n && commandLine[i] != L'"')
            ++i;
        if (i < n)
            ++i;
    } else {
        while (i < n && commandLine[i] != L' ' && commandLine[i] != L'\t')
            ++i;
    }
    while (i < n && (commandLine[i] == L' ' || commandLine[i] == L'\t'))
        ++i;
    return commandLine.substr(i);
}

}  // namespace qintaro::app

namespace qintaro::app {

std::wstring CommandArg(const std::wstring& key, const std::wstring& commandLine)
{
    const std::wstring text = ArgumentText(commandLine);
    if (text.empty())
        return {};
    const std::size_t at = text.find(key);
    if (at == std::wstring::npos)
        return {};
    return text.substr(at + key.size());
}

}  // namespace qintaro::app
