/*
 * Decides from two file names alone whether the second is the next part of the same recording.
 * Both stems are cut into alternating digit and non-digit runs that must pair up one to one, with
 * the text runs equal apart from case. Only the digit runs that DateTimeTokens marks in the
 * current name, or its last digit run, may differ. The first run that differs must be the larger
 * number in the next name.
 */
#include "player/watch/RecordingParts.h"

#include <cwctype>
#include <vector>

namespace qintaro::player::watch {
namespace {

struct Token {
    bool digits = false;
    std::wstring_view text;
};

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The name without its folder and its extension.
std::wstring_view Stem(std::wstring_view name)
{
    const std::size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring_view::npos)
        name.remove_prefix(slash + 1);
    const std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring_view::npos && dot > 0)
        name = name.substr(0, dot);
    return name;
}

// Cuts the name into maximal runs, each all digits or all non-digits, so "show_p001" gives
// "show_p" then "001"; an empty name gives no tokens.
std::vector<Token> Split(std::wstring_view name)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < name.size()) {
        const bool digits = IsDigit(name[i]);
        std::size_t j = i;
        while (j < name.size() && IsDigit(name[j]) == digits)
            ++j;
        tokens.push_back(Token{digits, name.substr(i, j - i)});
        i = j;
    }
    return tokens;
}

bool SameText(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

int Number(std::wstring_view digits)
{
    int value = 0;
    // Only the first nine digits count, which keeps the value inside int; the callers here pass at
    // most four.
    for (wchar_t c : digits.substr(0, 9))
        value = value * 10 + (c - L'0');
    return value;
}

bool PlausibleDate(int year, int month, int day)
{
    return year >= 1970 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// One character that recorders put between the numbers of a date and time.
bool JoinsDateTime(std::wstring_view text)
{
    return text.size() == 1 && std::wstring_view(L"-_ .:Tt").find(text[0]) != std::wstring_view::npos;
}

// Marks the digit tokens that belong to a date and time in `tokens`.
std::vector<bool> DateTimeTokens(const std::vector<Token>& tokens)
{
    std::vector<bool> marked(tokens.size(), false);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].digits)
            continue;
        const std::wstring_view run = tokens[i].text;
        bool date = false;
        // One run of 8, 12 or 14 digits begins with yyyymmdd (20240101120000 gives 2024, 01, 01);
        // otherwise a four-digit year needs a joiner, two digits, a joiner and two digits after
        // it.
        if (run.size() == 8 || run.size() == 12 || run.size() == 14) {
            date = PlausibleDate(Number(run.substr(0, 4)), Number(run.substr(4, 2)), Number(run.substr(6, 2)));
        } else if (run.size() == 4 && i + 4 < tokens.size() && JoinsDateTime(tokens[i + 1].text) &&
                   tokens[i + 2].text.size() == 2 && JoinsDateTime(tokens[i + 3].text) && tokens[i + 4].text.size() == 2) {
            date = PlausibleDate(Number(run), Number(tokens[i + 2].text), Number(tokens[i + 4].text));
        }
        if (!date)
            continue;
        // The date, then the time's numbers joined to it.
        std::size_t j = i;
        marked[j] = true;
        // Tokens alternate, so the run after a joiner is digits; each run of up to six joined on
        // extends the mark, and 2024-01-01 12-00-00 marks all six numbers.
        while (j + 2 < tokens.size() && JoinsDateTime(tokens[j + 1].text) && tokens[j + 2].text.size() <= 6) {
            j += 2;
            marked[j] = true;
        }
        // Going on after the marked span keeps its time numbers from being taken as the start of
        // another date.
        i = j;
    }
    return marked;
}

// Compares two runs of digits as numbers: <0, 0 or >0.
int CompareNumbers(std::wstring_view a, std::wstring_view b)
{
    // Leading zeros go but one digit stays, so 007 equals 7 and 0 stays 0; a longer run is then
    // the larger number.
    while (a.size() > 1 && a[0] == L'0')
        a.remove_prefix(1);
    while (b.size() > 1 && b[0] == L'0')
        b.remove_prefix(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

bool IsNextPart(std::wstring_view current, std::wstring_view next)
{
    const std::vector<Token> a = Split(Stem(current));
    const std::vector<Token> b = Split(Stem(next));
    if (a.size() != b.size())
        return false;
    const std::vector<bool> dateTime = DateTimeTokens(a);
    // Stays a.size() when the name has no digits, so no index matches it.
    std::size_t last = a.size();  // the last number's token
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].digits)
            last = i;
    bool differs = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].digits != b[i].digits)
            return false;
        if (!a[i].digits) {
            if (!SameText(a[i].text, b[i].text))
                return false;
            continue;
        }
        if (a[i].text == b[i].text)
            continue;
        if (!dateTime[i] && i != last)
            return false;
        // The first number that differs says which is later.
        if (!differs && CompareNumbers(b[i].text, a[i].text) <= 0)
            return false;
        differs = true;
    }
    // Identical names give false, because some number has to rise.
    return differs;
}

}  // namespace qintaro::player::watch
