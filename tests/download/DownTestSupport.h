// Shared fixture of the download engine tests: a fresh temporary save folder, and a fresh working
// state (with its own empty job and run flags) on the Instagram slot with every naming rule empty,
// wired to recording hooks.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/WorkState.h"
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
    fs::path Folder() const { return fs::path(ToUtf8(st.g_pJob->strFolder)); }

    fs::path m_dir;
    CWorkState st;
    RecordingHooks hooks;
};
