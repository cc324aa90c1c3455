// Keys, close boxes and placement of the main window and its dialogs, driven with real input:
// XTest key presses and clicks (wxUIActionSimulator), and the close box as the window manager
// reports it (a WM_DELETE_WINDOW client message sent to the window through the X server).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>
#include <wx/webview.h>

#include "CloseBox.h"
#include "DialogTestSupport.h"
#include "core/WorkState.h"
#include "grid/MyGridCtrl.h"
#include "shell/DlgDownSet.h"
#include "shell/DlgFind.h"
#include "shell/DlgSaveSet.h"
#include "shell/DlgWebOpen.h"
#include "shell/MenuCommands.h"
#include "shell/VelloriaDlg.h"

using namespace dialogs_test;
using albumora_test::PumpEvents;
using albumora_test::PumpUntil;

namespace {

// Gives a window the keyboard: without a window manager the X focus follows what we set.
void Focus(wxWindow* pWindow)
{
    pWindow->Raise();
    pWindow->SetFocus();
    PumpEvents(150);
}

void PressKey(int nKey)
{
    wxUIActionSimulator sim;
    sim.Char(nKey);
    PumpEvents(300);
}

// A shown main window without start-up thread, in its own settings folder.
struct CMainFixture {
    CTempDir dir;
    wxWeakRef<CVelloriaDlg> pMain;
    CMainFixture()
    {
        pMain = new CVelloriaDlg(dir.Path16(), false);
        pMain->Move(20, 20);
        pMain->Show();
        PumpEvents(300);
    }
    ~CMainFixture()
    {
        if (pMain)
            pMain->Destroy();
        PumpEvents(50);
    }
};

} // namespace

TEST(MainWindowKeys, EscapeClosesAnOpenMenuOrTheFindBoxBeforeTheProgram)
{
    CMainFixture f;
    int nOpen = 0, nClose = 0;
    f.pMain->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& e) {
        ++nOpen;
        e.Skip();
    });
    f.pMain->Bind(wxEVT_MENU_CLOSE, [&](wxMenuEvent& e) {
        ++nClose;
        e.Skip();
    });
    Focus(f.pMain);

    wxMenuBar* pBar = f.pMain->GetMenuBar();
    wxUIActionSimulator sim;
    sim.MouseMove(pBar->GetScreenPosition() + wxPoint(75, pBar->GetSize().y / 2));
    PumpEvents(100);
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return nOpen > 0; }, 5000));
    PumpEvents(200);

    PressKey(WXK_ESCAPE);
    ASSERT_TRUE(f.pMain) << "Escape on an open menu ended the program";
    EXPECT_TRUE(PumpUntil([&] { return nClose > 0; }, 3000)) << "the menu is still open";

    // The find box is the next thing Escape closes.
    f.pMain->Grid()->SetFocus();
    ShowFindBox(f.pMain, f.pMain->m_pDlgFind, f.pMain->Grid());
    PumpEvents(200);
    Focus(f.pMain);
    PressKey(WXK_ESCAPE);
    ASSERT_TRUE(f.pMain);
    EXPECT_FALSE(f.pMain->m_pDlgFind->IsShown());
    EXPECT_FALSE(f.pMain->Grid()->m_bFindOpen);

    // With nothing open, Escape ends the program as it always did.
    Focus(f.pMain);
    PressKey(WXK_ESCAPE);
    EXPECT_TRUE(PumpUntil([&] { return !f.pMain; }, 3000));
}

namespace {

std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Clicks into an edit of the shown dialog, replaces its text by typing, and waits until the
// edit shows it.
bool TypeInto(wxWindow* pDlg, int nId, const wxString& strText)
{
    auto* pEdit = static_cast<wxTextCtrl*>(pDlg->FindWindow(nId));
    wxUIActionSimulator sim;
    sim.MouseMove(pEdit->GetScreenRect().GetPosition() + pEdit->GetSize() / 2);
    sim.MouseClick();
    PumpEvents(100);
    pEdit->SelectAll();
    sim.Text(strText.utf8_str());
    return PumpUntil([&] { return pEdit->GetValue() == strText; }, 3000);
}

} // namespace

