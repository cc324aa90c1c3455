/*
 * Copies each override that is set into the download parameters or site settings; overrides left
 * unset keep the stored value.
 */
#include "core/RunRequest.h"

void ST_RUNOVERRIDES::ApplyTo(ST_DOWNPARAM& param, ST_SITESET& set) const
{
    if (wThreads)
        param.wThreads = *wThreads;
    if (wTimeoutSec)
        param.wTimeoutSec = *wTimeoutSec;
    if (wMinSizeK)
        param.wMinSizeK = *wMinSizeK;
    if (wMaxSizeK)
        param.wMaxSizeK = *wMaxSizeK;
    if (strPrefix)
        SzSet(set.szPrefix, *strPrefix);
    if (strSuffix)
        SzSet(set.szSuffix, *strSuffix);
    if (byNameType)
        set.byNameType = *byNameType;
    if (byAlbumDirType)
        set.byAlbumDirType = *byAlbumDirType;
    // Clearing happens first, so a bit both cleared and set ends up on: 0x05, clear 0x05, set 0x01
    // gives 0x01.
    set.wFlags = static_cast<uint16_t>((set.wFlags & ~wClearFlags) | wSetFlags);
}
