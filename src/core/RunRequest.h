// ST_RUNREQUEST: one run as a front end asks for it. The window builds it from its address and
// folder boxes and the albums ticked in its grid; the command line from its options. The list
// and download procedures take it as their argument and read nothing else of the front end.
//
// The overrides change settings for this run only: they are laid over the copy of the working
// site's settings that a download takes for each album (CWorkState::TakeJobSettings) and never
// reach the settings image, so soft.dat keeps what the user saved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/PostInfo.h"
#include "core/SoftDat.h"

// Settings given for one run; an empty field keeps the stored setting.
struct ST_RUNOVERRIDES {
    // Download parameters: parallel pictures, the wait limit of a transfer step (s), the size
    // limits (KB, 0 = none).
    std::optional<uint16_t> wThreads, wTimeoutSec, wMinSizeK, wMaxSizeK;
    // The pause after every body read (ms); none keeps the INI's.
    std::optional<uint32_t> dwReadPauseMs;
    // Naming: the file-name texts, the name type (0 caption, 1 number, 2 address) and the album
    // folder type (0 a folder per album, 1 none).
    std::optional<std::u16string> strPrefix, strSuffix;
    std::optional<uint8_t> byNameType, byAlbumDirType;
    // SSF_* bits switched on (list only, captions, ...) and off.
    uint16_t wSetFlags = 0;
    uint16_t wClearFlags = 0;
    // The post-metadata options (date in the name, sidecar, embedded metadata).
    ST_METAOVERRIDES meta;

    // Lays the overrides over a copy of the stored records.
    void ApplyTo(ST_DOWNPARAM& param, ST_SITESET& set) const;
};

struct ST_RUNREQUEST {
    // The address to list, as typed (GetListFunc trims it).
    std::u16string strAddress;
    // The QQ sub-type the window's combo shows, when it is shown; none leaves the working
    // state's value alone. Kept for the site table's other kinds; this edition never shows it.
    std::optional<int> nQQSubType;
    // The save folder, as typed (DownAlbumFunc trims it and creates what is missing).
    std::u16string strFolder;
    // Positions in the album list of the albums to download, in the order they are shown.
    std::vector<int> vecAlbums;
    ST_RUNOVERRIDES over;
};
