// Post-processing of an album's saved pictures: the true extension judged by the content, and
// file times one minute apart so that a date-sorted file browser shows the album in site order.
//
// Threads: the download thread runs the job passes after the album's manager has ended (the
// manager waits for all of its workers, so no file is still being written).
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

struct ST_DOWNJOB;

// Bytes of a body's start that the judgements below look at.
constexpr size_t kPicHeadBytes = 256;

// The extension a picture or video signature at the start of a body calls for (".jpg", ".png",
// ".webp", ".mp4", ...; see the table in PicFix.cpp), or nullptr when none matches. Bytes past
// the end of a short head count as 0.
const char16_t* ExtFromHead(std::string_view head);

// True when an answer is a page, not a picture: no picture or video signature, and either a
// Content-Type of text/html or text/plain, or a body that starts like a markup document. A body
// with a signature is a picture whatever a misconfigured server calls it.
bool IsPageNotPicture(std::string_view contentType, std::string_view head);

// Renames the file at strPath after its first bytes; content without a known signature keeps its
// extension (the one its address gave). An existing file of the new name is never replaced. On
// success strPath holds the new path (also when the name did not change) and the result is true;
// false when the file is missing, unreadable or could not be renamed, with strPath unchanged.
bool FixPicExt(std::u16string& strPath);

// strName with the extension its first bytes call for (unchanged without a known signature).
std::u16string NameForHead(const std::u16string& strName, std::string_view head);

// FixPicExt over picture i of the job (its name and record follow a rename); true when it was
// renamed. The job's name index is left to the caller.
bool FixJobPictureFormat(ST_DOWNJOB& job, size_t i);

// FixPicExt over every picture of the job; the job's names follow the renames.
// Pictures that were never written are skipped.
void FixJobFormat(ST_DOWNJOB& job);

// Gives the job's pictures times now, now - 60 s, now - 120 s, ... in job order.
void FixJobOrder(const ST_DOWNJOB& job);

// Sets access and modification time of an existing file (Linux has no settable creation time).
// Nothing happens for time 0 or a file that cannot be reached.
void SetPicTime(const std::u16string& strPath, time_t tTime);
