/*
 * Builds the main window's menu bar and sends its commands and pop-up openings to a CMenuHost.
 * AttachMenu sets the bar on the frame and binds one handler for the whole command range. That
 * handler adds MENU_ITEM_SHIFT back to each item id before calling OnMenuCommand. A second
 * handler, for menu openings, calls OnMenuOpen so check marks and enabling follow the current
 * site's flags. Option items change CurSiteSet().wFlags inside EditSoftDat and then call
 * SaveSoftDat; the two settings dialogs edit copies that are written back only on OK.
 */
#include "shell/MenuCommands.h"

#include "net/CookieStore.h"

#include <memory>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "core/WorkState.h"
#include "shell/DlgBrowserLogin.h"
#include "shell/DlgDownSet.h"
#include "shell/DlgSaveSet.h"
#include "shell/DlgWebOpen.h"
#include "shell/VelloriaDlg.h"
#include "sites/Instagram.h"
#include "startup/SrvConfig.h"
#include "text/StringCtrl.h"

namespace {

// Converts through UTF-8, the same way the other string helpers in this file do.
wxString Page(const std::u16string& strPage)
{
    return wxString::FromUTF8(ToUtf8(strPage));
}

// The option bit a toggle item flips, or 0.
uint16_t ToggleBit(int nId)
{
    // A non-zero result sends OnMenuCommand and OnMenuOpen down their plain-toggle paths, so an id
    // added here is both flipped and checked. The two shop options are left out because they
    // exclude each other.
    switch (nId) {
    case ID_SKIP_DOWNLOADED:
        return SSF_SKIP_DOWNLOADED;
    case ID_YUPOO_LARGE:
        return SSF_YUPOO_LARGE;
    case ID_FIX_ORDER:
        return SSF_FIX_ORDER;
    case ID_FIX_FORMAT:
        return SSF_FIX_FORMAT;
    case ID_THUNDER_ONLY:
        return SSF_THUNDER_ONLY;
    case ID_ORIGNAME_FILE:
        return SSF_ORIGNAME_FILE;
    case ID_OPEN_FOLDER:
        return SSF_OPEN_FOLDER;
    default:
        return 0;
    }
}

// The main window as the menu's host.
class CMainMenuHost : public CMenuHost {
  public:
    // Holds the dialog without owning it; BuildMainMenu(CVelloriaDlg*) ties this host's life to
    // the frame's bindings.
    explicit CMainMenuHost(CVelloriaDlg* pDlg) : m_pDlg(pDlg) {}
    CWorkState& MenuState() override { return m_pDlg->Work(); }
    uint8_t& LoginMode1() override { return m_pDlg->m_bLoginMode1; }
    wxWindow* MenuWindow() override { return m_pDlg; }
    void OpenWebLogin(const std::u16string& strUrl) override
    {
        // Null when the dialog has no stored login window or it is not a CDlgWebOpen; the pointer
        // is stored back after the call.
        auto* pWebLogin = dynamic_cast<CDlgWebOpen*>(m_pDlg->m_pWebLogin);
        // The browser engine writes into the cookie file: it must exist, private, before.
        PrepareCookieFileForBrowser();
        ::OpenWebLogin(m_pDlg, pWebLogin, m_pDlg->m_bLoginMode1 != 0, strUrl, m_pDlg->Work().m_strAppDir);
        m_pDlg->m_pWebLogin = pWebLogin;
    }
    std::u16string AddressText() override { return FromUtf8(m_pDlg->GetCtrlText(IDC_URL_BOX).utf8_string()); }
    int QQSubTypeSelection() override
    {
        auto* pCombo = dynamic_cast<wxChoice*>(m_pDlg->FindWindow(IDC_QQTYPE_COMBO));
        // -1 without the combo; QQLoginUrl then appends nothing, since it appends only for
        // sub-type 0.
        return pCombo ? pCombo->GetSelection() : -1;
    }
    void ShowAbout() override { m_pDlg->ShowAboutBox(); }

  private:
    CVelloriaDlg* m_pDlg;
};

} // namespace

