// CWorkState: the working state the main window owns for the life of the process and lends to
// the core procedures (list thread, download thread, adapters, naming step) by reference.
//
// State bytes are atomics: buttons on the UI thread write them while worker threads poll them.
// The strings are written by the list thread only while the download command is disabled and
// read afterwards, as the window keeps the two commands apart. The window is reached only
// through m_pHooks (never null).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/AlbumList.h"
#include "core/RunRequest.h"
#include "core/SiteTable.h"
#include "core/SoftDat.h"
#include "core/WindowHooks.h"

// Values of m_byListState and m_byDownState.
inline constexpr uint8_t STATE_IDLE = 0;
inline constexpr uint8_t STATE_BUSY = 1;
inline constexpr uint8_t LIST_STOP_ASKED = 2; // second press of "获取相册" (read by nothing)
inline constexpr uint8_t DOWN_ALBUM_DONE = 2; // the naming step ended this album's enumeration
inline constexpr uint8_t DOWN_STOP_ASKED = 3; // the user pressed "下载" again

class IPageCollector;        // sites/PageCollector.h
struct ST_COLLECTEDPROFILES; // sites/Collected.cpp

class CWorkState {
  public:
    CWorkState() = default;
    CWorkState(const CWorkState&) = delete;
    CWorkState& operator=(const CWorkState&) = delete;

    std::atomic<int32_t> m_nSiteType{0};   // working site index (17 in this edition)
    std::atomic<uint8_t> m_bReady{0};      // 1 once start-up has finished
    std::atomic<uint8_t> m_byListState{0}; // 0 idle, 1 listing, 2 stop asked
    std::atomic<uint8_t> m_byDownState{0}; // 0 idle, 1 downloading, 2 album done, 3 stop asked
    std::atomic<uint8_t> m_bPreview{0};    // 1 while the grid shows thumbnails
    std::atomic<int32_t> m_nQQSubType{-1}; // QQ sub-type, -1 before each list

    std::u16string m_strSubDir1; // sub-folders an adapter may set while listing; escape ?8
    std::u16string m_strSubDir2;
    std::u16string m_strSiteBase; // scheme and host part of the typed address
    std::u16string m_strProfile;  // profile the album list was built from
    std::u16string m_strLastMark; // last-download marker of the current album

    std::unique_ptr<ST_ALBUMLIST> m_pAlbumList = std::make_unique<ST_ALBUMLIST>();
    // The picture job of the album being downloaded, with the engine's run flags and counters.
    // It keeps its long-standing name, but belongs to this working state: every procedure reaches
    // it through the state it is given, so each working state (each test's too) has its own.
    const std::unique_ptr<ST_DOWNJOB> g_pJob = std::make_unique<ST_DOWNJOB>();
    ST_SOFTDAT m_SoftDat{};     // the settings image, loaded once
    ST_EXTSET m_ExtSet;         // INI values, re-read at every list and download
    std::u16string m_strAppDir; // settings folder, ends in '/'

    WindowHooks* m_pHooks = &NullWindowHooks();

    WindowHooks& Hooks() const { return *m_pHooks; }

    // Records of the working site, indexed at the moment of use (an index outside the table
    // falls back to slot 0 rather than reading past it).
    ST_DOWNPARAM& CurDownParam() { return m_SoftDat.DownParam[SiteSlot()]; }
    ST_SITESET& CurSiteSet() { return m_SoftDat.SiteSet[SiteSlot()]; }
    const ST_SITESET& CurSiteSet() const { return m_SoftDat.SiteSet[SiteSlot()]; }
    int SiteSlot() const
    {
        int n = m_nSiteType.load();
        return (n >= 0 && n < SITE_SLOTS) ? n : 0;
    }

