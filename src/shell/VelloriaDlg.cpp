#include "shell/VelloriaDlg.h"

#include "controller/ChangeSource.h"
#include "controls/Artwork.h"
#include "controls/ComboBox2.h"
#include "controls/SplashScreenEx.h"
#include "core/SiteTable.h"
#include "grid/MyGridCtrl.h"
#include "net/CookieStore.h"
#include "shell/AlbumSort.h"
#include "shell/Clipboard.h"
#include "shell/CsvExport.h"
#include "shell/DlgFind.h"
#include "shell/MenuCommands.h"
#include "shell/WindowCollector.h"
#include "shell/WxHooks.h"
#include "text/Ascii.h"
#include "text/DataHome.h"
#include "text/StringCtrl.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/filefn.h>
#include <wx/gauge.h>
#include <wx/hyperlink.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "core/SessionAccount.h"
#include "sites/Instagram.h"

namespace {

// "（账号：ID）" after a run's end text, so the user sees which login the run used; "" without one.
wxString AccountNote(CWorkState& st)
{
    const std::string strAccount = SessionAccount(ToUtf8(InstagramWebRoot(st)));
    return strAccount.empty() ? wxString() : wxString::FromUTF8("（账号：" + strAccount + "）");
}

wxString Wx(const std::u16string& s)
{
    return wxString::FromUTF8(ToUtf8(s));
}

std::u16string U16(const wxString& s)
{
    return FromUtf8(std::string(s.utf8_str()));
}

// A start-up folder not meant for the user's pictures: a temporary folder, or the program's own
// folder under the data home that the desktop launcher starts it in.
bool IsScratchFolder(const std::u16string& strDir)
{
    const std::u16string lower = LowerAscii(strDir);
    if (lower.find(u"/temp/") != std::u16string::npos || lower.find(u"/locals") != std::u16string::npos ||
        lower.rfind(u"/tmp/", 0) == 0)
        return true;
    const std::string strData = DataHome();
    if (strData.empty())
        return false;
    return strDir.rfind(FromUtf8(strData) + u"/", 0) == 0;
}

struct SCtrl {
    int nId;
    enum Kind { Static, Button, DefButton, Check, Link, Group } kind;
    const char16_t* pszText;
    int x, y, w, h;
};

// The fixed controls of the window; the boxes, combos and grid are made separately.
constexpr SCtrl kCtrls[] = {
    {IDC_STATUS1, SCtrl::Static, u"state1", 12, 1, 99, 11},
    {IDC_STATUS2, SCtrl::Static, u"state2", 119, 1, 269, 11},
    {IDC_NOTICE, SCtrl::Static, u"", 7, 1, 381, 16},
    {IDC_LIST_BUTTON, SCtrl::DefButton, u"获取相册", 389, 19, 36, 13},
    {IDC_DOWN_BUTTON, SCtrl::Button, u"下载", 430, 19, 36, 13},
    {IDC_PATH_LABEL, SCtrl::Static, u"保存路径:", 7, 40, 31, 10},
    {IDC_CHOOSE_DIR, SCtrl::Button, u"设置", 389, 38, 36, 13},
    {IDC_OPEN_DIR, SCtrl::Button, u"打开", 430, 38, 36, 13},
    {IDC_ALBUM_GROUP, SCtrl::Group, u"相册列表", 3, 52, 465, 246},
    {IDC_EXPORT_LINK, SCtrl::Link, u"导出", 316, 53, 21, 8},
    {IDC_FILTER_LINK, SCtrl::Link, u"筛选", 346, 53, 21, 8},
    {IDC_FIND_LINK, SCtrl::Link, u"查找", 376, 53, 21, 8},
    {IDC_PREVIEW_CHECK, SCtrl::Check, u"预览图", 402, 53, 32, 10},
    {IDC_SELECT_ALL, SCtrl::Check, u"全选", 441, 53, 23, 10},
    {IDC_ORDER_LINK1, SCtrl::Link, u"好评", 223, 53, 21, 8},
    {IDC_ORDER_LINK2, SCtrl::Link, u"好评", 246, 53, 21, 8},
    {IDC_ORDER_LINK3, SCtrl::Link, u"好评", 269, 53, 21, 8},
    {IDC_SERVER_LINE, SCtrl::Static, u"", 4, 301, 265, 8},
    {IDC_UPDATE_LINK, SCtrl::Link, u"程序有更新", 273, 300, 35, 9},
    {IDC_HOME_LINK, SCtrl::Link, u"", 315, 300, 152, 9},
};

} // namespace

CVelloriaDlg::CVelloriaDlg(const std::u16string& strAppDir, bool bStartup)
    : wxFrame(nullptr, wxID_ANY, Wx(APP_CAPTION), wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX)
{
    m_pWork = std::make_shared<CWorkState>();
    m_pWork->m_strAppDir = strAppDir;
    m_pHooks = new CWxHooks(this);
    m_pWork->m_pHooks = m_pHooks;
    m_pWork->m_pCollector = MakeWindowCollector(m_pHooks); // profiles only the page itself can list
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
        wxInitAllImageHandlers();
    CreateControls();
    BindEvents();
    OnInitDialog(bStartup);
}

CVelloriaDlg::~CVelloriaDlg()
{
    // Workers that still run find the hooks detached and leave the window alone; the working
    // state stays alive as long as one of them holds it. Detached hooks are kept for the rest of
    // the process, since detached threads and the picture job may still call them.
    delete m_pCloseTimer;
    delete m_pProgressTimer;
    m_pHooks->Detach();
    // Never destroyed, not even at exit, while detached threads may still run.
    static auto* s_pRetiredHooks = new std::vector<std::unique_ptr<CWxHooks>>;
    s_pRetiredHooks->emplace_back(m_pHooks);
    if (m_pSplash) {
        m_pSplash->HideSplash();
        m_pSplash = nullptr;
    }
}

wxRect CVelloriaDlg::DluRect(int x, int y, int w, int h) const
{
    const wxWindow* pBase = m_pPanel ? static_cast<const wxWindow*>(m_pPanel) : this;
    wxPoint pt = pBase->ConvertDialogToPixels(wxPoint(x, y));
    wxSize sz = pBase->ConvertDialogToPixels(wxSize(w, h));
    return wxRect(pt, sz);
}