// The default for every host; a host can override it to catch the address instead of launching a
// browser.
void CMenuHost::OpenWebPage(const wxString& strUrl)
{
    wxLaunchDefaultBrowser(strUrl);
}

std::u16string ServiceLoginPage(const std::u16string& strAppDir)
{
    // A working state of its own: the INI is read afresh without touching the one a running
    // listing reads.
    auto pProbe = std::make_unique<CWorkState>();
    ReadExtIni(pProbe->m_ExtSet, strAppDir);
    // For a web root "<root>", the result is "<root>/accounts/login/".
    return InstagramWebRoot(*pProbe) + u"/accounts/login/";
}

// strAppDir is read only for the two ids that go through ServiceLoginPage. ID_LOGIN_QQ and
// ID_LOGIN_FROM_BROWSER fall to "" here because OnMenuCommand handles them elsewhere.
std::u16string LoginUrlFor(int nId, const std::u16string& strAppDir)
{
    switch (nId) {
    case ID_LOGIN_TQQ:
        return u"http://t.qq.com/";
    case ID_LOGIN_BAIDU:
        return u"http://passport.baidu.com/";
    case ID_LOGIN_163:
        return u"http://reg.163.com/";
    case ID_LOGIN_RENREN:
        return u"http://www.renren.com";
    case ID_LOGIN_YUPOO:
        return u"http://www.yupoo.com/account/login/";
    case ID_LOGIN_MOKO:
        return u"http://www.moko.cc/jsps/common/login.jsp?tourl=http%3A%2F%2Fwww.moko.cc%2F";
    case ID_LOGIN_WEIBO:
        return u"http://weibo.com/login.php";
    case ID_LOGIN_TAOBAO:
        return u"https://login.taobao.com/member/login.jhtml";
    case ID_LOGIN_56:
        return u"http://www.56.com/login/";
    case ID_LOGIN_HUPU:
        return u"http://passport.hupu.com/login";
    case ID_LOGIN_INSTAGRAM:
    case ID_LOGIN_CUSTOM:
        // Where the service lets the user log in, and where a stand-in takes its place in tests;
        // never a page of the maker's.
        return ServiceLoginPage(strAppDir);
    default:
        return u"";
    }
}

// Trace: "  12345 " with sub-type 0 trims to "12345" and gives the user-zone address plus "12345".
// "abc", or any sub-type other than 0, gives the user-zone address alone. Empty text passes the
// digit test, but only the zone page is returned.
std::u16string QQLoginUrl(std::u16string strText, int nSubType)
{
    Trim(strText);
    std::u16string strUrl = strText.empty() ? u"http://qzone.qq.com/" : u"http://user.qzone.qq.com/";
    bool bDigits = strText.find_first_not_of(u"0123456789") == std::u16string::npos;
    if (bDigits && nSubType == 0)
        strUrl += strText;
    return strUrl;
}

