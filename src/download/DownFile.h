// File helpers shared by the download engine's units (not part of its public interface).
#pragma once

#include <string>
#include <string_view>

// The file-system form of a path (UTF-8).
std::string FsPath(const std::u16string& strPath);

// The last component of a file-system path, as a file name.
std::u16string FileNameOf(const std::string& strPath);

// Writes the bytes to a temporary file in the same folder and renames it over strPath, so that
// a crash never leaves a torn file. False when the file could not be written, or when strPath is
// a symbolic link (errno ELOOP): it is left as it is.
bool WriteWholeFile(const std::u16string& strPath, std::string_view bytes);

// The files the program keeps in an album folder (record, lock, marker, list, captions) are
// opened relative to the folder and never through a symbolic link: a link planted there would
// otherwise send the program's writes (addresses from the service among them) to any file the
// user may write.
//
// Opens strName in the album folder strFolder (ends in '/') with open(2)'s nFlags. -1 with errno
// ELOOP when strName is a link, EPERM when the folder belongs to another user, EINVAL when
// strName is no regular file (a pipe or a device is never waited on).
int OpenAlbumFile(const std::u16string& strFolder, std::u16string_view strName, int nFlags,
                  unsigned nMode = 0666);
// Up to nMax bytes of such a file; "" when it is missing, a link or no regular file.
std::string ReadAlbumFile(const std::u16string& strFolder, std::u16string_view strName, size_t nMax);
// True when strName in the folder is a symbolic link.
bool IsLinkInFolder(const std::u16string& strFolder, std::u16string_view strName);
// True when the folder is one of this user's (a link to it counts when the link is the user's
// own too). A folder of another user's could be changed under the program at any time.
bool FolderIsOurs(const std::u16string& strFolder);

// The UTF-16LE bytes of the text (2 bytes per unit).
std::string Utf16LeBytes(std::u16string_view text);