void CVelloriaDlg::CreateControls()
{
    m_pPanel = new wxPanel(this, wxID_ANY);
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(9);
    m_pPanel->SetFont(font);
    SetClientSize(DluRect(0, 0, 471, 323).GetSize());

    auto place = [&](wxWindow* p, const wxRect& r) { p->SetSize(r); };
    auto placeCombo = [&](wxWindow* p, int x, int y, int w) {
        wxRect r = DluRect(x, y, w, 12);
        p->SetSize(r.x, r.y, r.width, wxDefaultCoord);
    };

    // Combos first, so the tab order runs site, address, buttons, folder as in the layout.
    m_pSiteCombo = new wxChoice(m_pPanel, IDC_SITE_COMBO);
    placeCombo(m_pSiteCombo, 7, 20, 70);
    m_pQQTypeCombo = new wxChoice(m_pPanel, IDC_QQTYPE_COMBO);
    placeCombo(m_pQQTypeCombo, 79, 20, 53);
    m_pQQTypeCombo->Hide();
    m_pUrlBox = new CComboBox2(m_pPanel, IDC_URL_BOX);
    placeCombo(m_pUrlBox, 134, 20, 252);
    m_pPathBox = new CComboBox2(m_pPanel, IDC_PATH_BOX);
    placeCombo(m_pPathBox, 40, 38, 346);

    for (const SCtrl& c : kCtrls) {
        const wxString strText = Wx(c.pszText);
        const wxRect r = DluRect(c.x, c.y, c.w, c.h);
        wxWindow* p = nullptr;
        switch (c.kind) {
        case SCtrl::Static:
            p = new wxStaticText(m_pPanel, c.nId, strText, r.GetPosition(), r.GetSize(), wxST_NO_AUTORESIZE);
            break;
        case SCtrl::Button:
        case SCtrl::DefButton: {
            auto* b = new wxButton(m_pPanel, c.nId, strText, r.GetPosition(), r.GetSize());
            if (c.kind == SCtrl::DefButton)
                b->SetDefault();
            p = b;
            break;
        }
        case SCtrl::Check:
            // A box narrower than its label would clip it; take at least the natural width.
            p = new wxCheckBox(m_pPanel, c.nId, strText, r.GetPosition());
            p->SetSize(r.x, r.y, std::max(r.width, p->GetBestSize().x),
                       std::max(r.height, p->GetBestSize().y));
            break;
        case SCtrl::Link: {
            // The links open what the window decides, never a fixed address of their own.
            const wxString strLabel = c.nId == IDC_HOME_LINK ? Wx(SrvText::HomeLinkText()) : strText;
            p = new wxHyperlinkCtrl(m_pPanel, c.nId, strLabel, "about:blank", r.GetPosition(), wxDefaultSize,
                                    wxHL_ALIGN_LEFT | wxNO_BORDER);
            break;
        }
        case SCtrl::Group:
            p = new wxStaticBox(m_pPanel, c.nId, strText, r.GetPosition(), r.GetSize());
            break;
        }
        (void)place;
        if (c.kind == SCtrl::Link) {
            // A link keeps its natural height, centred on its line.
            wxSize best = p->GetBestSize();
            p->SetSize(r.x, r.y + (r.height - best.y) / 2, std::max(best.x, 1), best.y);
        }
    }
    // The grid sits inside the group box; made after it so it draws on top.
    // The download's progress takes the bottom line's place while a download runs.
    const wxRect rcGauge = DluRect(4, 300, 120, 9);
    auto* pGauge = new wxGauge(m_pPanel, IDC_PROGRESS, 100, rcGauge.GetPosition(), rcGauge.GetSize(),
                               wxGA_HORIZONTAL | wxGA_SMOOTH);
    pGauge->Hide();
    const wxRect rcProgress = DluRect(128, 301, 142, 8);
    new wxStaticText(m_pPanel, IDC_PROGRESS_TEXT, wxEmptyString, rcProgress.GetPosition(), rcProgress.GetSize(),
                     wxST_NO_AUTORESIZE);
    ShowCtrl(IDC_PROGRESS_TEXT, false);
    const wxRect rg = DluRect(6, 64, 459, 231);
    m_pGrid = new CMyGridCtrl(m_pPanel, IDC_GRID, rg.GetPosition(), rg.GetSize(), wxBORDER_SUNKEN);

    AlignInputRows();

    EnableCtrl(IDC_DOWN_BUTTON, false);
    for (int id : {IDC_ORDER_LINK1, IDC_ORDER_LINK2, IDC_ORDER_LINK3, IDC_UPDATE_LINK})
        ShowCtrl(id, false);
    DragAcceptFiles(true);
    m_pPanel->DragAcceptFiles(true);
}

void CVelloriaDlg::AlignInputRows()
{
    // The toolkit's combo boxes are much taller than the layout's 12 dialog units, so the
    // rows are placed between the status lines and the album frame with equal gaps, and each
    // control is centred on its row; the buttons take the combos' height.
    const wxRect rcStatus = DluRect(0, 1, 0, 11);
    const int nTop = rcStatus.y + rcStatus.height;
    const int nBottom = DluRect(3, 52, 0, 0).y;
    const int nHeight = m_pUrlBox->GetSize().y;
    const int nGap = std::max(0, (nBottom - nTop - 2 * nHeight) / 3);
    const struct {
        int nRowTop;
        std::vector<int> arrIds;
    } rows[] = {
        {nTop + nGap, {IDC_SITE_COMBO, IDC_QQTYPE_COMBO, IDC_URL_BOX, IDC_LIST_BUTTON, IDC_DOWN_BUTTON}},
        {nTop + 2 * nGap + nHeight, {IDC_PATH_LABEL, IDC_PATH_BOX, IDC_CHOOSE_DIR, IDC_OPEN_DIR}},
    };
    for (const auto& row : rows)
        for (int nId : row.arrIds) {
            wxWindow* p = FindWindow(nId);
            const wxRect rc = p->GetRect();
            // A label as tall as its text, so its text sits at the height of the box's.
            const int h = dynamic_cast<wxStaticText*>(p) ? p->GetBestSize().y : nHeight;
            p->SetSize(rc.x, row.nRowTop + (nHeight - h) / 2, rc.width, h);
        }
}