wxMenuBar* CreateMainMenuBar()
{
    auto* pBar = new wxMenuBar;
    // Both helpers take command ids and store the shifted item id, so no item id is ever written
    // out by hand.
    auto Item = [](wxMenu* pMenu, int nId, const char* szCaption) {
        pMenu->Append(MenuItemId(nId), wxString::FromUTF8(szCaption));
    };
    auto Check = [](wxMenu* pMenu, int nId, const char* szCaption) {
        pMenu->AppendCheckItem(MenuItemId(nId), wxString::FromUTF8(szCaption));
    };

    auto* pLogin = new wxMenu;
    Check(pLogin, ID_LOGIN_MODE1, "登录方式1（如果登录失败，可勾选该项后再登录）");
    pLogin->AppendSeparator();
    Item(pLogin, ID_LOGIN_QQ, "QQ空间/QQ群");
    Item(pLogin, ID_LOGIN_TQQ, "腾讯微博（登录时勾上下次自动登录）");
    Item(pLogin, ID_LOGIN_BAIDU, "百度");
    Item(pLogin, ID_LOGIN_163, "网易");
    Item(pLogin, ID_LOGIN_RENREN, "人人");
    Item(pLogin, ID_LOGIN_YUPOO, "又拍（下载器没弹窗提示你登录，就不要在这里登录）");
    Item(pLogin, ID_LOGIN_MOKO, "美空");
    Item(pLogin, ID_LOGIN_WEIBO, "新浪微博（登录时勾上下次自动登录）");
    Item(pLogin, ID_LOGIN_TAOBAO, "淘宝（强烈建议用小号登录）");
    Item(pLogin, ID_LOGIN_56, "56");
    Item(pLogin, ID_LOGIN_HUPU, "虎扑");
    Item(pLogin, ID_LOGIN_INSTAGRAM, "Instagram");
    Item(pLogin, ID_LOGIN_CUSTOM, "自定义登录");
    Item(pLogin, ID_LOGIN_FROM_BROWSER, "从浏览器导入登录");
    // This is only the starting mark; OnMenuOpen resets it from LoginMode1 each time the pop-up
    // opens.
    pLogin->Check(MenuItemId(ID_LOGIN_MODE1), true);
    pBar->Append(pLogin, wxString::FromUTF8("登录"));

    auto* pSet = new wxMenu;
    Item(pSet, ID_DOWN_SET, "下载参数设置");
    Item(pSet, ID_SAVE_SET, "文件名设置");
    pSet->AppendSeparator();
    Check(pSet, ID_THUNDER_ONLY, "只生成迅雷下载列表");
    Check(pSet, ID_ORIGNAME_FILE, "生成图片原始名文件");
    pSet->AppendSeparator();
    Check(pSet, ID_FIX_ORDER, "修正图片顺序");
    Check(pSet, ID_FIX_FORMAT, "修正图片格式");
    Check(pSet, ID_SKIP_DOWNLOADED, "不下载以前下载过的图片");
    Check(pSet, ID_OPEN_FOLDER, "下载完成后打开保存路径");
    pSet->AppendSeparator();
    Check(pSet, ID_MAIN_PIC_ONLY, "只下载宝贝(商品)主图");
    Check(pSet, ID_DESC_PIC_ONLY, "只下载宝贝(商品)描述里的图片");
    Check(pSet, ID_YUPOO_LARGE, "又拍相册下载大图（不勾选为下载原图，下载原图速度更慢）");
    pBar->Append(pSet, wxString::FromUTF8("设置"));

    auto* pPort = new wxMenu;
    Item(pPort, ID_IMPORT_DOWNFILE, "导入下载文件并开始下载");
    pPort->AppendSeparator();
    Item(pPort, ID_EXPORT_DOWNFILE, "导出下载文件");
    Item(pPort, ID_EXPORT_THUNDER, "导出迅雷下载列表");
    pBar->Append(pPort, wxString::FromUTF8("导入/导出"));

    auto* pTools = new wxMenu;
    Item(pTools, ID_FILE_TOOLS, "文件处理");
    pBar->Append(pTools, wxString::FromUTF8("辅助功能"));

    // A greyed blank title that pushes "帮助" to the right.
    pBar->Append(new wxMenu, wxString(' ', 13));
    // The last index is the spacer appended just above.
    pBar->EnableTop(pBar->GetMenuCount() - 1, false);

    auto* pHelp = new wxMenu;
    Item(pHelp, ID_USAGE, "使用说明");
    Item(pHelp, ID_CONSULT, "软件咨询");
    Item(pHelp, ID_FEEDBACK, "问题反馈");
    pHelp->AppendSeparator();
    Item(pHelp, ID_ABOUT, "版本信息");
    pBar->Append(pHelp, wxString::FromUTF8("帮助"));
    return pBar;
}

