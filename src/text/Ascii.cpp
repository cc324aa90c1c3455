/*
 * Locale-free ASCII case helpers for narrow and UTF-16 text, plus a clock-style duration
 * formatter. Each public overload forwards to one template in the anonymous namespace, so both
 * string widths share the same folding rule.
 */
#include "text/Ascii.h"

#include <algorithm>
#include <cstdio>

namespace {

template <class Char> std::basic_string<Char> Lower(std::basic_string_view<Char> text)
{
    std::basic_string<Char> out(text);
    for (Char& c : out)
        c = ToLowerAscii(c);
    return out;
}

// The size test runs first, so std::equal never reads past the end of b.
template <class Char> bool Equals(std::basic_string_view<Char> a, std::basic_string_view<Char> b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](Char x, Char y) {
               return ToLowerAscii(x) == ToLowerAscii(y);
           });
}

} // namespace

std::string LowerAscii(std::string_view text)
{
    return Lower(text);
}

std::u16string LowerAscii(std::u16string_view text)
{
    return Lower(text);
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b)
{
    return Equals(a, b);
}

bool EqualsNoCaseAscii(std::u16string_view a, std::u16string_view b)
{
    return Equals(a, b);
}

// The prefix is cut from text only after the length check, so a prefix longer than text gives
// false rather than a shorter comparison.
bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && Equals(text.substr(0, prefix.size()), prefix);
}

bool StartsWithNoCaseAscii(std::u16string_view text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && Equals(text.substr(0, prefix.size()), prefix);
}

// Examples: 3725 gives "1:02:05", 125 gives "2:05", and -7 is clamped to 0, giving "0:00".
std::string DurationText(int64_t nSeconds)
{
    char buf[32];
    if (nSeconds < 0)
        nSeconds = 0;
    if (nSeconds >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(nSeconds / 3600),
                      static_cast<long long>(nSeconds / 60 % 60), static_cast<long long>(nSeconds % 60));
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(nSeconds / 60),
                      static_cast<long long>(nSeconds % 60));
    return buf;
}