    // The store's operations on this state's settings folder.
    // LoadSoftDat also refills the two history combos from the image.
    bool LoadSoftDat();
    // The list thread inserts into the address history and saves while the window may insert a
    // chosen or dropped folder: one lock keeps the history arrays and the file whole.
    bool SaveSoftDat()
    {
        std::lock_guard<std::mutex> lock(m_mxSoftDat);
        return ::SaveSoftDat(m_SoftDat, m_strAppDir);
    }
    int AddHistory(int nList, const std::u16string& text)
    {
        std::lock_guard<std::mutex> lock(m_mxSoftDat);
        return ::AddHistory(m_SoftDat, nList, text);
    }
    // Re-reads the extension INI into m_ExtSet.
    void ReadExtIni();

    // The UI thread changes settings (menu toggles, a dialog's OK) while the download thread
    // names pictures: changes go through EditSoftDat, and the download thread takes a copy of the
    // working site's settings per album (TakeJobSettings), so a change applies from the next album.
    // f must not call SaveSoftDat or AddHistory (same lock).
    template <class F> auto EditSoftDat(F&& f)
    {
        std::lock_guard<std::mutex> lock(m_mxSoftDat);
        return f();
    }
    // Copies the working site's settings with the run's overrides laid over them: the naming
    // rules into m_JobSet, the download parameters into the result.
    ST_DOWNPARAM TakeJobSettings(const ST_RUNOVERRIDES& over)
    {
        ST_DOWNPARAM param;
        {
            std::lock_guard<std::mutex> lock(m_mxSoftDat);
            m_JobSet = CurSiteSet();
            param = CurDownParam();
        }
        over.ApplyTo(param, m_JobSet);
        return param;
    }
    ST_SITESET m_JobSet{}; // the working site's settings for the album being downloaded

    // The post-metadata options as stored (read with the INI; the window changes them through
    // EditSoftDat), and the copy with the run's overrides that the album being downloaded uses.
    ST_METASET m_MetaSet{};
    ST_METASET TakeMetaSettings(const ST_RUNOVERRIDES& over)
    {
        ST_METASET set;
        {
            std::lock_guard<std::mutex> lock(m_mxSoftDat);
            set = m_MetaSet;
        }
        over.meta.ApplyTo(set);
        return set;
    }

    // Re-fetch pictures the download record shows as saved (the command line's --redownload).
    std::atomic<bool> m_bIgnoreRecord{false};

    // The browser that collects a profile whose page the query route cannot read (the front end
    // sets it; null: no browser, such a profile ends with EListEnd::NoBrowser). With
    // m_bBrowserRoute the query route is skipped and every profile is collected in it.
    IPageCollector* m_pCollector = nullptr;
    std::atomic<bool> m_bBrowserRoute{false};

    // Profiles collected in the browser for this state's album list, kept by sites/Collected.cpp
    // (made there on first use); m_mxCollected guards the pointer and the store.
    std::mutex m_mxCollected;
    std::shared_ptr<ST_COLLECTEDPROFILES> m_pCollected;

  private:
    std::mutex m_mxSoftDat;
};

// ---- typed outcomes of the current album (st.g_pJob), sent through the hooks ----
// How the enumeration of album nAlbum ended. The first end other than Complete sticks (a later
// Complete never hides an early end). Called by the site adapters on the download thread.
void ReportListEnd(CWorkState& st, int nAlbum, EListEnd eEnd, int nHttpStatus = 0);
// The same with what a browser collect knows: the wait a rate limit asked for, the posts the
// profile states (-1: not stated) and the posts collected.
void ReportListEnd(CWorkState& st, int nAlbum, EListEnd eEnd, int nHttpStatus, uint32_t nWaitSec,
                   int32_t nStatedPosts, uint32_t nCollectedPosts);
// A picture the adapter found but could not put into the job (a video whose post view failed):
// it counts as a failed picture of the album.
void ReportUnlistedFailure(CWorkState& st, int nAlbum, const std::u16string& strUrl, EFailReason eReason,
                           int nHttpStatus = 0);
