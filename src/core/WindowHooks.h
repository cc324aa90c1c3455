// WindowHooks: what the core tells a front end (progress, album rows, typed events) and what it
// asks of it (questions). What a run works on comes in its request (RunRequest.h), never from
// the front end's controls.
//
// The core never includes the GUI toolkit. It talks to whatever front end is running (the wx
// main window, the terminal front end, a test recorder) through this interface only.
// Every hook may be called from any thread (list thread, download thread, download manager,
// workers); an implementation marshals to its UI thread itself. Hooks that return a value
// block the caller until the answer is there. No hook throws.
#pragma once

#include <cstdint>
#include <string>

#include "core/DownEvent.h"

// The texts the window shows while a run goes on.
enum class EStatus : uint8_t {
    Run,       // status line 1: the listing's or the download's progress over the albums
    Picture,   // status line 2: the current album's pictures
    ListTitle, // the album list's title, "相册列表(共N个)"
};

// The two history lists of the window's drop-downs.
enum class EHistory : uint8_t {
    Address, // addresses listed before
    Folder,  // save folders used before
};

// Message-box styles and answers (the values the dialog library has always used, so callers
// can combine them as they are used to).
inline constexpr int MB_OK = 0x0000;
inline constexpr int MB_OKCANCEL = 0x0001;
inline constexpr int MB_YESNO = 0x0004;
inline constexpr int MB_ICONERROR = 0x0010;
inline constexpr int MB_ICONQUESTION = 0x0020;
inline constexpr int MB_ICONWARNING = 0x0030;
inline constexpr int MB_ICONINFORMATION = 0x0040;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// What the core tells the user in a box of its own; each front end words it. The window shows
// NoticeText, the program's own texts.
enum class ENotice : uint8_t {
    EmptyAddress,       // the listing got no address
    NoScheme,           // the address lacks "http://" or "https://"
    NoSaveFolder,       // the download got no save folder
    FolderNotCreated,   // strDetail: the folder on the way that could not be made
    SaveFolderUnusable, // the save folder cannot be made (follows FolderNotCreated)
    NoAlbumChosen,      // the download got no album
    UnknownSite,        // the album list names a site this edition does not serve
    ThreadFailed,       // the download manager's thread could not start
    UnsafeAlbumFile,    // strDetail: the one line naming a link or another user's folder, refused
};

// What the core asks the user; each front end answers. The window asks QuestionText.
enum class EQuestion : uint8_t {
    KeepStoppedPictures, // the listing was stopped: download the pictures found so far?
};

std::u16string NoticeText(ENotice eNotice, const std::u16string& strDetail = u"");
std::u16string QuestionText(EQuestion eQuestion);

struct ST_RUNREQUEST;

class WindowHooks {
  public:
    virtual ~WindowHooks() = default;

    // ---- run states ----
    // Switch the controls into / out of listing; they set m_byListState to 1 / 0.
    virtual void BeginListUI() = 0;
    virtual void EndListUI() = 0;
    // Switch the controls into / out of downloading; they set m_byDownState to 1 / 0.
    // EndDownloadUI also shows "下载完毕".
    virtual void BeginDownloadUI() = 0;
    virtual void EndDownloadUI() = 0;
    // Does what a press of "下载" does: with m_byDownState at 0, sets it to 1 and starts
    // DownAlbumFunc on a new thread with a request for the chosen albums; otherwise asks the
    // running download to stop. The listing calls it after SelectEverything with its own request,
    // whose folder and overrides a front end without a window of its own carries over.
    virtual void RunDownloadCommand(const ST_RUNREQUEST& listing) = 0;

    // ---- album rows ----
    // Shows the album at this position of the album list's vecAlbums.
    virtual void AddAlbumRow(int nAlbumPos) = 0;
    // Fits every row to its tallest cell once a list has been built.
    virtual void FitRowHeights() = 0;
    // Repaints the rows after a batch of changes.
    virtual void RedrawGrid() = 0;
    // Ticks every album row.
    virtual void SelectEverything() = 0;

    // ---- progress ----
    virtual void ShowStatus(EStatus eWhere, const std::u16string& strText) = 0;
    // History drop-downs: drop every entry / append one entry.
    virtual void ResetHistory(EHistory eList) = 0;
    virtual void AddHistoryEntry(EHistory eList, const std::u16string& strText) = 0;

    // ---- notices and questions ----
    // The core tells and asks only through these two. By default they are the window's boxes,
    // with the program's own texts; a front end with words of its own overrides them.
    virtual void Notify(ENotice eNotice, const std::u16string& strDetail = u"");
    // True for yes. A question asked while the window is closing is answered no.
    virtual bool Ask(EQuestion eQuestion);
    // A modal message box; returns the answer (IDOK, IDYES, IDNO, ...). Questions asked while
    // the window is closing are answered IDNO.
    virtual int MessageBox(const std::u16string& strText, const std::u16string& strCaption = u"",
                           int nStyle = MB_OK) = 0;

    // ---- shell and notices ----
    // Opens a folder in the system file browser.
    virtual void OpenFolder(const std::u16string& strPath) = 0;
    // The manager of one album has ended after nElapsedSec seconds, nTotal pictures in the job.
    // Returns once the front end has taken it.
    virtual void DownNotify(uint32_t nElapsedSec, uint32_t nTotal) = 0;

    // ---- typed outcomes (DownEvent.h) ----
    // What happened, as data: pictures found, saved, failed, listing and album ends. Called from
    // any thread, possibly from several workers at once; must not block for long.
    virtual void OnDownEvent(const ST_DOWNEVENT& ev) {}
};

// A front end that ignores everything: questions are answered IDNO.
// The working state points at it until a real front end is attached, so the core never needs
// to check for a missing window.
WindowHooks& NullWindowHooks();
