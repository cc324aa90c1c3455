// Command line of albumora-cli: what the user asked for this run. Parsing only; the settings
// given for the run become the run request's overrides through RunOverridesOf.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/RunRequest.h"

struct ST_CLIOPTIONS {
    std::vector<std::u16string> vecAddresses;     // in the order given, -i lines where -i stood
    std::optional<std::u16string> strOutput;      // -o; none = newest folder history, else cwd
    std::optional<std::u16string> strSettingsDir; // --settings-dir; none = the data-home folder
    std::optional<std::u16string> strCookies;     // --cookies: a browser's cookies.txt, read only
    int nAnswer = 0;                              // --yes 1, --no -1, 0 = ask on the terminal
    bool bQuiet = false;                          // -q: errors and the summary only
    bool bVerbose = false;                        // -v: every picture outcome
    bool bJson = false;                           // --json: one JSON object a line
    bool bRedownload = false;                     // --redownload: ignore the download record
    bool bBrowser = false;                        // --browser: collect every profile in the browser engine

    // Settings for this run only (never written to soft.dat).
    std::optional<long> nThreads, nTimeout, nMinSize, nMaxSize, nReadPause;
    std::optional<std::u16string> strPrefix, strSuffix;
    std::optional<int> nNameType, nAlbumDirType;
    uint16_t wSetFlags = 0;   // SSF_* bits switched on
    uint16_t wClearFlags = 0; // SSF_* bits switched off
    bool bOpenFolder = false; // --open-folder: really launch the file browser
    // --write-metadata, --embed-metadata, --date-in-name and their --no- forms.
    ST_METAOVERRIDES meta;
    // --cookies-from-browser BROWSER[:PROFILE]: the session read from the user's own browser.
    std::optional<std::u16string> strCookiesFromBrowser;
};

enum class CliParse { Ok, Help, Version, Usage };

// Parses argv (reading -i files as they come). On Usage, strError is one line naming the
// problem: an unknown option, a missing value, a value outside the option's range.
CliParse ParseCliOptions(int argc, char** argv, ST_CLIOPTIONS& opt, std::string& strError);

// Addresses of an -i file: one a line, blank lines and lines starting with '#' skipped, a
// leading UTF-8 byte-order mark dropped.
std::vector<std::u16string> ReadAddressLines(std::FILE* f);

// True when the (trimmed) address begins with http:// or https://.
bool HasHttpScheme(std::u16string_view strAddress);

// A minimum above a maximum (0 = none) lets no picture through: false, with strError the line
// naming both.
bool SizeLimitsAgree(long nMinK, long nMaxK, std::string& strError);

// The settings given for this run as a run request's overrides.
ST_RUNOVERRIDES RunOverridesOf(const ST_CLIOPTIONS& opt);

// The help text, English and Chinese.
extern const char kCliUsage[];
extern const char kCliUsageZh[];
