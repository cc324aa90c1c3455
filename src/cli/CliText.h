// The language of the command line's own texts: English, or Chinese under a Chinese locale
// (LC_ALL, then LC_MESSAGES, then LANG, as the C library picks message languages).
#pragma once

#include "text/Ascii.h" // DurationText

#include <cstdint>
#include <string>
#include <string_view>

#include "core/DownEvent.h"
#include "core/WindowHooks.h"

// True when the environment asks for Chinese messages.
bool CliChineseFromEnv();

// Chooses the language once, before any thread starts.
void SetCliChinese(bool bChinese);
bool CliChinese();

// The text of the current language.
inline const char* Tr(const char* szEnglish, const char* szChinese)
{
    return CliChinese() ? szChinese : szEnglish;
}

// "timeout", "http 503" / "超时", "HTTP 503".
std::string ReasonText(EFailReason eReason, int nHttpStatus);
// What a listing end means for the user ("the service could not be reached", ...).
std::string ListEndText(EListEnd eEnd, int nHttpStatus);
// The same for a ListingEnded event, with what it carries: the wait a rate limit asked for ("wait
// 3 minutes"), or the posts collected of those the page stated ("collected 118 of 120 posts").
std::string ListEndText(const ST_DOWNEVENT& ev);
// The core's notices and questions in the current language.
std::string NoticeWords(ENotice eNotice, const std::u16string& strDetail);
std::string QuestionWords(EQuestion eQuestion);

// Remote text made safe for a terminal: control characters (C0, DEL, C1), bidirectional
// overrides and isolates (U+202A..U+202E, U+2066..U+2069) and bytes that are not UTF-8 are
// written as visible escapes (\x1B, \u202E), so a caption cannot move the cursor, recolour the
// screen or turn a line around.
std::string TerminalText(std::string_view strUtf8);
// The same characters in a JSON line, as \u escapes (the JSON writer leaves DEL, C1 and the
// bidirectional marks raw).
std::string JsonTerminalSafe(std::string_view strJson);
// Display columns of a text: East Asian wide characters take two.
size_t DisplayWidth(std::u16string_view s);
// strText followed by spaces up to nColumns display columns.
std::string PadToWidth(const std::string& strText, size_t nColumns);

// "1.4 MB", "820 KB", "512 B".
std::string ByteText(uint64_t qwBytes);
