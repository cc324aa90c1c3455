// Shared fixture of the download engine tests: a fresh temporary save folder, and a fresh working
// state (with its own empty job and run flags) on the Instagram slot with every naming rule empty,
// wired to recording hooks.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/WorkState.h"
#include "download/DownProc.h"
#include "download/DownRecord.h"
#include "download/PicFix.h"
#include "download/PicJob.h"
#include "support/RecordingHooks.h"
#include "text/StringCtrl.h"

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::u16string U16(const std::string& utf8)
{
    return FromUtf8(utf8);
}

// Recording hooks that keep the typed events as well.
class EventHooks : public RecordingHooks {
  public:
    void OnDownEvent(const ST_DOWNEVENT& ev) override
    {
        std::lock_guard lk(m_evMx);
        m_events.push_back(ev);
    }
    std::vector<ST_DOWNEVENT> Events(EDownEvent eKind) const
    {
        std::lock_guard lk(m_evMx);
        std::vector<ST_DOWNEVENT> out;
        for (const ST_DOWNEVENT& ev : m_events)
            if (ev.eKind == eKind)
                out.push_back(ev);
        return out;
    }
    void ClearEvents()
    {
        std::lock_guard lk(m_evMx);
        m_events.clear();
    }

  private:
    mutable std::mutex m_evMx;
    std::vector<ST_DOWNEVENT> m_events;
};

// An album's counts and the events that were sent for its pictures.
struct AlbumOutcome {
    ST_DOWNEVENT counts; // as its AlbumFinished event gives them
    uint32_t nSavedEvents = 0, nAlreadyEvents = 0, nFailedEvents = 0, nSkippedEvents = 0;
};

class DownFixture : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "albumora-dl-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        st.m_nSiteType = 17;
        st.m_pHooks = &hooks;
        hooks.Attach(&st);
        Job().strFolder = Base();
        Job().hNotifyWnd = &hooks;
        Job().dwTimeoutSec = 10;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // The save folder as the job holds it: ending in '/'.
    std::u16string Base() const { return U16(m_dir.string() + "/"); }
    ST_SITESET& Set() { return st.CurSiteSet(); }
    ST_DOWNJOB& Job() { return *st.g_pJob; }
    // Adds an album and returns its position.
    int AddAlbum(const std::u16string& strName)
    {
        ST_PERLISTRECORD rec;
        rec.strName = strName;
        return st.m_pAlbumList->AddAlbum(rec) - 1;
    }
    std::vector<std::u16string> Names() const { return st.g_pJob->arrName; }

    // One album as the controller runs it: named, downloaded, its extensions fixed when the option
    // is on, its record closed. Checks that the events say what the counts say.
    AlbumOutcome RunAlbum(int nAlbum, const std::vector<std::u16string>& urls,
                          const std::vector<std::u16string>& captions = {})
    {
        Job().Reset(Base());
        Job().nAlbum = nAlbum;
        hooks.ClearEvents();
        for (size_t i = 0; i < urls.size(); ++i)
            AddPicToJob(st, urls[i], i < captions.size() ? captions[i] : u"", u"", nAlbum);
        std::thread t = StartDownPicFunc(Job(), m_nThreads);
        if (t.joinable())
            t.join();
        if (st.m_JobSet.wFlags & SSF_FIX_FORMAT)
            FixJobFormat(Job());
        RecordOf(Job()).Close();
        AlbumOutcome out;
        FillAlbumCounts(Job(), static_cast<uint32_t>(Job().nFinished.load()), out.counts);
        for (const ST_DOWNEVENT& ev : hooks.Events(EDownEvent::PictureSaved))
            ++(ev.bAlready ? out.nAlreadyEvents : out.nSavedEvents);
        out.nFailedEvents = static_cast<uint32_t>(hooks.Events(EDownEvent::PictureFailed).size());
        out.nSkippedEvents = static_cast<uint32_t>(hooks.Events(EDownEvent::PictureSkipped).size());
        const ST_DOWNEVENT& c = out.counts;
        EXPECT_EQ(c.nSaved, out.nSavedEvents);
        EXPECT_EQ(c.nAlready, out.nAlreadyEvents);
        EXPECT_EQ(c.nFailed, out.nFailedEvents);
        EXPECT_EQ(c.nSkipped, out.nSkippedEvents);
        EXPECT_EQ(c.nSaved + c.nAlready + c.nFailed + c.nSkipped + c.nNotTried, urls.size());
        return out;
    }
    fs::path Folder() const { return fs::path(ToUtf8(st.g_pJob->strFolder)); }

    fs::path m_dir;
    CWorkState st;
    EventHooks hooks;
    uint32_t m_nThreads = 5; // workers of the album's manager
};