TEST(SettingsDialogs, EscapeAndCloseBoxCancelWithoutSaving)
{
    enum EWay { Escape, CloseBox };
    const struct {
        int nCommand, nEdit;
        const char* szTyped;
        EWay eWay;
    } kCases[] = {
        {ID_DOWN_SET, CDlgDownSet::IDC_THREADS, "7", Escape},
        {ID_DOWN_SET, CDlgDownSet::IDC_THREADS, "7", CloseBox},
        {ID_DOWN_SET, CDlgDownSet::IDC_THREADS, "0", CloseBox}, // invalid: still closes, no message
        {ID_SAVE_SET, CDlgSaveSet::IDC_PREFIX, "changed", Escape},
        {ID_SAVE_SET, CDlgSaveSet::IDC_PREFIX, "changed", CloseBox},
    };
    CMainFixture f;
    CVelloriaDlg& main = *f.pMain;
    main.Work().CurDownParam().wThreads = 5;
    SzSet(main.Work().CurSiteSet().szPrefix, u"old_");
    ASSERT_TRUE(main.Work().SaveSoftDat());
    const std::string strSoftDat = f.dir.Path() + "soft.dat";

    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.nCommand == ID_DOWN_SET ? "download parameters" : "file names") + ", " +
                     c.szTyped + (c.eWay == Escape ? ", Escape" : ", close box"));
        const std::string strBefore = ReadFile(strSoftDat);
        const ST_SOFTDAT datBefore = main.Work().m_SoftDat;
        CModalScript script;
        bool bTyped = false, bEnded = false;
        script.m_fnOnDialog = [&](wxDialog* pDlg) {
            bTyped = TypeInto(pDlg, c.nEdit, wxString::FromUTF8(c.szTyped));
            if (c.eWay == Escape) {
                Focus(pDlg->FindWindow(c.nEdit));
                PressKey(WXK_ESCAPE);
            } else {
                SendCloseBox(pDlg);
            }
            bEnded = PumpUntil([&] { return !pDlg->IsModal(); }, 3000);
            if (!bEnded)
                pDlg->EndModal(wxID_CANCEL); // the test must go on
        };
        wxCommandEvent choose(wxEVT_MENU, MenuItemId(c.nCommand));
        main.GetEventHandler()->ProcessEvent(choose);
        EXPECT_TRUE(bTyped);
        EXPECT_TRUE(bEnded) << "the dialog could not be dismissed";
        EXPECT_TRUE(script.m_arMessages.empty()) << script.m_arMessages[0];
        EXPECT_EQ(ReadFile(strSoftDat), strBefore);
        EXPECT_EQ(0, memcmp(&main.Work().m_SoftDat, &datBefore, sizeof datBefore));

        // Reopened, the dialog shows the old value.
        wxString strShown;
        script.m_fnOnDialog = [&](wxDialog* pDlg) {
            strShown = static_cast<wxTextCtrl*>(pDlg->FindWindow(c.nEdit))->GetValue();
            pDlg->EndModal(wxID_CANCEL);
        };
        main.GetEventHandler()->ProcessEvent(choose);
        EXPECT_EQ(strShown, c.nCommand == ID_DOWN_SET ? "5" : "old_");
    }
}

namespace {

// Runs one test of this executable again in a fresh virtual display of the given size; true when
// it passed there.
bool RunOnScreenOfSize(const char* szTest, int nWidth, int nHeight)
{
    char szSelf[4096];
    const ssize_t n = readlink("/proc/self/exe", szSelf, sizeof szSelf - 1);
    if (n <= 0)
        return false;
    szSelf[n] = 0;
    const std::string strCommand = "xvfb-run -a -s '-screen 0 " + std::to_string(nWidth) + "x" +
                                   std::to_string(nHeight) + "x24 -nolisten tcp' '" + szSelf +
                                   "' --gtest_filter=" + szTest + " >&2";
    return std::system(strCommand.c_str()) == 0;
}

} // namespace