void CVelloriaDlg::BindEvents()
{
    Bind(wxEVT_BUTTON, &CVelloriaDlg::OnButton, this);
    Bind(wxEVT_CHECKBOX, &CVelloriaDlg::OnCheck, this);
    Bind(wxEVT_HYPERLINK, &CVelloriaDlg::OnLink, this);
    Bind(wxEVT_DROP_FILES, &CVelloriaDlg::OnDropFiles, this);
    m_pPanel->Bind(wxEVT_DROP_FILES, &CVelloriaDlg::OnDropFiles, this);
    Bind(wxEVT_CLOSE_WINDOW, &CVelloriaDlg::OnClose, this);
    Bind(wxEVT_CHAR_HOOK, &CVelloriaDlg::OnCharHook, this);
    // Escape belongs to an open menu: it closes the menu, not the program.
    Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& event) {
        event.Skip();
        m_setOpenMenus.insert(event.GetMenu());
    });
    Bind(wxEVT_MENU_CLOSE, [this](wxMenuEvent& event) {
        event.Skip();
        m_setOpenMenus.erase(event.GetMenu());
    });
    m_pSiteCombo->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSiteChanged(); });
    m_pUrlBox->Bind(wxEVT_TEXT, &CVelloriaDlg::OnAddressChanged, this);
    m_pUrlBox->Bind(wxEVT_COMBOBOX, &CVelloriaDlg::OnAddressPicked, this);
}

void CVelloriaDlg::OnInitDialog(bool bStartup)
{
    // The desktop has no system menu to extend; the About box is in the menu ("版本信息").
    SetIcons(LoadAppIcons());
    m_bLoginMode1 = 1;
    BuildMainMenu(this);
    // The menu bar takes its height from the client area; the layout keeps its full size.
    SetClientSize(DluRect(0, 0, 471, 323).GetSize());
    SetTitle(Wx(APP_CAPTION));
    SetCtrlText(IDC_NOTICE, Wx(SrvText::Notice()));
    ShowCtrl(IDC_NOTICE, true);

    m_pGrid->AttachWorkState(m_pWork.get());
    m_pGrid->m_fnRunOnUi = [pHooks = m_pHooks](const std::function<void()>& fn) {
        return pHooks->RunOnUi([&fn](CVelloriaDlg&) { fn(); });
    };
    SetupAlbumGrid();

    m_pWork->g_pJob->hNotifyWnd = m_pHooks;

    InstallClipboardProvider();
    std::u16string strClip = GetClipboardText();
    Trim(strClip);
    if (!strClip.empty() && strClip.size() < 200)
        m_pUrlBox->SetValue(Wx(strClip));

    std::u16string strAppDir = m_pWork->m_strAppDir;
    if (strAppDir.empty())
        strAppDir = U16(wxGetCwd());
    EnsureTrailingSlash(strAppDir);
    m_pWork->m_strAppDir = strAppDir;
    m_pPathBox->SetValue(Wx(strAppDir));
    if (IsScratchFolder(strAppDir)) {
        std::u16string strDocs = U16(wxStandardPaths::Get().GetDocumentsDir());
        EnsureTrailingSlash(strDocs);
        strDocs += u"Albumora/";
        // Made by the first download that uses it, not at start.
        m_pPathBox->SetValue(Wx(strDocs));
    }

    m_Config.ReadEndpointOverride(strAppDir);
    m_pWork->LoadSoftDat();
    // The HTTP client's cookies live in the settings folder's cookies.txt, which the login
    // window's browser writes too; windows built for tests keep the store as they found it.
    // The file is made here, private, before the login window's engine could create it with
    // its own mode.
    if (bStartup && InitCookieStore(strAppDir))
        PrepareCookieFileForBrowser();
    const std::u16string strNewest = SzGet(m_pWork->m_SoftDat.szPathHistory[0]);
    if (!strNewest.empty())
        m_pPathBox->SetValue(Wx(strNewest));

    if (bStartup) {
        ShowSplash();
        try {
            std::thread(&CVelloriaDlg::RunStartup, m_pHooks, m_Config).detach();
        } catch (const std::system_error&) {
            // Without the configuration the program still works with an empty site list.
            OnStartupDone();
            m_pWork->m_bReady = 1;
        }
    }
    Hide();
    EnableCtrl(IDC_HOME_LINK, true);
}

void CVelloriaDlg::ShowSplash()
{
    m_pSplash = new CSplashScreenEx;
    if (!m_pSplash->CreateSplash(this, Wx(SrvText::SplashCaption()))) {
        delete m_pSplash;
        m_pSplash = nullptr;
        return;
    }
    m_pSplash->LoadPicture(LoadSplashBitmap());
    m_pSplash->SetCaptionFont();
    m_pSplash->SetCaptionArea(30, 50, 291, 160);
    m_pSplash->SetCaptionColour(wxColour(255, 255, 255));
    m_pSplash->SetCaptionFormat(SPLASH_TEXT_VCENTER | SPLASH_TEXT_WORDBREAK);
    m_pSplash->ShowSplash();
}

// ---------------------------------------------------------------------------------------------
// Start-up

void CVelloriaDlg::LoadStartupConfig()
{
    RunStartup(m_pHooks, m_Config);
}

void CVelloriaDlg::RunStartup(CWxHooks* pHooks, CSrvConfig cfg)
{
    std::vector<std::u16string> siteNames;
    cfg.Fetch(CSrvConfig::EditionId(SITE_INSTAGRAM), siteNames);
    pHooks->PostToUi([](CVelloriaDlg& d) { d.OnStartupDone(); });
    std::function<void(const std::u16string&)> fnUpdateExit;
    pHooks->RunOnUi([&](CVelloriaDlg& d) {
        d.m_Config = cfg;
        d.FillSiteList(siteNames);
        d.ClassifyAddress();
        d.Work().m_bReady = 1;
        d.OnSiteChanged();
    });
    pHooks->RunOnUi([](CVelloriaDlg& d) { d.CheckForUpdate(); });
}

bool CVelloriaDlg::IsNewerVersion(const std::u16string& strField0)
{
    std::u16string strVersion = u"版本号：" + strField0;
    CutBefore(strVersion, u"#");
    return strVersion.compare(APP_VERSION_TEXT) > 0;
}

bool CVelloriaDlg::CheckForUpdate()
{
    if (!IsNewerVersion(m_Config.GetField(0))) {
        const std::u16string strInfo = u"\tSrv Info:" + AsciiToU16(std::to_string(m_Config.m_nEndpointNo)) +
                                       u"_" + AsciiToU16(std::to_string(m_Config.m_nEntryNo));
        // Without a reply there is nothing to confirm; say so instead of claiming a connection.
        const std::u16string strLine = m_Config.m_arrFields.empty()
                                           ? u"未能获取配置信息，正在使用程序内置的设置"
                                           : SrvText::ServerLine();
        SetCtrlText(IDC_SERVER_LINE, Wx(strLine + strInfo));
        return false;
    }
    ShowCtrl(IDC_UPDATE_LINK, true);
    m_pHooks->ShowBox(SrvText::UpdateMessage(), u"提示", MB_OK);
    const std::u16string strPage = m_Config.GetField(1);
    // The reply comes over plain http: only a web page may reach the launcher, and a refused
    // one never ends the program.
    if (!IsWebPageAddress(strPage)) {
        SetCtrlText(IDC_SERVER_LINE, Wx(RefusedUpdateText()));
        return false;
    }
    if (m_fnUpdateExit) {
        m_fnUpdateExit(strPage);
        return true;
    }
    OpenTarget(strPage);
    // The browser needs a moment to take the page before the program goes away.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        std::fflush(nullptr);
        _exit(0);
    }).detach();
    return true;
}

