// The picture job's naming step: every picture a site adapter finds passes through AddPicToJob,
// which names its file (NamePicture: the rules only, no file touched), prepares the album folder
// at the album's first picture (PrepareAlbumFolder: the folder, its record, its marker), applies
// the do-not-download-again marker and appends the picture to the working state's job.
//
// Threads: AddPicToJob, PrepareAlbumFolder, FindJobName and the marker functions run on the
// download thread, while no manager of the job runs. NamePicture and AlbumFolderName read only
// their arguments; SetDirTime may be called from any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "core/PostInfo.h"

class CWorkState;
struct ST_ALBUMLIST;
struct ST_DOWNJOB;
struct ST_PERLISTRECORD;
struct ST_SITESET;

// The file name the naming step gives a picture.
struct ST_PICNAME {
    std::u16string strFile;       // one component in the album folder, never a path
    uint32_t nCounter = 0;        // the "(n)" it took to be unique, 0 when none
    std::u16string strCounterKey; // with nCounter: the job's counter entry it advances
};

// The name of the job's next picture (number job.Count() + 1) from the naming rules of set: the
// caption, number or address, prefix and suffix with their escapes (?1 .. ?9 from the album, the
// list and strSubDir1), the replacements, then cleaned into one name of at most 255 bytes that no
// job entry has yet (ignoring ASCII case). strLead (the post's date, "YYYY-MM-DD ") goes before
// all of it, after the replacements. Touches no file and changes nothing.
ST_PICNAME NamePicture(const ST_SITESET& set, const ST_ALBUMLIST& list, const ST_PERLISTRECORD& album,
                       const std::u16string& strSubDir1, const ST_DOWNJOB& job, const std::u16string& strUrl,
                       const std::u16string& strCaption, const std::u16string& strLead = u"");

// The album's folder name under the save folder from the album-folder rules of set ("" when
// the pictures go into the save folder itself).
std::u16string AlbumFolderName(const ST_SITESET& set, const ST_ALBUMLIST& list, const ST_PERLISTRECORD& album,
                               int nSiteType);

// The file work of an album's first picture, with the settings in st.m_JobSet: creates the album
// folder under the job's folder and makes it the job's folder, opens its download record (waiting
// while another process holds the folder, until a stop), reads its last-download marker, removes
// what a killed run left half-written and reports AlbumStarted. False, with the job's folder
// unchanged, when there is no such album or a stop ended the wait.
bool PrepareAlbumFolder(CWorkState& st, int nAlbum);

// Names the picture, appends it to the job (address, file name, extra headers) and shows the
// count in status line 2. nAlbum is the album's position in the album list. With the
// do-not-download-again option, an address equal to the album's last-download marker sets
// m_byDownState = 2 instead and the picture is not added. post is what the adapter knows of the
// picture's post: its time names the file (with the date option) and dates it, and the rest goes
// into the sidecar and the embedded metadata.
void AddPicToJob(CWorkState& st, const std::u16string& strUrl, const std::u16string& strCaption,
                 const std::u16string& strHeader, int nAlbum, const ST_POSTINFO& post = {});

// True when the name ends in .jpeg .jpg .bmp .gif .png or .tif (any letter case).
bool HasPicExt(const std::u16string& strName);

// Index of the first job entry whose file name equals strName ignoring ASCII letter case, or -1.
// Constant time through the job's name index.
int FindJobName(const ST_DOWNJOB& job, const std::u16string& strName);

// Rebuilds the job's name index from arrName, for passes that rename job entries.
void RebuildJobNameIndex(ST_DOWNJOB& job);

// Sets access and modification time of a folder (Linux has no settable creation time). Nothing
// happens for time 0 or a folder that cannot be reached.
void SetDirTime(const std::u16string& strFolder, time_t tTime);

// The last-download marker "pic.nvx" of an album folder (strFolder ends in '/'): one address in
// UTF-16LE, no byte-order mark, no line end. ReadLastMark gives "" when there is none.
std::u16string ReadLastMark(const std::u16string& strFolder);
// Writes the marker (a marker already holding strUrl is left as it is); a folder that cannot be
// written is skipped silently.
void WriteLastMark(const std::u16string& strUrl, const std::u16string& strFolder);
