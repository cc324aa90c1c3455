// The two settings dialogs on live records: range checks, cuts, radio groups, the help text,
// and that only OK changes the record and (through the menu) soft.dat.
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "DialogTestSupport.h"
#include "shell/DlgDownSet.h"
#include "shell/DlgSaveSet.h"

using namespace dialogs_test;

namespace {

void SetEdit(wxWindow* pDlg, int nId, const wxString& strText)
{
    static_cast<wxTextCtrl*>(pDlg->FindWindow(nId))->SetValue(strText);
}

} // namespace

TEST(DlgDownSet, ShowsTheRecordAndChecksRanges)
{
    struct Case {
        const char *szThreads, *szTimeout, *szMin, *szMax;
        bool bAccepted;
        const char* pszBox = ""; // the refusal's text: the field and its rule
    } kCases[] = {
        {"15", "10", "0", "0", true}, // both limits, and sizes of 0
        {"1", "600", "20", "4000", true},
        {" 7 ", "+30", "5", "9", true}, // blanks and a sign are still numbers
        {"0", "10", "0", "0", false, "参数错误：线程数须为1~15"},
        {"16", "10", "0", "0", false, "参数错误：线程数须为1~15"},
        {"5", "9", "0", "0", false, "参数错误：超时须为10~65535秒"},
        {"abc", "30", "0", "0", false, "参数错误：线程数须为1~15"}, // not a number reads as 0
        {"5", "30x", "0", "0", false, "参数错误：超时须为10~65535秒"},
        {"-5", "30", "0", "0", false, "参数错误：线程数须为1~15"},
        // would become a 64 MB minimum in the 16-bit field
        {"5", "30", "-1", "0", false, "参数错误：图片最小值须为0~65535K"},
        {"5", "70000", "0", "0", false, "参数错误：超时须为10~65535秒"}, // would wrap to 4464 seconds
        {"99999999999999999999", "30", "0", "0", false, "参数错误：线程数须为1~15"},
        {"5", "30", "0", "70000", false, "参数错误：图片最大值须为0~65535K（0表示不限）"},
        // a minimum above the maximum refuses every picture
        {"5", "30", "200", "100", false, "参数错误：图片最小值不能大于最大值（最大值为0表示不限）"},
        {"5", "30", "200", "200", true},
        {"5", "30", "200", "0", true}, // a maximum of 0 sets no upper limit
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.szThreads) + " / " + c.szTimeout + " / " + c.szMin + " / " + c.szMax);
        ST_DOWNPARAM param{100, 2000, 5, 30};
        const ST_DOWNPARAM before = param;
        CModalScript script;
        auto* pDlg = new CDlgDownSet(nullptr, &param);
        EXPECT_EQ(static_cast<wxTextCtrl*>(pDlg->FindWindow(CDlgDownSet::IDC_THREADS))->GetValue(), "5");
        EXPECT_EQ(static_cast<wxTextCtrl*>(pDlg->FindWindow(CDlgDownSet::IDC_TIMEOUT))->GetValue(), "30");
        EXPECT_EQ(static_cast<wxTextCtrl*>(pDlg->FindWindow(CDlgDownSet::IDC_MINSIZE))->GetValue(), "100");
        EXPECT_EQ(static_cast<wxTextCtrl*>(pDlg->FindWindow(CDlgDownSet::IDC_MAXSIZE))->GetValue(), "2000");
        int nResult = -1;
        script.m_fnOnDialog = [&](wxDialog* pShown) {
            SetEdit(pShown, CDlgDownSet::IDC_THREADS, c.szThreads);
            SetEdit(pShown, CDlgDownSet::IDC_TIMEOUT, c.szTimeout);
            SetEdit(pShown, CDlgDownSet::IDC_MINSIZE, c.szMin);
            SetEdit(pShown, CDlgDownSet::IDC_MAXSIZE, c.szMax);
            Press(pShown, CDlgDownSet::IDC_OK);
            if (pShown->IsModal()) // refused: the dialog stays open until cancelled
                pShown->EndModal(wxID_CANCEL);
        };
        nResult = pDlg->ShowModal();
        pDlg->Destroy();
        if (c.bAccepted) {
            EXPECT_EQ(nResult, wxID_OK);
            EXPECT_TRUE(script.m_arMessages.empty());
            EXPECT_EQ(param.wThreads, std::stoi(c.szThreads));
            EXPECT_EQ(param.wTimeoutSec, std::stoi(c.szTimeout));
            EXPECT_EQ(param.wMinSizeK, std::stoi(c.szMin));
            EXPECT_EQ(param.wMaxSizeK, std::stoi(c.szMax));
        } else {
            EXPECT_EQ(nResult, wxID_CANCEL);
            ASSERT_EQ(script.m_arMessages.size(), 1u);
            EXPECT_EQ(script.m_arMessages[0], wxString::FromUTF8(c.pszBox));
            EXPECT_EQ(0, memcmp(&param, &before, sizeof param));
        }
    }
}

