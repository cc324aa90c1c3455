/*
 * Holds the album list as owned records. AddAlbum copies a record, turns its name into a folder
 * name that is unique in the list, and stamps it with its position; lookups go by exact name or by
 * position.
 */
#include "core/AlbumList.h"

#include "text/StringCtrl.h"

int ST_ALBUMLIST::AddAlbum(const ST_PERLISTRECORD& src)
{
    auto rec = std::make_unique<ST_PERLISTRECORD>(src);
    rec->nImage = -1;
    // Taken before the push, so it equals the new record's position in vecAlbums.
    rec->nIndex = Count();

    // The name becomes a folder name, so it is cleaned the way every folder name is.
    MakeValidName(rec->strName, VALIDNAME_TIME, true);
    // On a clash the counter climbs from 1 until a name is free: with "Trip" and "Trip (1)" taken,
    // the new album becomes "Trip (2)".
    if (FindAlbumName(rec->strName) == 0) {
        const std::u16string strBase = rec->strName;
        for (uint32_t n = 1;; ++n) {
            std::u16string strCandidate = strBase + u" (" + AsciiToU16(std::to_string(n)) + u")";
            if (FindAlbumName(strCandidate) == -1) {
                rec->strName = std::move(strCandidate);
                break;
            }
        }
    }
    vecAlbums.push_back(std::move(rec));
    return Count();
}

int ST_ALBUMLIST::FindAlbumName(const std::u16string& strName) const
{
    for (const auto& p : vecAlbums)
        if (p->strName == strName)
            return 0;
    return -1;
}

void ST_ALBUMLIST::ClearAlbums()
{
    while (!vecAlbums.empty())
        vecAlbums.pop_back();
}

ST_PERLISTRECORD* ST_ALBUMLIST::GetAlbum(int nPos) const
{
    // Both negative and past-the-end positions give null rather than touching the vector.
    if (nPos < 0 || nPos >= Count())
        return nullptr;
    return vecAlbums[static_cast<size_t>(nPos)].get();
}
