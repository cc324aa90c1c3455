// Splitting web addresses: one rule for where the scheme, the authority and the rest stand, for
// the connection pool, the request, the cookie store and the sites. Nothing is decoded or
// checked here; callers decide what a scheme or host must be. Pure functions, any thread.
#pragma once

#include <string_view>

template <class Char> struct TUrlParts {
    std::basic_string_view<Char> scheme;    // before the first "://", as written (may be empty)
    std::basic_string_view<Char> authority; // after it, up to the first '/', '?' or '#' (user, host, port)
    std::basic_string_view<Char> tail;      // from that '/', '?' or '#' on: path, query, fragment
};

// False, parts untouched, when the address has no "://". The parts are views into url.
bool SplitUrl(std::string_view url, TUrlParts<char>& parts);
bool SplitUrl(std::u16string_view url, TUrlParts<char16_t>& parts);

// The address up to its first '?' or '#'.
std::string_view UrlWithoutQuery(std::string_view url);
std::u16string_view UrlWithoutQuery(std::u16string_view url);