// Typed and clicked as a user would: the refused minimum keeps the dialog open with the minimum
// focused, so the next keys go there; fixed, OK takes it.
TEST(DlgDownSet, ARefusedMinimumIsFocusedForTheUser)
{
    ST_DOWNPARAM param{100, 2000, 5, 30};
    CModalScript script;
    auto* pDlg = new CDlgDownSet(nullptr, &param);
    wxWindow* pFocusAfterRefusal = nullptr;
    script.m_fnOnDialog = [&](wxDialog* pShown) {
        wxUIActionSimulator sim;
        auto Type = [&](int nId, const char* psz) {
            auto* pEdit = static_cast<wxTextCtrl*>(pShown->FindWindow(nId));
            const wxRect rc = pEdit->GetScreenRect();
            sim.MouseMove(rc.GetPosition() + wxPoint(rc.width / 2, rc.height / 2));
            albumora_test::PumpEvents(50);
            sim.MouseClick();
            albumora_test::PumpEvents(50);
            pEdit->SelectAll();
            sim.Text(psz);
            albumora_test::PumpEvents(50);
        };
        auto ClickOk = [&] {
            const wxRect rc = pShown->FindWindow(CDlgDownSet::IDC_OK)->GetScreenRect();
            sim.MouseMove(rc.GetPosition() + wxPoint(rc.width / 2, rc.height / 2));
            albumora_test::PumpEvents(50);
            sim.MouseClick();
            albumora_test::PumpEvents(200);
        };
        Type(CDlgDownSet::IDC_MINSIZE, "300");
        Type(CDlgDownSet::IDC_MAXSIZE, "200");
        ClickOk();
        pFocusAfterRefusal = wxWindow::FindFocus();
        if (!pShown->IsModal())
            return;
        sim.Text("150"); // replaces the selected minimum
        albumora_test::PumpEvents(50);
        ClickOk();
        if (pShown->IsModal())
            pShown->EndModal(wxID_CANCEL);
    };
    const int nResult = pDlg->ShowModal();
    EXPECT_EQ(pFocusAfterRefusal, pDlg->FindWindow(CDlgDownSet::IDC_MINSIZE));
    pDlg->Destroy();
    ASSERT_EQ(script.m_arMessages.size(), 1u);
    EXPECT_EQ(script.m_arMessages[0], wxString::FromUTF8("参数错误：图片最小值不能大于最大值（最大值为0表示不限）"));
    EXPECT_EQ(nResult, wxID_OK);
    EXPECT_EQ(param.wMinSizeK, 150);
    EXPECT_EQ(param.wMaxSizeK, 200);
}

