#include "cli/CliHooks.h"

#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "cli/CliBrowser.h"
#include "cli/CliJson.h"
#include "cli/CliText.h"
#include "controller/ChangeSource.h"
#include "core/WorkState.h"
#include "text/StringCtrl.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::u16string CutToWidth(const std::u16string& s, size_t nMax)
{
    std::u16string out;
    size_t w = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        size_t len = (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size()) ? 2 : 1;
        std::u16string_view ch(s.data() + i, len);
        size_t cw = DisplayWidth(ch);
        if (w + cw > nMax)
            break;
        out.append(ch);
        w += cw;
        i += len - 1;
    }
    return out;
}

size_t TerminalColumns()
{
    struct winsize ws {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

std::string N(uint64_t n)
{
    return std::to_string(n);
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Listing ends said on stderr even with -q: the address could not be worked on at all, or the
// user must act before the next run (a rate limit's wait).
bool IsListError(EListEnd e)
{
    return e == EListEnd::Unreachable || e == EListEnd::ProfileNotFound || e == EListEnd::PageNotFound ||
           e == EListEnd::NotAProfile || e == EListEnd::LoginWall || e == EListEnd::NoBrowser ||
           e == EListEnd::SecurityCheck || e == EListEnd::RateLimited || e == EListEnd::PageChanged;
}

} // namespace

CCliHooks::CCliHooks(CWorkState& st, const ST_CLIOPTIONS& opt, bool bTerminal)
    : m_st(st), m_opt(opt), m_bLive(bTerminal && !opt.bQuiet && !opt.bJson)
{
}

CCliHooks::~CCliHooks()
{
    JoinDownload();
}

int64_t CCliHooks::ElapsedSeconds() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_tStart).count();
}

// ---- output ----

