// What a site adapter knows of the post a picture or video comes from, carried beside the job's
// address to the saved file (its modification time, a JSON sidecar, the metadata embedded in a
// JPEG), and the three post-metadata options with their small settings file.
//
// The options live in their own file beside soft.dat (kMetaIniName), so that soft.dat keeps the
// layout every other version reads. Any thread may use these functions; the working state keeps
// the values under its settings lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One picture's post. Every text is remote data: it is written into files, never used as a path.
struct ST_POSTINFO {
    std::u16string strPostUrl; // the post's page on the web root ("" when unknown)
    std::u16string strCode;    // the post's short code
    std::u16string strOwner;   // the owner's user name (or id when no name is known)
    int64_t nTakenAt = 0;      // unix seconds of the post, 0 when unknown
    std::u16string strCaption;
    uint32_t nPlace = 0;  // 1-based place in a carousel, 0 when the post holds one item
    uint32_t nPlaces = 0; // items of that carousel, 0 when the post holds one item
    std::u16string strMediaUrl;
    int32_t nWidth = 0; // of the saved version, 0 when unknown
    int32_t nHeight = 0;
    bool bVideo = false;
};

// The post-metadata options.
struct ST_METASET {
    bool bDateInName = false; // file names start with the post's date, "YYYY-MM-DD "
    bool bWriteMeta = false;  // a JSON sidecar NAME.json beside every saved file
    bool bEmbedMeta = false;  // EXIF and XMP written into the JPEGs this run saves
};

// Per-run overrides of the options (the command line's); none keeps the stored value.
struct ST_METAOVERRIDES {
    std::optional<bool> bDateInName, bWriteMeta, bEmbedMeta;
    void ApplyTo(ST_METASET& set) const
    {
        if (bDateInName)
            set.bDateInName = *bDateInName;
        if (bWriteMeta)
            set.bWriteMeta = *bWriteMeta;
        if (bEmbedMeta)
            set.bEmbedMeta = *bEmbedMeta;
    }
};

// The options' file in the settings folder.
inline constexpr char16_t kMetaIniName[] = u"帖子信息设置.ini";

// Reads the options from strAppDir (ends in '/'); a missing file or key gives false.
ST_METASET LoadMetaSet(const std::u16string& strAppDir);
// Writes them whole (a temporary file renamed into place). False when it cannot be written.
bool SaveMetaSet(const ST_METASET& set, const std::u16string& strAppDir);

// "YYYY-MM-DD " of a post time in the local time zone, "" for time 0.
std::u16string PostDatePrefix(int64_t nTakenAt);
// "YYYY-MM-DDTHH:MM:SSZ" (UTC), "" for time 0.
std::string IsoTimeUtc(int64_t nTakenAt);
