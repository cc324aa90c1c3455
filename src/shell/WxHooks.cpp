#include "shell/WxHooks.h"

#include "grid/MyGridCtrl.h"
#include "shell/VelloriaDlg.h"
#include "text/StringCtrl.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

#include "controls/ComboBox2.h"

namespace {

wxString Wx(const std::u16string& s)
{
    return wxString::FromUTF8(ToUtf8(s));
}

// The control that shows a status text.
int StatusControl(EStatus eWhere)
{
    switch (eWhere) {
    case EStatus::Run:
        return IDC_STATUS1;
    case EStatus::ListTitle:
        return IDC_ALBUM_GROUP;
    case EStatus::Picture:
        break;
    }
    return IDC_STATUS2;
}

int HistoryCombo(EHistory eList)
{
    return eList == EHistory::Address ? IDC_URL_BOX : IDC_PATH_BOX;
}

} // namespace

struct CWxHooks::Question {
    std::u16string strText, strCaption;
    int nStyle = MB_OK;
    std::promise<int> answer;
};

CWxHooks::CWxHooks(CVelloriaDlg* pDlg) : m_pDlg(pDlg) {}

void CWxHooks::Detach()
{
    m_bAlive = false;
    std::deque<Question*> waiting;
    {
        std::lock_guard lock(m_mtx);
        waiting.swap(m_Questions);
    }
    for (Question* q : waiting) {
        q->answer.set_value(IDNO);
        delete q;
    }
}

bool CWxHooks::RunOnUi(const std::function<void(CVelloriaDlg&)>& fn)
{
    if (!m_bAlive.load())
        return false;
    if (wxThread::IsMain()) {
        fn(*m_pDlg);
        return true;
    }
    if (!wxTheApp)
        return false;
    auto pDone = std::make_shared<std::promise<bool>>();
    auto fut = pDone->get_future();
    // The caller waits, so fn (and what it refers to) outlives the call.
    wxTheApp->CallAfter([this, &fn, pDone] {
        if (!m_bAlive.load()) {
            pDone->set_value(false);
            return;
        }
        fn(*m_pDlg);
        pDone->set_value(true);
    });
    return fut.get();
}

void CWxHooks::PostToUi(std::function<void(CVelloriaDlg&)> fn)
{
    if (!m_bAlive.load())
        return;
    if (wxThread::IsMain()) {
        fn(*m_pDlg);
        return;
    }
    if (wxTheApp)
        wxTheApp->CallAfter([this, fn = std::move(fn)] {
            if (m_bAlive.load())
                fn(*m_pDlg);
        });
}

// ---- window states ----

void CWxHooks::BeginListUI()
{
    PostToUi([](CVelloriaDlg& d) { d.BeginListUI(); });
}

void CWxHooks::EndListUI()
{
    PostToUi([](CVelloriaDlg& d) { d.EndListUI(); });
}

void CWxHooks::BeginDownloadUI()
{
    // The download thread calls this before any worker of the run starts, and EndDownloadUI
    // after the last has ended, so the count covers exactly one run.
    m_nFailedPictures = 0;
    m_nSavedPictures = 0;
    m_byListProblem = 0;
    m_nWaitSec = 0;
    m_nQueued = 0;
    m_nDone = 0;
    m_qwBytes = 0;
    m_nFirstMs = 0;
    m_nStated = -1;
    m_bCollectShown = false;
    PostToUi([](CVelloriaDlg& d) { d.BeginDownloadUI(); });
}

void CWxHooks::EndDownloadUI()
{
    const uint32_t nFailed = m_nFailedPictures.load();
    const uint32_t nSaved = m_nSavedPictures.load();
    const auto eListProblem = static_cast<EListEnd>(m_byListProblem.load());
    const uint32_t nWaitSec = m_nWaitSec.load();
    PostToUi([nFailed, eListProblem, nSaved, nWaitSec](CVelloriaDlg& d) {
        d.EndDownloadUI(nFailed, eListProblem, nSaved, nWaitSec);
    });
}

void CWxHooks::SetBaseFolder(const std::u16string& strFolder)
{
    std::u16string s = strFolder;
    Trim(s);
    EnsureTrailingSlash(s);
    std::lock_guard lock(m_mtx);
    m_strBaseFolder = s;
}