std::u16string CVelloriaDlg::RefusedUpdateText()
{
    return u"程序有更新，但配置给出的更新页面不是网页地址，已忽略";
}

bool CVelloriaDlg::IsWebPageAddress(const std::u16string& strTarget)
{
    const std::u16string lower = LowerAscii(strTarget);
    size_t nHost = 0;
    if (lower.rfind(u"http://", 0) == 0)
        nHost = 7;
    else if (lower.rfind(u"https://", 0) == 0)
        nHost = 8;
    else
        return false;
    // A host must follow, and nothing a launcher could read as a second word or an option.
    if (nHost >= lower.size() || lower[nHost] == u'/' || lower[nHost] == u'?' || lower[nHost] == u'#')
        return false;
    for (char16_t c : strTarget)
        if (c <= 0x20 || c == 0x7F)
            return false;
    return true;
}

void CVelloriaDlg::OpenUpdatePage()
{
    const std::u16string strPage = m_Config.GetField(1);
    if (!IsWebPageAddress(strPage)) {
        SetCtrlText(IDC_SERVER_LINE, Wx(RefusedUpdateText()));
        return;
    }
    OpenTarget(strPage);
}

void CVelloriaDlg::OnStartupDone()
{
    if (m_pSplash) {
        m_pSplash->HideSplash();
        m_pSplash = nullptr;
    }
    Show();
    Raise();
    m_pWork->m_bReady = 1;
}

// ---------------------------------------------------------------------------------------------
// Controls by id

wxString CVelloriaDlg::GetCtrlText(int nId) const
{
    wxWindow* p = FindWindow(nId);
    if (!p)
        return wxString();
    if (auto* c = dynamic_cast<wxComboBox*>(p))
        return c->GetValue();
    if (auto* ch = dynamic_cast<wxChoice*>(p))
        return ch->GetStringSelection();
    return p->GetLabel();
}

void CVelloriaDlg::SetCtrlText(int nId, const wxString& strText)
{
    wxWindow* p = FindWindow(nId);
    if (!p)
        return;
    if (auto* c = dynamic_cast<wxComboBox*>(p))
        c->SetValue(strText);
    else if (auto* s = dynamic_cast<wxStaticText*>(p))
        s->SetLabelText(strText); // no mnemonics: "&" in an album name shows as it is
    else
        p->SetLabel(strText);
}

void CVelloriaDlg::EnableCtrl(int nId, bool bEnable)
{
    if (wxWindow* p = FindWindow(nId))
        p->Enable(bEnable);
}

bool CVelloriaDlg::IsCtrlEnabled(int nId) const
{
    wxWindow* p = FindWindow(nId);
    return p && p->IsEnabled();
}

void CVelloriaDlg::ShowCtrl(int nId, bool bShow)
{
    if (wxWindow* p = FindWindow(nId))
        p->Show(bShow);
    // The notice covers the two status lines; labels do not hide each other here, so the
    // status lines step aside while it shows.
    if (nId == IDC_NOTICE) {
        ShowCtrl(IDC_STATUS1, !bShow);
        ShowCtrl(IDC_STATUS2, !bShow);
    }
}

// ---------------------------------------------------------------------------------------------
// Command states

void CVelloriaDlg::BeginListUI()
{
    m_pWork->m_byListState = STATE_BUSY;
    for (int id : {IDC_SITE_COMBO, IDC_DOWN_BUTTON, IDC_URL_BOX, IDC_PREVIEW_CHECK})
        EnableCtrl(id, false);
    if (auto* p = dynamic_cast<wxCheckBox*>(FindWindow(IDC_SELECT_ALL)))
        p->SetValue(false);
    SetCtrlText(IDC_LIST_BUTTON, wxString::FromUTF8("终止获取"));
    SetCtrlText(IDC_ALBUM_GROUP, wxString::FromUTF8("相册列表"));
    SetCtrlText(IDC_STATUS1, wxString::FromUTF8("正在获取相册列表，请稍等..."));
    SetCtrlText(IDC_STATUS2, wxString());
    ShowCtrl(IDC_NOTICE, false);
    for (int id :
         {IDC_ORDER_LINK1, IDC_ORDER_LINK2, IDC_ORDER_LINK3, IDC_FIND_LINK, IDC_FILTER_LINK, IDC_EXPORT_LINK})
        EnableCtrl(id, false);
}

void CVelloriaDlg::EndListUI()
{
    m_pWork->m_byListState = STATE_IDLE;
    EnableCtrl(IDC_SITE_COMBO, true);
    EnableCtrl(IDC_DOWN_BUTTON, m_pWork->m_pAlbumList->Count() >= 1);
    SetCtrlText(IDC_LIST_BUTTON, wxString::FromUTF8("获取相册"));
    for (int id : {IDC_URL_BOX, IDC_PREVIEW_CHECK, IDC_ORDER_LINK1, IDC_ORDER_LINK2, IDC_ORDER_LINK3,
                   IDC_FIND_LINK, IDC_FILTER_LINK, IDC_EXPORT_LINK})
        EnableCtrl(id, true);
    // Find and filter stay off while thumbnails show.
    if (m_pWork->m_bPreview.load()) {
        EnableCtrl(IDC_FIND_LINK, false);
        EnableCtrl(IDC_FILTER_LINK, false);
    }
}

