// PostMeta: what the download engine writes of a picture's post beside and into its file: the
// modification time, the JSON sidecar "NAME.json" and, for JPEGs, EXIF and XMP fields.
//
// Threads: any thread; EmbedPostMeta serialises its own use of the metadata library.
#pragma once

#include <cstdint>
#include <string>

#include "core/PostInfo.h"

// The sidecar of a file: its full name with ".json" after it ("a.jpg" -> "a.jpg.json"), so that
// a picture and a video of one post never share one.
std::u16string SidecarPath(const std::u16string& strFilePath);

// The sidecar's text: one JSON object (post_url, code, owner, taken_at in ISO 8601 UTC or null,
// caption, carousel_index and carousel_count or null, media_url, width, height, is_video), ending
// in a line feed. Text that is no valid UTF-8 is written with U+FFFD.
std::string PostSidecarJson(const ST_POSTINFO& post);

// Writes the sidecar of strFilePath atomically. A sidecar already holding the same text is left
// untouched; a file of that name that is not a sidecar of ours is never replaced (false). True
// when the sidecar holds the post afterwards.
bool WritePostSidecar(const std::u16string& strFilePath, const ST_POSTINFO& post);

// Sets access and modification time of a file to the post's time; nothing for time 0.
void SetFileTimeToPost(const std::string& strPath, int64_t nTakenAt);

// True when the bytes begin like a JPEG.
bool LooksLikeJpeg(const std::string& bytes);

// Writes into the JPEG bytes EXIF DateTimeOriginal (local time) with OffsetTimeOriginal, and XMP
// dc:description (the caption), dc:creator (the owner) and dc:source (the post's address), each
// only when known. False, with bytes unchanged, when they are no JPEG the library can rewrite.
bool EmbedPostMeta(std::string& bytes, const ST_POSTINFO& post);