void CCliHooks::PrintLineLocked(std::FILE* f, const std::string& strLine)
{
    if (m_bLiveShown) {
        std::fputs("\r\033[K", stderr);
        m_bLiveShown = false;
    }
    // Lines carry remote text (captions, addresses, server messages).
    const std::string strSafe =
        m_opt.bJson && f == stdout ? JsonTerminalSafe(strLine) : TerminalText(strLine);
    std::fputs(strSafe.c_str(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

// "[0:12] 1/2 sample_user | found 120 | saved 37/120 | 1.2 MB, 350 KB/s | failed 0 | 0:20 left"
std::string CCliHooks::ProgressLineLocked()
{
    const CCliTally::Progress p = m_tally.GetProgress();
    const bool bZh = CliChinese();
    std::string s = "[" + DurationText(ElapsedSeconds()) + "] ";
    if (m_nAddresses > 1)
        s += bZh ? "正在下载第" + N(m_nAddress + 1) + "/" + N(m_nAddresses) + "个图集 "
                 : N(m_nAddress + 1) + "/" + N(m_nAddresses) + " ";
    s += p.strAlbum.empty() ? m_strAddress : p.strAlbum;
    // While the browser collects (the items are listed once it has ended).
    if (m_nCollected > static_cast<int64_t>(p.nFound))
        s += bZh ? " | 已收集" + N(m_nCollected) + "张" : " | collected " + N(m_nCollected);
    s += bZh ? " | 已获取到" + N(p.nFound) + "张图片信息" : " | found " + N(p.nFound);
    const uint32_t nDone = p.nSaved + p.nAlready + p.nFailed + p.nSkipped;
    if (!m_bDownloadBegan.load() || nDone == 0) {
        if (m_bListing || p.nFound > 0)
            s += bZh ? " | 获取中" : " | listing";
    } else {
        s += bZh ? " | 已下载" + N(p.nSaved + p.nAlready) + "/" + N(p.nFound)
                 : " | saved " + N(p.nSaved + p.nAlready) + "/" + N(p.nFound);
    }
    if (p.qwBytes > 0) {
        s += " | " + ByteText(p.qwBytes);
        const double dSec = Seconds(Clock::now() - p.tFirstByte);
        if (dSec >= 1.0)
            s += ", " + ByteText(static_cast<uint64_t>(static_cast<double>(p.qwBytes) / dSec)) + "/s";
    }
    s += bZh ? " | 失败" + N(p.nFailedRun) : " | failed " + N(p.nFailedRun);
    if (nDone > 0 && nDone < p.nFound && p.tListed != Clock::time_point{}) {
        const double dLeft = Seconds(Clock::now() - p.tListed) * (p.nFound - nDone) / nDone;
        s += bZh ? " | 剩余约" + DurationText(static_cast<int64_t>(dLeft))
                 : " | " + DurationText(static_cast<int64_t>(dLeft)) + " left";
    }
    return s;
}

void CCliHooks::DrawLocked(bool bForce)
{
    if (!m_bLive)
        return;
    const auto now = Clock::now();
    if (!bForce && now - m_tLastDraw < std::chrono::milliseconds(200))
        return;
    m_tLastDraw = now;
    const std::u16string strLine =
        CutToWidth(FromUtf8(TerminalText(ProgressLineLocked())), TerminalColumns() - 1);
    std::fputs("\r\033[K", stderr);
    std::fputs(ToUtf8(strLine).c_str(), stderr);
    std::fflush(stderr);
    m_bLiveShown = true;
}

void CCliHooks::Tick()
{
    std::lock_guard lk(m_mx);
    if (m_bLiveShown)
        DrawLocked(false);
}

void CCliHooks::FinishOutput()
{
    std::lock_guard lk(m_mx);
    if (m_bLiveShown) {
        DrawLocked(true);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        m_bLiveShown = false;
    }
}

void CCliHooks::Error(const std::string& strMessage)
{
    std::lock_guard lk(m_mx);
    PrintLineLocked(stderr, "albumora-cli: " + strMessage);
    if (m_opt.bJson)
        PrintLineLocked(stdout, ErrorJson(strMessage));
}

// The plain line of an event, "" when it has none at this verbosity.
std::string CCliHooks::EventLine(const ST_DOWNEVENT& ev, const CCliTally::AlbumCounts& n) const
{
    const bool bZh = CliChinese();
    const std::string strFile = ToUtf8(ev.strFile);
    switch (ev.eKind) {
    case EDownEvent::AlbumStarted:
        return ToUtf8(ev.strAlbum) + (bZh ? ": 正在获取图片信息，保存到 " : ": listing pictures into ") +
               ToUtf8(ev.strFolder);
    case EDownEvent::PictureFound:
        if (!m_opt.bVerbose)
            return {};
        return (bZh ? "  获取到 " : "  found ") + strFile + " <- " + ToUtf8(ev.strUrl);
    case EDownEvent::PictureSaved:
        if (!m_opt.bVerbose)
            return {};
        if (ev.bAlready)
            return (bZh ? "  已存在 " : "  already there ") + strFile;
        return (bZh ? "  已保存 " : "  saved ") + strFile + " (" + ByteText(ev.qwBytes) + ")";
    case EDownEvent::PictureSkipped:
    case EDownEvent::PictureFailed:
        if (!m_opt.bVerbose)
            return {};
        return (ev.eKind == EDownEvent::PictureSkipped || ev.eReason == EFailReason::SizeLimit
                    ? Tr("  skipped ", "  跳过 ")
                    : Tr("  failed ", "  失败 ")) +
               (strFile.empty() ? ToUtf8(ev.strUrl) : strFile) + ": " +
               ReasonText(ev.eReason, ev.nHttpStatus);
    case EDownEvent::AlbumBusy:
        return ToUtf8(ev.strFolder) + Tr(": another albumora run is saving into this album folder; "
                                         "waiting for it to finish",
                                         "：另一个程序正在向该相册文件夹保存，等待其结束");
    case EDownEvent::ListingEnded:
        return m_strAddress + (bZh ? ": 获取到 " : ": found ") + N(ev.nCount) +
               (bZh ? " 张图片（" : ev.nCount == 1 ? " picture (" : " pictures (") + ListEndText(ev) +
               (bZh ? "）" : ")");
    case EDownEvent::RouteSwitched:
        return RouteSwitchedText(ev.strUrl);
    case EDownEvent::Collected:
        return {}; // the progress line shows the count
    case EDownEvent::AlbumFinished: {
        if (ev.bListOnly)
            return ToUtf8(ev.strAlbum) + (bZh ? ": 列表已写入 " : ": list written to ") +
                   ToUtf8(ev.strFolder + ev.strFile);
        std::string s =
            ToUtf8(ev.strAlbum) + ": " +
            (bZh ? "本次保存 " + N(ev.nSaved) + "，已存在 " + N(ev.nAlready) + "，失败 " + N(n.nFailed)
                 : N(ev.nSaved) + " saved, " + N(ev.nAlready) + " already there, " + N(n.nFailed) +
                       " failed");
        if (n.nSkipped > 0)
            s +=
                bZh ? "，跳过（大小限制） " + N(n.nSkipped) : ", " + N(n.nSkipped) + " skipped (size limits)";
        if (n.nNotTried > 0)
            s += bZh ? "，未下载 " + N(n.nNotTried) : ", " + N(n.nNotTried) + " not tried";
        return s;
    }
    default:
        break;
    }
    return {};
}

void CCliHooks::OnDownEvent(const ST_DOWNEVENT& ev)
{
    CCliTally::AlbumCounts counts;
    if (ev.eKind == EDownEvent::AlbumFinished)
        counts = m_tally.CountAlbum(ev);
    m_tally.Take(ev);
    std::lock_guard lk(m_mx);
    if (ev.eKind == EDownEvent::AlbumStarted)
        m_strFolder = ev.strFolder;
    if (ev.eKind == EDownEvent::Collected)
        m_nCollected = static_cast<int64_t>(ev.nCount);
    OutputEventLocked(ev, counts);
}

void CCliHooks::OutputEventLocked(const ST_DOWNEVENT& ev, const CCliTally::AlbumCounts& counts)
{
    // Errors are said even with -q: the address could not be listed, or saving stopped.
    const bool bListError = ev.eKind == EDownEvent::ListingEnded && IsListError(ev.eListEnd);
    const bool bSaveError = ev.eKind == EDownEvent::AlbumFinished && ev.eReason != EFailReason::None &&
                            ev.eReason != EFailReason::Stopped;
    if (bListError) {
        const std::string strHint = BrowserEndHint(ev.eListEnd);
        PrintLineLocked(stderr, "albumora-cli: " + m_strAddress + ": " + ListEndText(ev) +
                                    (strHint.empty() ? "" : ": " + strHint));
    }
    if (bSaveError)
        PrintLineLocked(stderr,
                        "albumora-cli: " + ToUtf8(ev.strFolder) + ": " +
                            (ev.bListOnly ? Tr("the list file could not be written: ", "无法写入列表文件：")
                                          : Tr("saving stopped: ", "保存中止：")) +
                            ReasonText(ev.eReason, 0));
    if (m_opt.bJson) {
        const ST_EVENTCONTEXT ctx{m_strAddress, m_strFolder, m_nAlbumBase + ev.nAlbum + 1, counts};
        if (std::string s = EventJson(ev, ctx); !s.empty())
            PrintLineLocked(stdout, s);
        return;
    }
    if (!m_opt.bQuiet && !bListError) {
        // A listing that simply ran out is said by the album's closing line.
        const bool bQuietEnd = ev.eKind == EDownEvent::ListingEnded && ev.eListEnd == EListEnd::Complete;
        if (std::string s = EventLine(ev, counts); !s.empty() && !bQuietEnd)
            PrintLineLocked(stdout, s);
    }
    DrawLocked(ev.eKind != EDownEvent::PictureFound && ev.eKind != EDownEvent::PictureSaved &&
               ev.eKind != EDownEvent::Collected);
}

// ---- addresses of the run ----

void CCliHooks::BeginAddress(const std::u16string& strAddress, int nIndex, int nTotal)
{
    {
        std::lock_guard lk(m_mx);
        m_vecRows.clear();
        m_vecChosen.clear();
        m_strAddress = ToUtf8(strAddress);
        m_nAddress = nIndex;
        m_nAddresses = nTotal;
        m_bListing = true;
        m_nCollected = -1;
    }
    m_bDownloadBegan = false;
    // Albums are numbered through the run; the album list starts afresh with every address.
    const int nAlbumsBefore = m_tally.GetTotals().nAlbums;
    {
        std::lock_guard lk(m_mx);
        m_nAlbumBase = nAlbumsBefore;
    }
    m_tally.BeginAddress(ToUtf8(strAddress));
}

EAddressOutcome CCliHooks::EndAddress()
{
    int nAlbums = 0;
    {
        std::lock_guard lk(m_mx);
        nAlbums = static_cast<int>(m_vecRows.size());
        m_bListing = false;
    }
    const EAddressOutcome e = m_tally.EndAddress(m_bDownloadBegan.load(), nAlbums);
    if (e == EAddressOutcome::NothingFound)
        Error(m_strAddress +
              Tr(": nothing found; the service may be unreachable (check the address, the proxy "
                 "and the network) or the profile has no pictures",
                 "：什么也没有获取到；可能无法访问服务（请检查地址、代理和网络），或该用户没有图片"));
    return e;
}

// ---- window states ----

void CCliHooks::BeginListUI()
{
    m_st.m_byListState = STATE_BUSY;
}

void CCliHooks::EndListUI()
{
    m_st.m_byListState = STATE_IDLE;
}

void CCliHooks::BeginDownloadUI()
{
    m_st.m_byDownState = STATE_BUSY;
    // A Ctrl-C that came while the run was starting still counts.
    if (m_bStopRequested.load()) {
        m_st.m_byDownState = DOWN_STOP_ASKED;
        m_st.g_pJob->bStopDownload = true;
    }
    m_bDownloadBegan = true;
    std::lock_guard lk(m_mx);
    DrawLocked(true);
}

void CCliHooks::EndDownloadUI()
{
    m_st.m_byDownState = STATE_IDLE;
}

void CCliHooks::RunDownloadCommand(const ST_RUNREQUEST& listing)
{
    if (m_st.m_byDownState.load() != STATE_IDLE) {
        RequestStop();
        return;
    }
    if (m_bStopRequested.load())
        return;
    // The run's overrides travel in the request: the stored settings stay as they are.
    ST_RUNREQUEST req = listing;
    m_st.m_byDownState = STATE_BUSY;
    std::lock_guard lk(m_mx);
    req.vecAlbums = m_vecChosen;
    m_Download = std::thread([this, req = std::move(req)] { DownAlbumFunc(m_st, req); });
}

void CCliHooks::RequestStop(int nSignal)
{
    m_bStopRequested = true;
    if (m_st.m_byDownState.load() != STATE_IDLE) {
        m_st.m_byDownState = DOWN_STOP_ASKED;
        m_st.g_pJob->bStopDownload = true;
    }
    std::lock_guard lk(m_mx);
    if (nSignal == SIGINT || nSignal == 0)
        PrintLineLocked(
            stderr, Tr("albumora-cli: stopping after the pictures in flight (Ctrl-C again to quit at once)",
                       "albumora-cli: 正在停止：进行中的图片下载完后结束（再按一次 Ctrl-C 立即退出）"));
    else
        PrintLineLocked(stderr,
                        std::string("albumora-cli: ") + (nSignal == SIGHUP ? "SIGHUP" : "SIGTERM") +
                            Tr(": stopping after the pictures in flight (a second signal quits at once)",
                               "：正在停止：进行中的图片下载完后结束（再收到一次信号立即退出）"));
}

void CCliHooks::JoinDownload()
{
    std::thread t;
    {
        std::lock_guard lk(m_mx);
        t = std::move(m_Download);
    }
    if (t.joinable())
        t.join();
}

// ---- album rows ----

void CCliHooks::AddAlbumRow(int nAlbumPos)
{
    std::lock_guard lk(m_mx);
    m_vecRows.push_back(nAlbumPos);
}

void CCliHooks::SelectEverything()
{
    std::lock_guard lk(m_mx);
    m_vecChosen = m_vecRows;
}

void CCliHooks::Notify(ENotice eNotice, const std::u16string& strDetail)
{
    Error(NoticeWords(eNotice, strDetail));
}

bool CCliHooks::Ask(EQuestion eQuestion)
{
    return Question(QuestionWords(eQuestion));
}

int CCliHooks::MessageBox(const std::u16string& strText, const std::u16string& strCaption, int nStyle)
{
    std::string strMessage;
    if (!strCaption.empty())
        strMessage += TerminalText(ToUtf8(strCaption)) + ": ";
    strMessage += TerminalText(ToUtf8(strText));
    if ((nStyle & 0x0F) != MB_YESNO) {
        Error(strMessage);
        return IDOK;
    }
    return Question(strMessage) ? IDYES : IDNO;
}

bool CCliHooks::Question(const std::string& strMessage)
{
    std::unique_lock lk(m_mx);
    const std::string strLine = "albumora-cli: " + strMessage;
    if (m_opt.nAnswer != 0) {
        PrintLineLocked(stderr, strLine + (m_opt.nAnswer > 0 ? Tr(" -> yes (--yes)", " -> 是 (--yes)")
                                                             : Tr(" -> no (--no)", " -> 否 (--no)")));
        return m_opt.nAnswer > 0;
    }
    if (!::isatty(STDIN_FILENO)) {
        PrintLineLocked(stderr, strLine + Tr(" -> no (no terminal to ask; use --yes)",
                                             " -> 否（无终端可询问；可用 --yes）"));
        return false;
    }
    if (m_bLiveShown) {
        std::fputs("\r\033[K", stderr);
        m_bLiveShown = false;
    }
    std::fputs((strLine + Tr(" [y/N] ", " [是(y)/否(N)] ")).c_str(), stderr);
    std::fflush(stderr);
    char buf[64] = {};
    const bool bRead = std::fgets(buf, sizeof buf, stdin) != nullptr;
    const std::string_view answer(buf);
    return bRead && (answer.starts_with("y") || answer.starts_with("Y") || answer.starts_with("是"));
}

void CCliHooks::OpenFolder(const std::u16string& strPath)
{
    // The file browser opens only when asked for on this command line: soft.dat has the option
    // on by default, and a terminal run (often on a machine without a desktop) should not
    // start one unasked.
    if (!m_opt.bOpenFolder)
        return;
    const std::string strUtf8 = ToUtf8(strPath);
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(strUtf8.c_str()), nullptr};
    pid_t pid;
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0)
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}
