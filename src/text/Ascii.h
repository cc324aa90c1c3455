// ASCII case: only the letters A-Z and a-z fold; every other unit or byte compares exactly, so
// the result never depends on the locale. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr char ToLowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char16_t ToLowerAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}
constexpr char32_t ToLowerAscii(char32_t c)
{
    return c >= U'A' && c <= U'Z' ? static_cast<char32_t>(c - U'A' + U'a') : c;
}

std::string LowerAscii(std::string_view text);
std::u16string LowerAscii(std::u16string_view text);

bool EqualsNoCaseAscii(std::string_view a, std::string_view b);
bool EqualsNoCaseAscii(std::u16string_view a, std::u16string_view b);

bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix);
bool StartsWithNoCaseAscii(std::u16string_view text, std::u16string_view prefix);

// A duration as a clock shows it: "m:ss", or "h:mm:ss" from an hour on (negative: 0:00).
std::string DurationText(int64_t nSeconds);