void CVelloriaDlg::BeginDownloadUI()
{
    m_pWork->m_byDownState = STATE_BUSY;
    SetCtrlText(IDC_DOWN_BUTTON, wxString::FromUTF8("终止下载"));
    for (int id : {IDC_SITE_COMBO, IDC_LIST_BUTTON, IDC_CHOOSE_DIR, IDC_URL_BOX, IDC_PATH_BOX,
                   IDC_ORDER_LINK1, IDC_ORDER_LINK2, IDC_ORDER_LINK3})
        EnableCtrl(id, false);
    // The folder the download could make and use joins the history, typed or picked, and is the
    // box's value at the next start.
    std::u16string strFolder = m_strRunFolder;
    Trim(strFolder);
    if (!strFolder.empty()) {
        EnsureTrailingSlash(strFolder);
        // A folder used before moves to the front: the next start shows the newest entry.
        const bool bChanged = m_pWork->EditSoftDat([&] {
            auto& entries = m_pWork->m_SoftDat.szPathHistory;
            if (EqualsNoCaseAscii(SzGet(entries[0]), strFolder))
                return false;
            for (int i = 1; i < HISTORY_ENTRIES; ++i)
                if (EqualsNoCaseAscii(SzGet(entries[i]), strFolder)) {
                    std::memmove(entries[1], entries[0], sizeof(entries[0]) * i);
                    SzSet(entries[0], strFolder);
                    return true;
                }
            return false;
        });
        if (bChanged || m_pWork->AddHistory(HISTORY_PATH, strFolder)) {
            ReloadHistory(EHistory::Folder);
            m_pWork->SaveSoftDat();
        }
    }
    if (auto* pGauge = dynamic_cast<wxGauge*>(FindWindow(IDC_PROGRESS)))
        pGauge->SetValue(0);
    SetCtrlText(IDC_PROGRESS_TEXT, wxEmptyString);
    ShowCtrl(IDC_SERVER_LINE, false);
    ShowCtrl(IDC_PROGRESS, true);
    ShowCtrl(IDC_PROGRESS_TEXT, true);
    if (!m_pProgressTimer) {
        m_pProgressTimer = new wxTimer(this);
        Bind(wxEVT_TIMER, &CVelloriaDlg::OnProgressTimer, this, m_pProgressTimer->GetId());
    }
    m_pProgressTimer->Start(500);
}

void CVelloriaDlg::OnProgressTimer(wxTimerEvent&)
{
    const CWxHooks::ST_PROGRESS p = m_pHooks->Progress();
    if (auto* pGauge = dynamic_cast<wxGauge*>(FindWindow(IDC_PROGRESS))) {
        const int nRange = static_cast<int>(std::max<uint32_t>(p.nTotal, 1));
        if (pGauge->GetRange() != nRange)
            pGauge->SetRange(nRange);
        pGauge->SetValue(static_cast<int>(std::min<uint32_t>(p.nDone, nRange)));
    }
    const int64_t nNow = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    const int64_t nElapsed = p.nFirstMs > 0 ? nNow - p.nFirstMs : 0;
    const wxString strText = p.nTotal > 0 ? Wx(ProgressText(p.nDone, p.nTotal, p.qwBytes, nElapsed)) : wxString();
    if (GetCtrlText(IDC_PROGRESS_TEXT) != strText)
        SetCtrlText(IDC_PROGRESS_TEXT, strText);
}

void CVelloriaDlg::EndProgress()
{
    if (m_pProgressTimer)
        m_pProgressTimer->Stop();
    ShowCtrl(IDC_PROGRESS, false);
    ShowCtrl(IDC_PROGRESS_TEXT, false);
    ShowCtrl(IDC_SERVER_LINE, true);
}

std::u16string CVelloriaDlg::ProgressText(uint32_t nDone, uint32_t nTotal, uint64_t qwBytes, int64_t nElapsedMs)
{
    std::u16string s = u"已下载 " + AsciiToU16(std::to_string(nDone)) + u"/" + AsciiToU16(std::to_string(nTotal)) + u" 张";
    // Speed and time left only once there is something to go by.
    if (nElapsedMs < 1000 || nDone == 0)
        return s;
    const double dSec = static_cast<double>(nElapsedMs) / 1000.0;
    const double dRate = static_cast<double>(qwBytes) / dSec;
    char buf[64];
    if (dRate >= 1024.0 * 1024.0)
        std::snprintf(buf, sizeof buf, "%.1f MB/s", dRate / (1024.0 * 1024.0));
    else
        std::snprintf(buf, sizeof buf, "%.0f KB/s", dRate / 1024.0);
    s += u"  " + AsciiToU16(buf);
    if (nDone < nTotal) {
        const int64_t nLeft = static_cast<int64_t>(dSec / nDone * (nTotal - nDone) + 0.5);
        s += u"  剩余 " + AsciiToU16(DurationText(nLeft));
    }
    return s;
}

void CVelloriaDlg::EndDownloadUI(uint32_t nFailedPictures, EListEnd eListProblem, uint32_t nSavedPictures,
                                 uint32_t nWaitSec)
{
    m_pWork->m_byDownState = STATE_IDLE;
    SetCtrlText(IDC_DOWN_BUTTON, wxString::FromUTF8("下载"));
    for (int id : {IDC_SITE_COMBO, IDC_LIST_BUTTON, IDC_CHOOSE_DIR, IDC_URL_BOX, IDC_PATH_BOX,
                   IDC_ORDER_LINK1, IDC_ORDER_LINK2, IDC_ORDER_LINK3})
        EnableCtrl(id, true);
    SetCtrlText(IDC_STATUS1, Wx(DownloadEndText(nFailedPictures, eListProblem, nSavedPictures, nWaitSec)) +
                                 AccountNote(*m_pWork));
    SetCtrlText(IDC_STATUS2, wxString());
    EndProgress();
}

std::u16string CVelloriaDlg::DownloadEndText(uint32_t nFailedPictures, EListEnd eListProblem,
                                             uint32_t nSavedPictures, uint32_t nWaitSec)
{
    std::u16string strWhy;
    bool bFailure = true; // the listing got nothing to download: with nothing saved, the run failed
    switch (eListProblem) {
    case EListEnd::ProfileNotFound:
        strWhy = u"找不到该用户";
        break;
    case EListEnd::PageNotFound:
        strWhy = u"找不到该页面";
        break;
    case EListEnd::Unreachable:
        strWhy = u"无法连接服务器";
        break;
    case EListEnd::LoginWall:
        strWhy = u"请先登录";
        break;
    case EListEnd::NoBrowser:
        strWhy = u"需要浏览器收集，但没有可用的浏览器";
        break;
    case EListEnd::SecurityCheck:
        strWhy = u"服务要求确认账号，请打开登录窗口（登录 → Instagram）确认";
        break;
    case EListEnd::PageChanged:
        strWhy = u"没有找到图片，服务的页面可能已改变";
        break;
    case EListEnd::RateLimited: {
        // What came before the limit is kept, as after any early end.
        const uint32_t nMinutes = nWaitSec > 0 ? (nWaitSec + 59) / 60 : 5;
        strWhy = u"列表不完整：服务限制了请求，请等待" + AsciiToU16(std::to_string(nMinutes)) + u"分钟后再试";
        if (nSavedPictures == 0)
            strWhy = u"服务限制了请求，请等待" + AsciiToU16(std::to_string(nMinutes)) + u"分钟后再试";
        break;
    }
    case EListEnd::EarlyEnd:
    case EListEnd::StoppedByUser: // a stopped listing is only part of the album too
        strWhy = u"列表不完整";
        bFailure = false;
        break;
    default:
        break;
    }
    const std::u16string strFailed =
        nFailedPictures > 0 ? u"（失败" + AsciiToU16(std::to_string(nFailedPictures)) + u"张）" : u"";
    // A run that saved nothing because of the listing must not read like a success.
    if (!strWhy.empty() && bFailure && nSavedPictures == 0)
        return u"下载失败：" + strWhy + strFailed;
    return u"下载完毕" + strFailed + (!strWhy.empty() ? u"（" + strWhy + u"）" : u"");
}

