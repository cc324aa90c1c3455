#include "shell/DlgBrowserLogin.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "controls/ScreenFit.h"
#include "core/WorkState.h"
#include "net/CookieStore.h"
#include "shell/CloseOnEscape.h"
#include "sites/Instagram.h"
#include "text/StringCtrl.h"

wxString BrowserImportError(const ST_COOKIEIMPORT& res)
{
    const char* szWhy = "无法读取该浏览器的 cookie";
    switch (res.eResult) {
    case ECookieImport::UnknownBrowser:
    case ECookieImport::BrowserNotFound:
    case ECookieImport::ProfileNotFound:
        szWhy = "找不到该浏览器或配置";
        break;
    case ECookieImport::KeyringLocked:
        szWhy = "密钥环已锁定，请解锁后再试";
        break;
    case ECookieImport::KeyringRefused:
        szWhy = "无法从密钥环取得该浏览器的密钥";
        break;
    case ECookieImport::NoSession:
        szWhy = "该浏览器中没有登录，请先在浏览器中登录";
        break;
    case ECookieImport::SessionExpired:
        szWhy = "该浏览器中的登录已过期，请在浏览器中重新登录";
        break;
    default:
        break;
    }
    return wxString::FromUTF8(szWhy) + wxT("\n(") + wxString::FromUTF8(res.strMessage) + wxT(")");
}

bool StoreImportedSession(const ST_COOKIEIMPORT& res)
{
    for (const ST_BROWSERCOOKIE& b : res.vecCookies) {
        ST_COOKIE c;
        c.bSubdomains = !b.strDomain.empty() && b.strDomain[0] == '.';
        c.strDomain = c.bSubdomains ? b.strDomain.substr(1) : b.strDomain;
        c.strPath = b.strPath.empty() ? "/" : b.strPath;
        c.bSecure = b.bSecure;
        c.bHttpOnly = b.bHttpOnly;
        c.nExpires = b.nExpires;
        c.strName = b.strName;
        c.strValue = b.strValue;
        AddCookie(c);
    }
    return PrepareCookieFileForBrowser();
}

CDlgBrowserLogin::CDlgBrowserLogin(wxWindow* pParent, CWorkState& state)
    : wxDialog(pParent, wxID_ANY, wxString::FromUTF8("从浏览器导入登录")), m_state(state),
      m_vecProfiles(FindBrowserProfiles())
{
    auto* pTop = new wxBoxSizer(wxVERTICAL);
    pTop->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("选择已登录的浏览器配置：")), 0, wxALL, 8);
    m_pList =
        new wxListBox(this, IDC_PROFILE_LIST, wxDefaultPosition, ConvertDialogToPixels(wxSize(260, 80)));
    for (const ST_BROWSERPROFILE& p : m_vecProfiles)
        m_pList->Append(wxString::FromUTF8(p.strBrowser + "  " + p.strName + "  (" + p.strFolder + ")"));
    if (!m_vecProfiles.empty())
        m_pList->SetSelection(0); // the newest
    pTop->Add(m_pList, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
    auto* pButtons = new wxBoxSizer(wxHORIZONTAL);
    auto* pImport = new wxButton(this, IDC_IMPORT, wxString::FromUTF8("导入"));
    pImport->SetDefault();
    pImport->Enable(!m_vecProfiles.empty());
    pButtons->Add(pImport, 0, wxRIGHT, 8);
    pButtons->Add(new wxButton(this, wxID_CANCEL, wxString::FromUTF8("取消")));
    pTop->Add(pButtons, 0, wxALIGN_RIGHT | wxALL, 8);
    SetSizerAndFit(pTop);
    CloseOnEscape(this);
    CentreOnParent();
    KeepOnScreen(this);
    Bind(wxEVT_BUTTON, &CDlgBrowserLogin::OnImport, this, IDC_IMPORT);
    m_pList->Bind(wxEVT_LISTBOX_DCLICK, &CDlgBrowserLogin::OnImport, this);
}

void CDlgBrowserLogin::OnImport(wxCommandEvent&)
{
    const int nSel = m_pList->GetSelection();
    if (nSel == wxNOT_FOUND || nSel >= static_cast<int>(m_vecProfiles.size()))
        return;
    const ST_BROWSERPROFILE& p = m_vecProfiles[static_cast<size_t>(nSel)];
    m_state.ReadExtIni();
    const ST_COOKIEIMPORT res =
        ImportBrowserCookies(p.strBrowser + ":" + p.strName, ToUtf8(InstagramWebRoot(m_state)));
    if (res.eResult != ECookieImport::Ok) {
        wxMessageBox(BrowserImportError(res), wxString::FromUTF8("从浏览器导入登录"), wxOK | wxICON_WARNING,
                     this);
        return;
    }
    const wxString strAccount =
        res.strAccount.empty() ? wxString::FromUTF8("（未知账号）") : wxString::FromUTF8(res.strAccount);
    const wxString strAsk =
        wxString::FromUTF8("将导入账号 ") + strAccount + wxString::FromUTF8(" 的登录\n（") +
        wxString::FromUTF8(p.strBrowser + " " + p.strName) + wxString::FromUTF8("），是否继续？");
    if (wxMessageBox(strAsk, wxString::FromUTF8("从浏览器导入登录"), wxYES_NO | wxICON_QUESTION, this) !=
        wxYES)
        return;
    if (!StoreImportedSession(res)) {
        wxMessageBox(wxString::FromUTF8("无法写入设置文件夹中的 cookies.txt"),
                     wxString::FromUTF8("从浏览器导入登录"), wxOK | wxICON_WARNING, this);
        return;
    }
    m_strAccount = res.strAccount.empty() ? "?" : res.strAccount;
    m_state.Hooks().ShowStatus(EStatus::Run, u"已从浏览器导入登录，账号：" + FromUtf8(m_strAccount));
    EndModal(wxID_OK);
}