CWxHooks::ST_PROGRESS CWxHooks::Progress() const
{
    ST_PROGRESS p;
    p.nTotal = m_nQueued.load();
    p.nDone = std::min(m_nDone.load(), p.nTotal);
    p.qwBytes = m_qwBytes.load();
    p.nFirstMs = m_nFirstMs.load();
    return p;
}

std::u16string CWxHooks::CollectText(uint32_t nCollected, int32_t nStated)
{
    std::u16string s = u"正在收集… 已收集" + AsciiToU16(std::to_string(nCollected)) + u"张";
    if (nStated >= 0)
        s += u"/" + AsciiToU16(std::to_string(nStated));
    return s;
}

namespace {

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void CWxHooks::CountProgress(const ST_DOWNEVENT& ev)
{
    switch (ev.eKind) {
    case EDownEvent::PictureFound: {
        m_nQueued.fetch_add(1);
        int64_t nNone = 0;
        m_nFirstMs.compare_exchange_strong(nNone, SteadyMs());
        break;
    }
    case EDownEvent::PictureSaved:
        m_nDone.fetch_add(1);
        if (!ev.bAlready)
            m_qwBytes.fetch_add(ev.qwBytes);
        break;
    case EDownEvent::PictureSkipped:
        m_nDone.fetch_add(1);
        break;
    case EDownEvent::PictureFailed:
        // Pictures dropped while listing were never queued.
        if (ev.nIndex != UINT32_MAX && ev.eReason != EFailReason::Stopped)
            m_nDone.fetch_add(1);
        break;
    case EDownEvent::AlbumFinished: {
        // What a stop left untried no longer counts as to come.
        const uint32_t nGone = ev.nNotTried;
        uint32_t nQueued = m_nQueued.load();
        while (!m_nQueued.compare_exchange_weak(nQueued, nQueued > nGone ? nQueued - nGone : 0)) {
        }
        // An album that got nothing on disk leaves no empty folder behind (a stop, a quit, a
        // listing that found nothing). Only an empty folder goes: remove() never takes a folder
        // with anything in it.
        bool bMadeHere = false;
        {
            std::lock_guard lock(m_mtx);
            bMadeHere = !ev.strFolder.empty() && ev.strFolder == m_strStartedFolder &&
                        ev.strFolder != m_strBaseFolder;
        }
        if (bMadeHere && ev.nSaved == 0 && ev.nAlready == 0 && !ev.bListOnly) {
            std::error_code ec;
            std::filesystem::remove(std::filesystem::path(ToUtf8(ev.strFolder)), ec);
        }
        break;
    }
    case EDownEvent::AlbumStarted: {
        std::lock_guard lock(m_mtx);
        m_strStartedFolder = ev.strFolder;
        break;
    }
    case EDownEvent::RouteSwitched:
    case EDownEvent::Collected: {
        if (ev.nStatedPosts >= 0)
            m_nStated = ev.nStatedPosts;
        m_bCollectShown = true;
        const std::u16string strText = CollectText(ev.eKind == EDownEvent::Collected ? ev.nCount : 0, m_nStated.load());
        PostToUi([t = Wx(strText)](CVelloriaDlg& d) { d.SetCtrlText(IDC_STATUS1, t); });
        break;
    }
    case EDownEvent::ListingEnded: {
        if (ev.eListEnd == EListEnd::RateLimited)
            m_nWaitSec = ev.nWaitSec;
        if (m_bCollectShown.exchange(false)) {
            std::u16string strRun;
            {
                std::lock_guard lock(m_mtx);
                strRun = m_strRunText;
            }
            PostToUi([t = Wx(strRun)](CVelloriaDlg& d) { d.SetCtrlText(IDC_STATUS1, t); });
        }
        break;
    }
    default:
        break;
    }
}

void CWxHooks::OnDownEvent(const ST_DOWNEVENT& ev)
{
    CountProgress(ev);
    // Per picture only: the album's own total would count the same pictures again.
    if (ev.eKind == EDownEvent::PictureFailed && ev.eReason != EFailReason::Stopped)
        m_nFailedPictures.fetch_add(1);
    if (ev.eKind == EDownEvent::PictureSaved)
        m_nSavedPictures.fetch_add(1);
    // An address that names no profile would otherwise end the listing at "共0个" without a word
    // of why. The list thread sends this, so the question waits there like its own messages.
    if (ev.eKind == EDownEvent::ListingEnded && ev.eListEnd == EListEnd::NotAProfile && ev.nAlbum < 0)
        MessageBox(u"这不是Instagram用户主页的地址。\n请输入形如 https://www.instagram.com/用户名/ 的地址。",
                   u"", MB_OK | MB_ICONWARNING);
    // A listing may learn the album's count after its row was shown (a browser collect does):
    // the row shows it now. Once per album, so the post is cheap.
    if (ev.eKind == EDownEvent::ListingEnded && ev.nAlbum >= 0)
        PostToUi([nAlbum = ev.nAlbum](CVelloriaDlg& d) { d.Grid()->ShowAlbumCount(nAlbum); });
    // Otherwise a profile that could not be listed would end with a plain "下载完毕".
    if (ev.eKind == EDownEvent::ListingEnded &&
        (ev.eListEnd == EListEnd::EarlyEnd || ev.eListEnd == EListEnd::ProfileNotFound ||
         ev.eListEnd == EListEnd::PageNotFound || ev.eListEnd == EListEnd::Unreachable ||
         ev.eListEnd == EListEnd::LoginWall || ev.eListEnd == EListEnd::NoBrowser ||
         ev.eListEnd == EListEnd::StoppedByUser || ev.eListEnd == EListEnd::SecurityCheck ||
         ev.eListEnd == EListEnd::RateLimited || ev.eListEnd == EListEnd::PageChanged)) {
        uint8_t none = 0;
        m_byListProblem.compare_exchange_strong(none, static_cast<uint8_t>(ev.eListEnd));
    }
}

void CWxHooks::RunDownloadCommand(const ST_RUNREQUEST&)
{
    PostToUi([](CVelloriaDlg& d) { d.RunDownloadCommand(); });
}

// ---- album grid: synchronous, so the list thread never changes the album list while the UI
// thread reads it ----

void CWxHooks::AddAlbumRow(int nAlbumPos)
{
    bool bPreview = false;
    std::u16string strAppDir, strCover;
    int nImage = -1;
    if (!RunOnUi([&](CVelloriaDlg& d) {
            bPreview = d.Work().m_bPreview.load();
            strAppDir = d.Work().m_strAppDir;
            if (const ST_PERLISTRECORD* p = d.Work().m_pAlbumList->GetAlbum(nAlbumPos)) {
                strCover = p->strCoverUrl;
                nImage = p->nImage;
            }
        }))
        return;
    // The cover is fetched on the calling thread so the window stays responsive.
    const std::u16string strFile =
        bPreview ? CMyGridCtrl::FetchAlbumCover(strAppDir, nAlbumPos, strCover, nImage) : std::u16string();
    RunOnUi([&](CVelloriaDlg& d) { d.Grid()->ShowAlbumRow(nAlbumPos, strFile); });
}

void CWxHooks::FitRowHeights()
{
    RunOnUi([](CVelloriaDlg& d) { d.Grid()->FitRowHeights(); });
}

void CWxHooks::RedrawGrid()
{
    RunOnUi([](CVelloriaDlg& d) { d.Grid()->Refresh(); });
}

void CWxHooks::SelectEverything()
{
    RunOnUi([](CVelloriaDlg& d) { d.Grid()->SelectEverything(); });
}

// ---- progress ----

void CWxHooks::ShowStatus(EStatus eWhere, const std::u16string& strText)
{
    if (eWhere == EStatus::Run) {
        std::lock_guard lock(m_mtx);
        m_strRunText = strText;
    }
    // A collect's count stays on line 1 until its listing ends.
    if (eWhere == EStatus::Run && m_bCollectShown.load())
        return;
    if (eWhere != EStatus::Picture) {
        PostToUi([nId = StatusControl(eWhere), t = Wx(strText)](CVelloriaDlg& d) { d.SetCtrlText(nId, t); });
        return;
    }
    // Progress texts arrive once per picture from many workers: keep only the latest and let
    // one queued flush show it.
    bool bPost = false;
    {
        std::lock_guard lock(m_mtx);
        m_strStatus2 = strText;
        if (!m_bStatus2Pending)
            bPost = m_bStatus2Pending = true;
    }
    if (bPost)
        PostToUi([this](CVelloriaDlg&) { FlushStatus2(); });
}

void CWxHooks::FlushStatus2()
{
    std::u16string s;
    {
        std::lock_guard lock(m_mtx);
        if (!m_bStatus2Pending)
            return;
        m_bStatus2Pending = false;
        s = m_strStatus2;
    }
    m_pDlg->SetCtrlText(IDC_STATUS2, Wx(s));
}

void CWxHooks::ResetHistory(EHistory eList)
{
    PostToUi([nComboId = HistoryCombo(eList)](CVelloriaDlg& d) {
        if (auto* p = dynamic_cast<CComboBox2*>(d.FindWindow(nComboId)))
            p->ClearEntries();
    });
}

void CWxHooks::AddHistoryEntry(EHistory eList, const std::u16string&)
{
    // The core puts a new entry first in the stored history; the box shows that order, the same
    // as after a restart.
    PostToUi([eList](CVelloriaDlg& d) { d.ReloadHistory(eList); });
}

// ---- questions ----

int CWxHooks::ShowBox(const std::u16string& strText, const std::u16string& strCaption, int nStyle)
{
    if (m_bAnswerNo.load())
        return IDNO;
    if (m_fnShowBox)
        return m_fnShowBox(strText, strCaption, nStyle);
    long lStyle = 0;
    switch (nStyle & 0x0F) {
    case MB_YESNO:
        lStyle |= wxYES_NO;
        break;
    case MB_OKCANCEL:
        lStyle |= wxOK | wxCANCEL;
        break;
    default:
        lStyle |= wxOK;
    }
    switch (nStyle & 0xF0) {
    case MB_ICONERROR:
        lStyle |= wxICON_ERROR;
        break;
    case MB_ICONQUESTION:
        lStyle |= wxICON_QUESTION;
        break;
    case MB_ICONWARNING:
        lStyle |= wxICON_WARNING;
        break;
    case MB_ICONINFORMATION:
        lStyle |= wxICON_INFORMATION;
        break;
    }
    wxWindow* pParent = m_bAlive.load() && m_pDlg->IsShown() ? m_pDlg : nullptr;
    const wxString strCap = strCaption.empty() ? wxString(Wx(APP_CAPTION)) : Wx(strCaption);
    switch (wxMessageBox(Wx(strText), strCap, lStyle, pParent)) {
    case wxYES:
        return IDYES;
    case wxNO:
        return IDNO;
    case wxCANCEL:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

int CWxHooks::MessageBox(const std::u16string& strText, const std::u16string& strCaption, int nStyle)
{
    if (!m_bAlive.load())
        return IDNO;
    if (wxThread::IsMain())
        return ShowBox(strText, strCaption, nStyle);
    auto* q = new Question{strText, strCaption, nStyle, {}};
    auto fut = q->answer.get_future();
    {
        std::lock_guard lock(m_mtx);
        m_Questions.push_back(q);
    }
    // Detach may have run between the first check and the push: then nobody would answer.
    if (!m_bAlive.load()) {
        Detach();
        return fut.get();
    }
    PostToUi([this](CVelloriaDlg&) { AskNext(); });
    return fut.get();
}

void CWxHooks::AskNext()
{
    Question* q = nullptr;
    {
        std::lock_guard lock(m_mtx);
        if (m_bAsking || m_Questions.empty())
            return;
        m_bAsking = true;
        q = m_Questions.front();
        m_Questions.pop_front();
    }
    const int nAnswer = ShowBox(q->strText, q->strCaption, q->nStyle);
    q->answer.set_value(nAnswer);
    delete q;
    bool bMore = false;
    {
        std::lock_guard lock(m_mtx);
        m_bAsking = false;
        bMore = !m_Questions.empty();
    }
    if (bMore && wxTheApp)
        wxTheApp->CallAfter([this] {
            if (m_bAlive.load())
                AskNext();
        });
}

// ---- shell and notices ----

void CWxHooks::OpenFolder(const std::u16string& strPath)
{
    PostToUi([strPath](CVelloriaDlg& d) { d.OpenTarget(strPath); });
}

void CWxHooks::DownNotify(uint32_t, uint32_t)
{
    // The window takes the notice and answers 1; nothing else happens.
    RunOnUi([](CVelloriaDlg&) {});
}