// nId is the command id, already shifted back up from the item id.
void OnMenuCommand(CMenuHost& host, int nId)
{
    CWorkState& state = host.MenuState();
    // Settings change under the settings lock: the download thread copies them per album.
    if (uint16_t wBit = ToggleBit(nId)) {
        // XOR flips only this bit; for example, flags 0b0110 with bit 0b0010 become 0b0100.
        state.EditSoftDat([&] { state.CurSiteSet().wFlags ^= wBit; });
        state.SaveSoftDat();
        return;
    }
    switch (nId) {
    case ID_MAIN_PIC_ONLY:
    case ID_DESC_PIC_ONLY: {
        // The two shop options exclude each other; choosing a set one clears it.
        uint16_t wMine = nId == ID_MAIN_PIC_ONLY ? SSF_MAIN_PIC_ONLY : SSF_DESC_PIC_ONLY;
        uint16_t wOther = nId == ID_MAIN_PIC_ONLY ? SSF_DESC_PIC_ONLY : SSF_MAIN_PIC_ONLY;
        state.EditSoftDat([&] {
            uint16_t& wFlags = state.CurSiteSet().wFlags;
            // Set: only this bit is cleared. Clear: the other bit is cleared and this one is set,
            // so at most one of the two is ever set.
            if (wFlags & wMine)
                wFlags &= ~wMine;
            else
                wFlags = (wFlags & ~wOther) | wMine;
        });
        state.SaveSoftDat();
        break;
    }
    case ID_LOGIN_MODE1:
        // Flips between 0 and 1 and is never written to soft.dat.
        host.LoginMode1() = host.LoginMode1() ? 0 : 1; // lives until the program ends
        break;
    case ID_DOWN_SET: {
        // The dialog edits a copy; OK puts it in place at once, under the lock. The post options
        // are kept in their own file beside soft.dat.
        ST_DOWNPARAM param = state.EditSoftDat([&] { return state.CurDownParam(); });
        ST_METASET meta = LoadMetaSet(state.m_strAppDir);
        CDlgDownSet dlg(host.MenuWindow(), &param, &meta);
        if (dlg.ShowModal() == wxID_OK) {
            state.EditSoftDat([&] {
                state.CurDownParam() = param;
                state.m_MetaSet = meta;
            });
            state.SaveSoftDat();
            // Written to disk only after the in-memory values have changed under the lock.
            SaveMetaSet(meta, state.m_strAppDir);
        }
        break;
    }
    case ID_LOGIN_FROM_BROWSER: {
        CDlgBrowserLogin dlg(host.MenuWindow(), state);
        // Without any profile the dialog is never shown; only the message appears.
        if (!dlg.HasProfiles()) {
            wxMessageBox(wxString::FromUTF8("没有找到浏览器的登录信息（firefox、chromium、chrome、brave、edge、vivaldi、opera）"),
                         wxString::FromUTF8("从浏览器导入登录"), wxOK | wxICON_INFORMATION, host.MenuWindow());
            break;
        }
        dlg.ShowModal();
        break;
    }
    case ID_SAVE_SET: {
        ST_SITESET set = state.EditSoftDat([&] { return state.CurSiteSet(); });
        CDlgSaveSet dlg(host.MenuWindow(), &set);
        if (dlg.ShowModal() == wxID_OK) {
            state.EditSoftDat([&] { state.CurSiteSet() = set; });
            state.SaveSoftDat();
        }
        break;
    }
    case ID_LOGIN_QQ:
        // The address box text and the combo selection are read at click time, not when the menu
        // was built.
        host.OpenWebLogin(QQLoginUrl(host.AddressText(), host.QQSubTypeSelection()));
        break;
    case ID_LOGIN_TQQ:
    case ID_LOGIN_BAIDU:
    case ID_LOGIN_163:
    case ID_LOGIN_RENREN:
    case ID_LOGIN_YUPOO:
    case ID_LOGIN_MOKO:
    case ID_LOGIN_WEIBO:
    case ID_LOGIN_TAOBAO:
    case ID_LOGIN_56:
    case ID_LOGIN_HUPU:
    case ID_LOGIN_INSTAGRAM:
    case ID_LOGIN_CUSTOM:
        host.OpenWebLogin(LoginUrlFor(nId, state.m_strAppDir));
        break;
    case ID_FILE_TOOLS:
        // Each help command reads the pages afresh from the settings folder, so a changed file
        // takes effect at the next click.
        host.OpenWebPage(Page(ReadMakerPages(state.m_strAppDir).strFileTools));
        break;
    case ID_USAGE:
        host.OpenWebPage(Page(ReadMakerPages(state.m_strAppDir).strUsage));
        break;
    case ID_CONSULT:
        host.OpenWebPage(Page(ReadMakerPages(state.m_strAppDir).strHome));
        break;
    case ID_FEEDBACK:
        host.OpenWebPage(Page(ReadMakerPages(state.m_strAppDir).strFeedback));
        break;
    case ID_ABOUT:
        host.ShowAbout();
        break;
    default:
        break; // import / export and the unused ids of the range
    }
}