void CVelloriaDlg::OnListCommand()
{
    CWorkState& w = *m_pWork;
    if (w.m_bReady.load() != 1 || m_bClosing)
        return;
    if (w.m_byListState.load() != STATE_IDLE) {
        w.m_byListState = LIST_STOP_ASKED;
        return;
    }
    // A conversion still running must not read the albums about to be freed.
    m_pGrid->NewGeneration();
    SetupAlbumGrid();
    w.m_pAlbumList->ClearAlbums();
    m_pGrid->m_ThumbImages.RemoveAll();
    w.m_byListState = STATE_BUSY;
    w.m_nQQSubType = -1;
    w.m_nSiteType = SITE_INSTAGRAM;
    ST_RUNREQUEST req;
    req.strAddress = CtrlText16(IDC_URL_BOX);
    if (m_pQQTypeCombo && m_pQQTypeCombo->IsShown()) {
        const int nSel = m_pQQTypeCombo->GetSelection();
        req.nQQSubType = nSel == wxNOT_FOUND ? -1 : nSel;
    }
    try {
        std::thread([p = m_pWork, req = std::move(req)] { GetListFunc(*p, req); }).detach();
    } catch (const std::system_error& e) {
        ShowTipDialog(e.code().value());
    }
}

void CVelloriaDlg::RunDownloadCommand()
{
    CWorkState& w = *m_pWork;
    if (w.m_byDownState.load() != STATE_IDLE) {
        w.m_byDownState = DOWN_STOP_ASKED;
        w.g_pJob->bStopDownload = true;
        return;
    }
    // The listing's own start of a download must not begin one the closing window would wait for.
    if (m_bClosing)
        return;
    ST_RUNREQUEST req;
    req.strFolder = CtrlText16(IDC_PATH_BOX);
    req.vecAlbums = ChosenAlbums();
    // Nothing ticked: the box says so and the window stays as it is (no run, no "下载完毕").
    if (req.vecAlbums.empty()) {
        m_pHooks->Notify(ENotice::NoAlbumChosen);
        return;
    }
    m_pHooks->SetBaseFolder(req.strFolder);
    m_strRunFolder = req.strFolder;
    w.m_byDownState = STATE_BUSY;
    try {
        std::thread([p = m_pWork, req = std::move(req)] { DownAlbumFunc(*p, req); }).detach();
    } catch (const std::system_error&) {
        m_pHooks->ShowBox(u"Create thread:GetListFunc failed.", u"", MB_OK);
    }
}

std::u16string CVelloriaDlg::CtrlText16(int nId) const
{
    return FromUtf8(std::string(GetCtrlText(nId).utf8_str()));
}

std::vector<int> CVelloriaDlg::ChosenAlbums() const
{
    // List mode: the album of every row that holds a selected cell. Preview mode: the album of
    // every selected thumbnail cell, left to right and top to bottom; cells past the last album
    // (the last row's blanks) and cells without an album are skipped.
    const CMyGridCtrl& grid = *m_pGrid;
    std::vector<int> vec;
    const int nAlbums = m_pWork->m_pAlbumList->Count();
    if (m_pWork->m_bPreview.load() == 0) {
        int nRow = grid.HeaderRows() - 1;
        while ((nRow = grid.NextSelectedRow(nRow)) != -1)
            vec.push_back(static_cast<int>(grid.CellData(nRow, 0)));
        return vec;
    }
    const int nRows = grid.RowCount(), nCols = grid.ColumnCount();
    int nRunning = 0;
    for (int r = grid.HeaderRows(); r < nRows; ++r)
        for (int c = grid.HeaderColumns(); c < nCols; ++c, ++nRunning) {
            if (!grid.CellSelected(r, c))
                continue;
            const int nData = static_cast<int>(grid.CellData(r, c));
            if (nRunning < nAlbums && nData >= 0 && nData < nAlbums)
                vec.push_back(nData);
        }
    return vec;
}

// ---------------------------------------------------------------------------------------------
// Album grid

void CVelloriaDlg::SetupAlbumGrid()
{
    if (auto* p = dynamic_cast<wxCheckBox*>(FindWindow(IDC_SELECT_ALL)))
        p->SetValue(false);
    m_pGrid->SetupAlbumGrid();
}

void CVelloriaDlg::RebuildAlbumRows()
{
    m_pGrid->RebuildAlbumRows();
}

void CVelloriaDlg::OnPreviewToggle()
{
    auto* pBox = dynamic_cast<wxCheckBox*>(FindWindow(IDC_PREVIEW_CHECK));
    if (!pBox)
        return;
    const bool bChecked = pBox->GetValue();
    if (m_pGrid->m_byConvertState.load() != 0) {
        if (m_pHooks->ShowBox(u"模式转换未完成,是否中断?", u"提示", MB_YESNO) == IDYES)
            m_pGrid->m_byConvertState = 2;
        pBox->SetValue(!bChecked);
        return;
    }
    if (bChecked) {
        if (m_pDlgFind)
            m_pDlgFind->Hide();
        m_pGrid->m_bFindOpen = false;
        EnableCtrl(IDC_FILTER_LINK, false);
        EnableCtrl(IDC_FIND_LINK, false);
    } else {
        EnableCtrl(IDC_FILTER_LINK, true);
        EnableCtrl(IDC_FIND_LINK, true);
    }
    m_pGrid->m_byConvertState = 1;
    m_pWork->m_bPreview = bChecked ? 1 : 0;
    SetupAlbumGrid();
    m_pGrid->StartPreviewConversion();
}

void CVelloriaDlg::SelectAll(bool bSelect)
{
    if (bSelect) {
        m_pGrid->SelectEverything();
    } else {
        m_pGrid->ClearSelection();
        m_pGrid->MoveFocus(-1, -1);
    }
    m_pGrid->Refresh();
}

// ---------------------------------------------------------------------------------------------
// Folders