// The text boxes take no more than the settings file keeps: typing stops at the limit, and a
// pasted text goes in as far as it fits.
TEST(DlgSaveSet, TypingStopsAtWhatTheFileKeeps)
{
    ST_SITESET set{};
    auto* pDlg = new CDlgSaveSet(nullptr, &set);
    pDlg->Show();
    albumora_test::PumpUntil([&] { return pDlg->IsShownOnScreen(); }, 3000);
    wxUIActionSimulator sim;
    for (int nId : {CDlgSaveSet::IDC_PREFIX, CDlgSaveSet::IDC_SUFFIX}) {
        auto* pEdit = static_cast<wxTextCtrl*>(pDlg->FindWindow(nId));
        pEdit->SetFocus();
        albumora_test::PumpEvents(50);
        sim.Text(std::string(62, 'p').c_str());
        albumora_test::PumpEvents(100);
        EXPECT_EQ(pEdit->GetValue(), wxString('p', SAVESET_MAX_CHARS)) << nId;
    }
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8("一二三") + wxString('q', 59)));
    wxTheClipboard->Close();
    auto* pEdit = static_cast<wxTextCtrl*>(pDlg->FindWindow(CDlgSaveSet::IDC_ALBUM_PREFIX));
    pEdit->SetFocus();
    albumora_test::PumpEvents(50);
    sim.Text("ab");
    sim.Char('v', wxMOD_CONTROL);
    albumora_test::PumpEvents(200);
    EXPECT_EQ(pEdit->GetValue(), "ab" + wxString::FromUTF8("一二三") + wxString('q', SAVESET_MAX_CHARS - 5));
    pDlg->Destroy();
    albumora_test::PumpEvents(50);
}

TEST(DlgSaveSet, EditsTheRecordOnlyOnOk)
{
    ST_SITESET set{};
    SzSet(set.szPrefix, u"pre_");
    SzSet(set.szSuffix, u"_suf");
    SzSet(set.szReplaceFrom, u"a|b");
    SzSet(set.szReplaceTo, u"x|y");
    SzSet(set.szAlbumPrefix, u"?3_");
    SzSet(set.szAlbumSuffix, u"");
    set.wFlags = 0x1234;
    set.byNameType = 2;
    set.byAlbumDirType = 1;

    {
        CDlgSaveSet dlg(nullptr, &set);
        EXPECT_EQ(static_cast<wxTextCtrl*>(dlg.FindWindow(CDlgSaveSet::IDC_PREFIX))->GetValue(), "pre_");
        EXPECT_EQ(static_cast<wxTextCtrl*>(dlg.FindWindow(CDlgSaveSet::IDC_REPLACE_TO))->GetValue(), "x|y");
        EXPECT_EQ(static_cast<wxTextCtrl*>(dlg.FindWindow(CDlgSaveSet::IDC_ALBUM_PREFIX))->GetValue(), "?3_");
        EXPECT_TRUE(static_cast<wxRadioButton*>(dlg.FindWindow(CDlgSaveSet::IDC_NAME_URL))->GetValue());
        EXPECT_TRUE(static_cast<wxRadioButton*>(dlg.FindWindow(CDlgSaveSet::IDC_DIR_NONE))->GetValue());

        // Cancelling after edits changes nothing.
        const ST_SITESET before = set;
        CModalScript script;
        script.m_fnOnDialog = [](wxDialog* pShown) {
            SetEdit(pShown, CDlgSaveSet::IDC_PREFIX, "changed");
            static_cast<wxRadioButton*>(pShown->FindWindow(CDlgSaveSet::IDC_NAME_DESC))->SetValue(true);
            pShown->EndModal(wxID_CANCEL);
        };
        EXPECT_EQ(dlg.ShowModal(), wxID_CANCEL);
        EXPECT_EQ(0, memcmp(&set, &before, sizeof set));
    }

    // OK stores every field; texts are cut to 38 UTF-16 units, a surrogate pair is never split
    // (the box counts the pair as one character).
    const wxString str50 = wxString::FromUTF8("一二三四五六七八九十") + wxString('x', 28);
    wxString strPairAt38 = wxString('y', 37) + wxString::FromUTF8("😀"); // pair at 38/39
    CDlgSaveSet dlg(nullptr, &set);
    CModalScript script;
    script.m_fnOnDialog = [&](wxDialog* pShown) {
        SetEdit(pShown, CDlgSaveSet::IDC_PREFIX, str50);
        SetEdit(pShown, CDlgSaveSet::IDC_SUFFIX, strPairAt38);
        SetEdit(pShown, CDlgSaveSet::IDC_REPLACE_FROM, "");
        SetEdit(pShown, CDlgSaveSet::IDC_REPLACE_TO, "r");
        SetEdit(pShown, CDlgSaveSet::IDC_ALBUM_PREFIX, "?1");
        SetEdit(pShown, CDlgSaveSet::IDC_ALBUM_SUFFIX, "_?9");
        static_cast<wxRadioButton*>(pShown->FindWindow(CDlgSaveSet::IDC_NAME_NUMBER))->SetValue(true);
        static_cast<wxRadioButton*>(pShown->FindWindow(CDlgSaveSet::IDC_DIR_ALBUM))->SetValue(true);
        Press(pShown, CDlgSaveSet::IDC_OK);
    };
    EXPECT_EQ(dlg.ShowModal(), wxID_OK);
    EXPECT_EQ(SzGet(set.szPrefix), u"一二三四五六七八九十" + std::u16string(28, u'x'));
    EXPECT_EQ(SzGet(set.szSuffix), std::u16string(37, u'y'));
    EXPECT_EQ(SzGet(set.szReplaceFrom), u"");
    EXPECT_EQ(SzGet(set.szReplaceTo), u"r");
    EXPECT_EQ(SzGet(set.szAlbumPrefix), u"?1");
    EXPECT_EQ(SzGet(set.szAlbumSuffix), u"_?9");
    EXPECT_EQ(set.byNameType, NAME_BY_NUMBER);
    EXPECT_EQ(set.byAlbumDirType, ALBUMDIR_BY_NAME);
    EXPECT_EQ(set.wFlags, 0x1234); // not the dialog's business
}

