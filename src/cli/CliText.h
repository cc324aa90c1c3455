// The language of the command line's own texts: English, or Chinese under a Chinese locale
// (LC_ALL, then LC_MESSAGES, then LANG, as the C library picks message languages).
#pragma once

#include <cstdint>
#include <string>

#include "core/DownEvent.h"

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
// A core message-box text in the current language (known texts are translated for English).
std::string MessageText(const std::u16string& strText);

// "1.4 MB", "820 KB", "512 B".
std::string ByteText(uint64_t qwBytes);
// "m:ss", or "h:mm:ss" from an hour on.
std::string DurationText(int64_t nSeconds);