void CVelloriaDlg::TakeFolder(const std::u16string& strFolder)
{
    if (strFolder.empty())
        return;
    m_pPathBox->SetValue(Wx(strFolder));
    if (m_pWork->AddHistory(HISTORY_PATH, strFolder)) {
        ReloadHistory(EHistory::Folder);
        m_pWork->SaveSoftDat();
    }
}

void CVelloriaDlg::ReloadHistory(EHistory eList)
{
    std::vector<std::u16string> vecEntries;
    m_pWork->EditSoftDat([&] {
        const auto& entries = eList == EHistory::Address ? m_pWork->m_SoftDat.szUrlHistory
                                                         : m_pWork->m_SoftDat.szPathHistory;
        for (const auto& e : entries)
            if (std::u16string str = SzGet(e); !str.empty())
                vecEntries.push_back(std::move(str));
        return 0;
    });
    CComboBox2* pBox = eList == EHistory::Address ? m_pUrlBox : m_pPathBox;
    pBox->ClearEntries();
    for (const auto& str : vecEntries)
        pBox->AddEntry(Wx(str));
}

std::u16string CVelloriaDlg::FolderFromDroppedPath(const std::u16string& strPath)
{
    std::u16string s = strPath.substr(0, 512);
    const size_t nSlash = s.rfind(u'/');
    const size_t nDot = s.rfind(u'.');
    if (nDot != std::u16string::npos && (nSlash == std::u16string::npos || nSlash < nDot))
        s = nSlash == std::u16string::npos ? std::u16string() : s.substr(0, nSlash);
    EnsureTrailingSlash(s);
    return s;
}

void CVelloriaDlg::ChooseFolder()
{
    wxDirDialog dlg(this, wxString::FromUTF8("请选择文件保存目录："), wxEmptyString, wxDD_DEFAULT_STYLE);
    if (dlg.ShowModal() != wxID_OK || dlg.GetPath().empty())
        return;
    std::u16string strFolder = U16(dlg.GetPath());
    EnsureTrailingSlash(strFolder);
    TakeFolder(strFolder);
}

void CVelloriaDlg::OpenSaveFolder()
{
    const ST_DOWNJOB& job = *m_pWork->g_pJob;
    if (job.bDownloading.load()) {
        OpenTarget(job.strFolder);
        return;
    }
    const std::u16string strFolder = U16(m_pPathBox->GetValue());
    if (!strFolder.empty())
        OpenTarget(strFolder);
}

void CVelloriaDlg::OpenTarget(const std::u16string& strTarget)
{
    // Nothing is launched on the way out (the end of a stopped run would open its folder).
    if (strTarget.empty() || m_bClosing)
        return;
    if (m_fnOpen) {
        m_fnOpen(strTarget);
        return;
    }
    const wxString s = Wx(strTarget);
    if (strTarget.rfind(u"http://", 0) == 0 || strTarget.rfind(u"https://", 0) == 0)
        wxLaunchDefaultBrowser(s);
    else
        wxLaunchDefaultApplication(s);
}

// ---------------------------------------------------------------------------------------------
// Sites and addresses

void CVelloriaDlg::ClassifyAddress()
{
    const std::u16string strText = U16(m_pUrlBox->GetValue());
    auto match = SiteFromAddress(strText, SelectedSite());
    if (!match)
        return;
    SelectSite(match->nSite);
    OnSiteChanged();
    if (match->nSite == 0 && match->nQQSubType >= 0 &&
        match->nQQSubType < static_cast<int>(m_pQQTypeCombo->GetCount()))
        m_pQQTypeCombo->SetSelection(match->nQQSubType);
}

void CVelloriaDlg::OnSiteChanged()
{
    m_pWork->m_nSiteType = SITE_INSTAGRAM;
    const wxRect rcType = m_pQQTypeCombo->GetRect();
    const wxRect rcUrl = m_pUrlBox->GetRect();
    const int nRight = rcUrl.GetRight();
    if (SelectedSite() != SITE_QQ) {
        m_pQQTypeCombo->Hide();
        m_pUrlBox->SetSize(rcType.x, rcUrl.y, nRight - rcType.x + 1, rcUrl.height);
    } else {
        m_pQQTypeCombo->Clear();
        for (const char* p : {"QQ空间相册", "QQ群相册", "腾讯微博相册"})
            m_pQQTypeCombo->Append(wxString::FromUTF8(p));
        m_pQQTypeCombo->Show();
        const int nLeft = rcType.GetRight() + 1 + 3;
        m_pUrlBox->SetSize(nLeft, rcUrl.y, nRight - nLeft + 1, rcUrl.height);
        m_pQQTypeCombo->SetSelection(0);
    }
}

void CVelloriaDlg::FillSiteList(const std::vector<std::u16string>& vecNames)
{
    m_pSiteCombo->Clear();
    m_vecEntrySite.clear();
    for (size_t i = 0; i < vecNames.size(); ++i) {
        m_pSiteCombo->Append(Wx(vecNames[i]));
        m_vecEntrySite.push_back(static_cast<int>(i));
    }
    // Without a configuration the list still holds the site this edition serves.
    if (vecNames.size() <= static_cast<size_t>(SITE_INSTAGRAM)) {
        m_pSiteCombo->Clear();
        m_vecEntrySite.assign(1, SITE_INSTAGRAM);
        m_pSiteCombo->Append(wxT("Instagram"));
    }
    SelectSite(SITE_INSTAGRAM);
}

int CVelloriaDlg::SelectedSite() const
{
    const int nSel = m_pSiteCombo->GetSelection();
    return nSel >= 0 && nSel < static_cast<int>(m_vecEntrySite.size()) ? m_vecEntrySite[nSel] : -1;
}

void CVelloriaDlg::SelectSite(int nSite)
{
    for (size_t i = 0; i < m_vecEntrySite.size(); ++i)
        if (m_vecEntrySite[i] == nSite) {
            m_pSiteCombo->SetSelection(static_cast<int>(i));
            return;
        }
}

void CVelloriaDlg::OnAddressChanged(wxCommandEvent& event)
{
    event.Skip();
    ClassifyAddress();
}

void CVelloriaDlg::OnAddressPicked(wxCommandEvent& event)
{
    event.Skip();
    // Without a text event: one would reopen the typed-text list the pick has just closed.
    const wxString strPicked = event.GetString();
    if (!strPicked.empty() && m_pUrlBox->GetValue() != strPicked)
        m_pUrlBox->ChangeValue(strPicked);
    ClassifyAddress();
}

// ---------------------------------------------------------------------------------------------
// Events

