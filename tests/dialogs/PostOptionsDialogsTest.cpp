// The window's parts of the post options and the browser login, driven with real clicks: the
// download settings' post check boxes, and "从浏览器导入登录" importing a Firefox profile's session
// into the settings folder's cookies.txt after the account is shown.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/uiaction.h>

#include <ctime>
#include <fstream>

#include "DialogTestSupport.h"
#include "core/WorkState.h"
#include "net/CookieStore.h"
#include "shell/DlgBrowserLogin.h"
#include "shell/DlgDownSet.h"

using namespace dialogs_test;
using albumora_test::PumpEvents;

namespace {

void ClickOn(wxWindow* pWindow)
{
    wxUIActionSimulator sim;
    const wxRect rc = pWindow->GetScreenRect();
    sim.MouseMove(wxPoint(rc.x + std::min(8, rc.width / 2), rc.y + rc.height / 2));
    PumpEvents(40);
    sim.MouseClick();
    PumpEvents(80);
}

// Answers the question box with Yes (recording its text) and lets the test act in other dialogs.
class CYesScript : public wxModalDialogHook {
  public:
    CYesScript() { Register(); }
    ~CYesScript() override { Unregister(); }
    std::vector<wxString> m_arMessages;
    std::function<void(wxDialog*)> m_fnOnDialog;

  protected:
    int Enter(wxDialog* pDialog) override
    {
        if (auto* pBox = dynamic_cast<wxMessageDialogBase*>(pDialog)) {
            m_arMessages.push_back(pBox->GetMessage());
            return wxID_YES;
        }
        if (m_fnOnDialog) {
            auto fn = m_fnOnDialog;
            wxTheApp->CallAfter([pDialog, fn] { fn(pDialog); });
        }
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

} // namespace

// The three boxes show the stored options and a click changes only the one clicked; OK writes
// them back, and the dialog without options keeps its old layout.
TEST(DlgDownSet, PostOptionBoxesFollowClicks)
{
    ST_DOWNPARAM param{0, 0, 5, 30};
    ST_METASET meta;
    meta.bEmbedMeta = true;
    CModalScript script;
    auto* pDlg = new CDlgDownSet(nullptr, &param, &meta);
    EXPECT_FALSE(static_cast<wxCheckBox*>(pDlg->FindWindow(CDlgDownSet::IDC_WRITE_META))->GetValue());
    EXPECT_TRUE(static_cast<wxCheckBox*>(pDlg->FindWindow(CDlgDownSet::IDC_EMBED_META))->GetValue());
    script.m_fnOnDialog = [&](wxDialog* pShown) {
        ClickOn(pShown->FindWindow(CDlgDownSet::IDC_WRITE_META));
        ClickOn(pShown->FindWindow(CDlgDownSet::IDC_DATE_IN_NAME));
        ClickOn(pShown->FindWindow(CDlgDownSet::IDC_OK));
        if (pShown->IsModal())
            pShown->EndModal(wxID_CANCEL);
    };
    EXPECT_EQ(pDlg->ShowModal(), wxID_OK);
    pDlg->Destroy();
    EXPECT_TRUE(meta.bWriteMeta);
    EXPECT_TRUE(meta.bEmbedMeta);
    EXPECT_TRUE(meta.bDateInName);

    auto* pOld = new CDlgDownSet(nullptr, &param);
    EXPECT_EQ(pOld->FindWindow(CDlgDownSet::IDC_WRITE_META), nullptr);
    pOld->Destroy();

    // Kept beside soft.dat, read back as saved.
    CTempDir dir;
    ASSERT_TRUE(SaveMetaSet(meta, dir.Path16()));
    const ST_METASET back = LoadMetaSet(dir.Path16());
    EXPECT_TRUE(back.bWriteMeta && back.bEmbedMeta && back.bDateInName);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "soft.dat"));
}

// The newest Firefox profile is offered first; importing it asks with the account and then puts
// the session into cookies.txt (0600), without the other site's cookies.
TEST(DlgBrowserLogin, ImportsTheChosenProfileAfterShowingTheAccount)
{
    CTempDir home, settings;
    const std::string strOldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.Path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    const std::string profile = home.Path() + ".mozilla/firefox/ab12.default-esr";
    std::filesystem::create_directories(profile);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((profile + "/cookies.sqlite").c_str(), &db), SQLITE_OK);
    const std::string strLater = std::to_string(std::time(nullptr) + 86400);
    const std::string sql =
        "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, path TEXT, "
        "expiry INTEGER, isSecure INTEGER, isHttpOnly INTEGER);"
        "INSERT INTO moz_cookies (name, value, host, path, expiry, isSecure, isHttpOnly) VALUES "
        "('sessionid', 'SeSs', '.instagram.com', '/', " +
        strLater +
        ", 1, 1),"
        "('ds_user_id', '777', '.instagram.com', '/', " +
        strLater +
        ", 1, 0),"
        "('sessionid', 'OTHER', '.example.org', '/', " +
        strLater + ", 1, 1);";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    ASSERT_TRUE(InitCookieStore(settings.Path16()));
    CWorkState st;
    st.m_strAppDir = settings.Path16();
    CYesScript script;
    auto* pDlg = new CDlgBrowserLogin(nullptr, st);
    ASSERT_TRUE(pDlg->HasProfiles());
    auto* pList = static_cast<wxListBox*>(pDlg->FindWindow(CDlgBrowserLogin::IDC_PROFILE_LIST));
    ASSERT_EQ(pList->GetCount(), 1u);
    EXPECT_TRUE(pList->GetString(0).Contains("ab12.default-esr"));
    script.m_fnOnDialog = [&](wxDialog* pShown) {
        ClickOn(pShown->FindWindow(CDlgBrowserLogin::IDC_IMPORT));
        if (pShown->IsModal())
            pShown->EndModal(wxID_CANCEL);
    };
    EXPECT_EQ(pDlg->ShowModal(), wxID_OK);
    EXPECT_EQ(pDlg->ImportedAccount(), "777");
    pDlg->Destroy();
    ASSERT_EQ(script.m_arMessages.size(), 1u);
    EXPECT_TRUE(script.m_arMessages[0].Contains("777")) << script.m_arMessages[0];

    const std::string file = settings.Path() + "cookies.txt";
    struct stat sb {};
    ASSERT_EQ(::stat(file.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("sessionid\tSeSs"), std::string::npos) << text;
    EXPECT_EQ(text.find("OTHER"), std::string::npos) << text;
    ClearCookies();
    ::setenv("HOME", strOldHome.c_str(), 1);
}
