// AtomicFile: the one way this program writes a file that must never be seen torn.
//
// The bytes go to a temporary file created exclusively beside the target (".albumora-*.part",
// unpredictable name, locked while it is open so that a later run can tell a dead writer's left-over
// from a live one), are synced where the data matters, and then either renamed over the target or
// linked in without replacing anything.
//
// Threads: any thread; one object per writer.
#pragma once

#include <string>
#include <string_view>

class CAtomicFile {
  public:
    CAtomicFile() = default;
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;
    // A written file can be handed to another thread that puts it in place.
    CAtomicFile(CAtomicFile&& other) noexcept;
    CAtomicFile& operator=(CAtomicFile&& other) noexcept;
    ~CAtomicFile() { Discard(); }

    // Creates the temporary file in the target's folder, with nMode (less the umask) for a new
    // file. False (with Errno()) when the folder cannot be written.
    bool Create(const std::string& strTarget, unsigned nMode = 0666);
    bool Write(const char* p, size_t n);
    bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    // Drops everything written so far.
    bool Truncate();
    // Up to n bytes from the start of what was written ("" when nothing can be read).
    std::string Head(size_t n) const;
    // The path the file is put in place at; Retarget changes it to another name in the same folder.
    const std::string& Target() const { return m_strTarget; }
    void Retarget(const std::string& strTarget) { m_strTarget = strTarget; }
    // True when strPath exists and holds the same bytes as the written file.
    bool SameBytesAs(const std::string& strPath) const;
    // errno of the last failed step, 0 when none.
    int Errno() const { return m_nErrno; }
    bool IsOpen() const { return m_fd >= 0; }

    // Renames the temporary file over the target (replacing it, keeping the permissions it had,
    // unless FixMode was called). bSync flushes the data first.
    bool Commit(bool bSync);
    // The file takes exactly nMode when put in place, whatever mode an old file had (a file of
    // secrets stays the user's alone even when an older one was readable by others).
    void FixMode(unsigned nMode) { m_nFixedMode = static_cast<int>(nMode & 07777); }

    // Puts the file in place without ever replacing an existing file: a free target name takes
    // it; a target holding the very same bytes is kept untouched and the temporary file dropped
    // (Identical); a target holding other bytes leaves it alone and the next free "name(n).ext"
    // takes the new file. strFinal receives the path that now holds the bytes.
    enum class EKeep { Saved, Identical, Failed };
    EKeep CommitKeepExisting(bool bSync, std::string& strFinal);

    // Closes and removes the temporary file (nothing happens when it was committed).
    void Discard();

  private:
    bool Finish(bool bSync);

    int m_fd = -1;
    int m_nErrno = 0;
    int m_nFixedMode = -1; // FixMode's mode, -1 = keep the old file's
    std::string m_strTemp;
    std::string m_strTarget;
};

// Writes bytes to strPath through a temporary file renamed over it. bSync for data that matters;
// nMode for a new file. False (errno set) when the file could not be written; the old file then
// stays as it was.
bool WriteFileAtomic(const std::string& strPath, std::string_view bytes, bool bSync = false,
                     unsigned nMode = 0666);

// WriteFileAtomic for a file of secrets: the file is 0600 in place, whatever mode the file it
// replaces had.
bool WritePrivateFileAtomic(const std::string& strPath, std::string_view bytes, bool bSync = false);

// Renames from to to without ever replacing an existing file. 0, or an errno (EEXIST when taken).
int RenameNoReplace(const std::string& from, const std::string& to);

// The longest file name (one path component), in UTF-8 bytes.
constexpr size_t kMaxNameBytes = 255;

// strStem cut, never inside a character, so that it and nSuffixBytes more fit one file name.
std::u16string FitComponent(const std::u16string& strStem, size_t nSuffixBytes);

// "stem(n)ext": the numbered name beside a taken one, the stem cut so that the whole fits one
// file name. strExt is "" or starts with the dot.
std::u16string NumberedName(const std::u16string& strStem, unsigned nCounter, const std::u16string& strExt);

// NumberedName for the last component of strPath ("name.ext"; a leading dot is no extension).
std::string NumberedPath(const std::string& strPath, unsigned nCounter);

// Removes the temporary files (".albumora-*.part" and ".albumora-*.tmp") in a folder that no live
// writer holds: left-overs of a run that was killed. Returns how many were removed.
int RemoveStaleParts(const std::string& strFolder);

// Writes every byte to fd, retrying short writes and interruptions. False (errno set) on failure.
bool WriteAllFd(int fd, std::string_view bytes);

// True when the two files exist and hold the same bytes.
bool SameFileBytes(const std::string& strA, const std::string& strB);