void CVelloriaDlg::OnButton(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case IDC_LIST_BUTTON:
        OnListCommand();
        break;
    case IDC_DOWN_BUTTON:
        RunDownloadCommand();
        break;
    case IDC_CHOOSE_DIR:
        ChooseFolder();
        break;
    case IDC_OPEN_DIR:
        OpenSaveFolder();
        break;
    default:
        event.Skip();
    }
}

void CVelloriaDlg::OnCheck(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case IDC_SELECT_ALL:
        SelectAll(event.IsChecked());
        break;
    case IDC_PREVIEW_CHECK:
        OnPreviewToggle();
        break;
    default:
        event.Skip();
    }
}

void CVelloriaDlg::OnLink(wxHyperlinkEvent& event)
{
    switch (event.GetId()) {
    case IDC_UPDATE_LINK:
        OpenUpdatePage();
        break;
    case IDC_HOME_LINK:
        OpenTarget(ReadMakerPages(m_pWork->m_strAppDir).strHome);
        break;
    case IDC_FIND_LINK:
        ShowFindBox(this, m_pDlgFind, m_pGrid);
        break;
    case IDC_FILTER_LINK:
        RunFilterPrompt(m_pDlgFind, m_pGrid, m_pGrid->m_strFilter, [this] { RebuildAlbumRows(); });
        break;
    case IDC_EXPORT_LINK:
        OnExportLink(*m_pGrid, this);
        break;
    case IDC_ORDER_LINK1: {
        wxWindow* pLink = FindWindow(IDC_ORDER_LINK1);
        wxString strCaption = pLink->GetLabel();
        if (ScoreSortStep(*m_pWork->m_pAlbumList, strCaption)) {
            // The caption carries link markup; the control shows plain text.
            strCaption.Replace("<a>", "");
            strCaption.Replace("</a>", "");
            pLink->SetLabel(strCaption);
            ClearAlbumRows();
            RebuildAlbumRows();
        }
        break;
    }
    case IDC_ORDER_LINK3:
        SortAlbumsByIndex(*m_pWork->m_pAlbumList);
        ClearAlbumRows();
        RebuildAlbumRows();
        break;
    default:
        // 1028 and anything else: answered, nothing happens (a link must never open its
        // placeholder address).
        break;
    }
}

void CVelloriaDlg::ClearAlbumRows()
{
    m_pGrid->ClearSelection();
    m_pGrid->MoveFocus(-1, -1);
    m_pGrid->ResizeRows(m_pGrid->HeaderRows());
    m_pGrid->Refresh();
}

void CVelloriaDlg::OnDropFiles(wxDropFilesEvent& event)
{
    if (event.GetNumberOfFiles() < 1)
        return;
    TakeFolder(FolderFromDroppedPath(U16(event.GetFiles()[0])));
}

void CVelloriaDlg::OnClose(wxCloseEvent& event)
{
    // A session that ends cannot wait for the pictures in flight.
    if (!event.CanVeto()) {
        m_bClosing = true;
        FinishClose();
        return;
    }
    event.Veto();
    RequestClose();
}

namespace {
constexpr int kCloseTickMs = 100;
// Pictures in flight get this long to finish before the window goes anyway.
constexpr int kCloseWaitMs = 8000;
} // namespace

bool CVelloriaDlg::IsDownloadRunning() const
{
    return m_pWork->m_byDownState.load() != STATE_IDLE || m_pWork->g_pJob->bDownloading.load();
}

void CVelloriaDlg::RequestClose()
{
    if (m_bClosing)
        return; // already on its way out
    m_bClosing = true;
    // Questions the stopping download may still ask ("download what was found?") are answered
    // no: the user has asked to leave.
    m_pHooks->AnswerNoFromNowOn();
    if (m_pDlgFind)
        m_pDlgFind->Hide();
    if (!IsDownloadRunning()) {
        FinishClose();
        return;
    }
    SetCtrlText(IDC_STATUS1, wxString::FromUTF8("正在停止下载，请稍等..."));
    for (int id : {IDC_DOWN_BUTTON, IDC_LIST_BUTTON})
        EnableCtrl(id, false);
    m_pCloseTimer = new wxTimer(this);
    Bind(wxEVT_TIMER, &CVelloriaDlg::OnCloseTimer, this, m_pCloseTimer->GetId());
    wxTimerEvent tick(*m_pCloseTimer);
    OnCloseTimer(tick);
    if (m_pCloseTimer)
        m_pCloseTimer->Start(kCloseTickMs);
}

void CVelloriaDlg::OnCloseTimer(wxTimerEvent&)
{
    CWorkState& w = *m_pWork;
    // As a second press of "下载" does; the download thread sets the state to busy at each new
    // album and the job clears its stop flag when a picture round starts, so ask again until it
    // has ended.
    uint8_t byBusy = STATE_BUSY;
    w.m_byDownState.compare_exchange_strong(byBusy, DOWN_STOP_ASKED);
    if (w.m_byDownState.load() != STATE_IDLE)
        w.g_pJob->bStopDownload = true;
    if (!IsDownloadRunning() || ++m_nCloseTicks * kCloseTickMs >= kCloseWaitMs)
        FinishClose();
}

void CVelloriaDlg::FinishClose()
{
    if (m_pCloseTimer)
        m_pCloseTimer->Stop(); // deleted with the window, not inside its own tick
    if (m_pProgressTimer)
        m_pProgressTimer->Stop();
    m_pGrid->m_bPaintOn = false;
    m_pHooks->Detach();
    Destroy();
}

void CVelloriaDlg::OnCharHook(wxKeyEvent& event)
{
    const int nKey = event.GetKeyCode();
    // An open history list takes Enter and Escape itself (pick / close), an open menu Escape.
    if (m_pUrlBox->IsListShown() || m_pPathBox->IsListShown() || !m_setOpenMenus.empty()) {
        event.Skip();
        return;
    }
    if (nKey == WXK_ESCAPE && m_pDlgFind && m_pDlgFind->IsShown()) {
        // The floating find box goes first, as "×" would close it.
        m_pDlgFind->HideFindBox();
        return;
    }
    if (nKey == WXK_ESCAPE) {
        RequestClose();
        return;
    }
    if (nKey == WXK_RETURN || nKey == WXK_NUMPAD_ENTER) {
        // Enter on another focused button presses that button, as in any dialog.
        wxWindow* pFocus = FindFocus();
        if (dynamic_cast<wxButton*>(pFocus) && pFocus->GetId() != IDC_LIST_BUTTON) {
            event.Skip();
            return;
        }
        if (IsCtrlEnabled(IDC_LIST_BUTTON))
            OnListCommand();
        return;
    }
    event.Skip();
}