TEST(WebLoginWindow, FitsA1024x768ScreenAndClosesOnEscape)
{
    const wxRect rcArea = wxDisplay(0u).GetClientArea();
    if (wxDisplay(0u).GetGeometry().GetSize() != wxSize(1024, 768)) {
        EXPECT_TRUE(RunOnScreenOfSize("WebLoginWindow.FitsA1024x768ScreenAndClosesOnEscape", 1024, 768));
        return;
    }
    CMainFixture f;
    CModalScript script;
    wxRect rcWindow, rcAddress, rcOpen;
    bool bEnded = false;
    script.m_fnOnDialog = [&](wxDialog* pDlg) {
        auto* pWeb = static_cast<CDlgWebOpen*>(pDlg);
        PumpEvents(200);
        rcWindow = pWeb->GetScreenRect();
        rcAddress = pWeb->AddressBox()->GetScreenRect();
        rcOpen = pWeb->OpenButton()->GetScreenRect();
        Focus(pWeb->AddressBox());
        PressKey(WXK_ESCAPE);
        bEnded = PumpUntil([&] { return !pDlg->IsModal(); }, 3000);
        if (!bEnded)
            pDlg->EndModal(wxID_CANCEL);
    };
    CDlgWebOpen* pWebLogin = nullptr;
    OpenWebLogin(f.pMain, pWebLogin, false, u"");
    EXPECT_EQ(script.m_nDialogs, 1);
    EXPECT_TRUE(bEnded) << "Escape did not close the modal login window";
    EXPECT_TRUE(rcArea.Contains(rcWindow))
        << rcWindow.x << "," << rcWindow.y << " " << rcWindow.width << "x" << rcWindow.height;
    // The address row is on the screen, inside the window.
    EXPECT_TRUE(rcArea.Contains(rcAddress));
    EXPECT_TRUE(rcArea.Contains(rcOpen));
    EXPECT_TRUE(rcWindow.Contains(rcOpen));

    // Modeless, Escape and the close box hide the window.
    OpenWebLogin(f.pMain, pWebLogin, true, u"");
    ASSERT_NE(pWebLogin, nullptr);
    PumpEvents(200);
    EXPECT_TRUE(rcArea.Contains(pWebLogin->GetScreenRect()));
    // From the page too, where the user logs in.
    wxUIActionSimulator sim;
    sim.MouseMove(pWebLogin->Browser()->GetScreenRect().GetPosition() + wxPoint(200, 200));
    sim.MouseClick();
    PumpEvents(200);
    PressKey(WXK_ESCAPE);
    EXPECT_TRUE(PumpUntil([&] { return !pWebLogin->IsShown(); }, 3000));
    pWebLogin->Show();
    PumpEvents(200);
    ASSERT_TRUE(SendCloseBox(pWebLogin));
    EXPECT_TRUE(PumpUntil([&] { return !pWebLogin->IsShown(); }, 3000));
    pWebLogin->Destroy();
}

// The address row (site, address, "获取相册", "下载") and the folder row ("保存路径:", folder,
// "设置", "打开") each line up on one centre line, and the two rows keep a clear gap between
// them and stay between the status line and the album list's frame.
TEST(MainWindowLayout, InputRowsLineUpWithAGap)
{
    CMainFixture f;
    auto Rect = [&](int nId) { return f.pMain->FindWindow(nId)->GetRect(); };
    auto Centre = [](const wxRect& rc) { return rc.y + rc.height / 2.0; };
    const int kRows[2][4] = {{IDC_URL_BOX, IDC_SITE_COMBO, IDC_LIST_BUTTON, IDC_DOWN_BUTTON},
                             {IDC_PATH_BOX, IDC_CHOOSE_DIR, IDC_OPEN_DIR, IDC_PATH_LABEL}};
    for (const auto& row : kRows) {
        const double dCentre = Centre(Rect(row[0]));
        for (int nId : row) {
            SCOPED_TRACE(nId);
            EXPECT_NEAR(Centre(Rect(nId)), dCentre, 1.0);
        }
    }
    // The label's text sits at the height of the box's text: a label as tall as its text.
    const wxWindow* pLabel = f.pMain->FindWindow(IDC_PATH_LABEL);
    EXPECT_LE(pLabel->GetSize().y, pLabel->GetBestSize().y + 1);

    const wxRect rcUrl = Rect(IDC_URL_BOX), rcPath = Rect(IDC_PATH_BOX);
    EXPECT_GE(rcPath.y - rcUrl.GetBottom() - 1, 6) << "the rows nearly touch";
    EXPECT_GE(rcUrl.y, Rect(IDC_STATUS1).GetBottom());
    EXPECT_LE(rcPath.GetBottom(), Rect(IDC_ALBUM_GROUP).y);
}
