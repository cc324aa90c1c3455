/*
 * Splits an address at its first "://" into scheme, authority and tail, or cuts it at its first
 * '?' or '#'. One template per task serves both the narrow and the UTF-16 overloads. Every result
 * is a view into the caller's string, so it lives only as long as that string does.
 */
#include "net/Url.h"

#include <algorithm>

namespace {

template <class Char> bool Split(std::basic_string_view<Char> url, TUrlParts<Char>& parts)
{
    constexpr Char kSep[] = {':', '/', '/', 0};
    constexpr Char kAuthorityEnd[] = {'/', '?', '#', 0};
    const size_t nSep = url.find(kSep);
    if (nSep == url.npos)
        return false;
    const size_t nStart = nSep + 3;
    const size_t nEnd = std::min(url.find_first_of(kAuthorityEnd, nStart), url.size());
    parts.scheme = url.substr(0, nSep);
    parts.authority = url.substr(nStart, nEnd - nStart);
    parts.tail = url.substr(nEnd);
    return true;
}

template <class Char> std::basic_string_view<Char> CutQuery(std::basic_string_view<Char> url)
{
    constexpr Char kQueryStart[] = {'?', '#', 0};
    // With neither character present, npos as the length keeps the whole address.
    return url.substr(0, url.find_first_of(kQueryStart));
}

} // namespace

bool SplitUrl(std::string_view url, TUrlParts<char>& parts)
{
    return Split(url, parts);
}

bool SplitUrl(std::u16string_view url, TUrlParts<char16_t>& parts)
{
    return Split(url, parts);
}

std::string_view UrlWithoutQuery(std::string_view url)
{
    return CutQuery(url);
}

std::u16string_view UrlWithoutQuery(std::u16string_view url)
{
    return CutQuery(url);
}