TEST(DlgSaveSet, HelpLinkShowsTheEscapes)
{
    ST_SITESET set{};
    CDlgSaveSet dlg(nullptr, &set);
    CModalScript script;
    wxHyperlinkEvent event(dlg.FindWindow(CDlgSaveSet::IDC_HELP_LINK), CDlgSaveSet::IDC_HELP_LINK,
                           wxEmptyString);
    dlg.FindWindow(CDlgSaveSet::IDC_HELP_LINK)->GetEventHandler()->ProcessEvent(event);
    ASSERT_EQ(script.m_arMessages.size(), 1u);
    const wxString& strText = script.m_arMessages[0];
    EXPECT_TRUE(
        strText.StartsWith(wxString::FromUTF8("设置前后缀，可以在图片本来的文件名前后加上指定的字符\n")));
    EXPECT_TRUE(strText.EndsWith(wxString::FromUTF8("?9:相册在列表中的序号(格式为：0001,0002,0003...)")));
    // The five parts in order, each joined without anything between them.
    EXPECT_NE(strText.Find(wxString::FromUTF8("则最后图片名将变为vemta_com.jpg\n如果前缀为www_")),
              wxNOT_FOUND);
    EXPECT_NE(strText.Find(wxString::FromUTF8("www_vemta_com.jpg\n相册名那里前后缀一样\n")), wxNOT_FOUND);
    EXPECT_NE(strText.Find(wxString::FromUTF8("所表示的字符串\n转义字符如下（问号为英文的问号")),
              wxNOT_FOUND);
    EXPECT_NE(strText.Find(wxString::FromUTF8("只支持?1,?3,?9）：\n?1:相册名称\n?2:")), wxNOT_FOUND);
    EXPECT_EQ(strText, SaveSetHelpText());
}