void OnMenuOpen(CMenuHost& host, wxMenu* pMenu)
{
    // A null menu is ignored.
    if (!pMenu)
        return;
    CWorkState& state = host.MenuState();
    uint16_t wFlags = state.CurSiteSet().wFlags;
    int nSite = state.m_nSiteType.load();
    // The shop options are enabled only while m_nSiteType is 11 or 16.
    bool bShopSite = nSite == 11 || nSite == 16;
    for (wxMenuItem* pItem : pMenu->GetMenuItems()) {
        // For example, item 12774 maps back to 32774, ID_SKIP_DOWNLOADED.
        int nId = pItem->GetId() + MENU_ITEM_SHIFT;
        bool bChecked = false;
        bool bEnabled = true;
        if (uint16_t wBit = ToggleBit(nId))
            bChecked = (wFlags & wBit) != 0;
        else if (nId == ID_LOGIN_MODE1)
            bChecked = host.LoginMode1() != 0;
        else if (nId == ID_MAIN_PIC_ONLY)
            bChecked = (wFlags & SSF_MAIN_PIC_ONLY) != 0;
        else if (nId == ID_DESC_PIC_ONLY)
            bChecked = (wFlags & SSF_DESC_PIC_ONLY) != 0;
        else
            continue;
        // The Yupoo option is usable only while m_nSiteType is 7; all other handled items stay
        // enabled.
        if (nId == ID_YUPOO_LARGE)
            bEnabled = nSite == 7;
        else if (nId == ID_MAIN_PIC_ONLY || nId == ID_DESC_PIC_ONLY)
            bEnabled = bShopSite;
        pItem->Check(bChecked);
        pItem->Enable(bEnabled);
    }
}

namespace {

// The bound handlers share the host, so it lives exactly as long as the frame's bindings.
void AttachMenu(wxFrame* pFrame, std::shared_ptr<CMenuHost> pHost)
{
    pFrame->SetMenuBar(CreateMainMenuBar());
    // The range covers item ids 12772 to 12823, including ids that have no entry, which
    // OnMenuCommand ignores.
    pFrame->Bind(
        wxEVT_MENU,
        [pHost](wxCommandEvent& event) { OnMenuCommand(*pHost, event.GetId() + MENU_ITEM_SHIFT); },
        MenuItemId(ID_MENU_FIRST), MenuItemId(ID_MENU_LAST));
    pFrame->Bind(wxEVT_MENU_OPEN, [pHost, pFrame](wxMenuEvent& event) {
        // Lets other wxEVT_MENU_OPEN handlers on the frame, such as the main window's open-menu
        // set, still see the event.
        event.Skip(); // the default processing first
        if (wxMenu* pMenu = event.GetMenu()) {
            OnMenuOpen(*pHost, pMenu);
        } else if (wxMenuBar* pBar = pFrame->GetMenuBar()) {
            for (size_t i = 0; i < pBar->GetMenuCount(); ++i)
                OnMenuOpen(*pHost, pBar->GetMenu(i));
        }
    });
}

} // namespace

void BuildMainMenu(wxFrame* pFrame, CMenuHost* pHost)
{
    // The no-op deleter leaves ownership with the caller, who must keep pHost alive while the
    // bindings exist.
    AttachMenu(pFrame, std::shared_ptr<CMenuHost>(pHost, [](CMenuHost*) {}));
}

void BuildMainMenu(CVelloriaDlg* pDlg)
{
    // Each bound lambda holds a copy of this shared_ptr, so the host is destroyed only when the
    // frame drops its handlers.
    AttachMenu(pDlg, std::make_shared<CMainMenuHost>(pDlg));
}
