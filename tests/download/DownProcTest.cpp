#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "DownTestSupport.h"
#include "download/DownProc.h"
#include "download/DownRecord.h"
#include "download/PicFix.h"
#include "download/PicJob.h"
#include "support/LoopbackServer.h"

namespace {

// Deterministic picture bytes with a PNG signature.
std::string PicBody(size_t nSize, int nSeed)
{
    std::string s(nSize, '\0');
    for (size_t i = 0; i < nSize; ++i)
        s[i] = static_cast<char>((i * 131 + static_cast<size_t>(nSeed) * 7919) % 251);
    if (nSize >= 2) {
        s[0] = '\x89';
        s[1] = 'P';
    }
    return s;
}

// Serves fixed bodies by path (unknown paths: 200 with an empty body). Paths starting with
// "/slow/" send half the body, then wait until the gate opens before sending the rest.
class PicServer {
  public:
    std::map<std::string, std::string> mapBodies;
    std::atomic<int> nStarted{0};

    void OpenGate()
    {
        {
            std::lock_guard<std::mutex> lk(m_mx);
            m_bGateOpen = true;
        }
        m_cv.notify_all();
    }
    std::vector<std::string> Heads()
    {
        std::lock_guard<std::mutex> lk(m_mx);
        return m_vecHeads;
    }
    bool WaitStarted(int n)
    {
        for (int i = 0; i < 1000 && nStarted.load() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return nStarted.load() >= n;
    }
    std::u16string Url(const std::string& path) const { return m_srv.Url16(path); }

  private:
    void Serve(LoopbackConn& c)
    {
        ServeRequests(
            c, [&](const std::string& head) { return Answer(c, head); }, 5000);
    }
    bool Answer(LoopbackConn& c, const std::string& head)
    {
        const std::string path = RequestPath(head);
        {
            std::lock_guard<std::mutex> lk(m_mx);
            m_vecHeads.push_back(head);
        }
        auto it = mapBodies.find(path);
        std::string body = it == mapBodies.end() ? std::string() : it->second;
        ++nStarted;
        std::string resp = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        if (path.rfind("/slow/", 0) != 0)
            return c.Send(resp + body);
        if (!c.Send(resp + body.substr(0, body.size() / 2)))
            return false;
        std::unique_lock<std::mutex> lk(m_mx);
        if (!m_cv.wait_for(lk, std::chrono::seconds(5), [this] { return m_bGateOpen; }))
            return false;
        lk.unlock();
        return c.Send(body.substr(body.size() / 2));
    }

    std::mutex m_mx;
    std::condition_variable m_cv;
    bool m_bGateOpen = false;
    std::vector<std::string> m_vecHeads;
    LoopbackServer m_srv{[this](LoopbackConn& c) { Serve(c); }};
};

// Looks at every saved picture the moment it is reported: it must be whole under its name and
// named by the download record. Asks to stop at the nStopAt-th saved picture.
class CheckingHooks : public RecordingHooks {
  public:
    CheckingHooks(fs::path folder, size_t nStopAt, std::atomic<bool>& bStop)
        : m_folder(std::move(folder)), m_nStopAt(nStopAt), m_bStop(bStop)
    {
    }

    void OnDownEvent(const ST_DOWNEVENT& ev) override
    {
        if (ev.eKind != EDownEvent::PictureSaved && ev.eKind != EDownEvent::PictureFailed)
            return;
        std::string problem;
        const std::string name = ToUtf8(ev.strFile);
        if (ev.eKind == EDownEvent::PictureSaved) {
            std::error_code ec;
            if (fs::file_size(m_folder / name, ec) != ev.qwBytes || ec)
                problem = name + " not whole";
            const std::string line = "\t" + name + "\t" + ToUtf8(ev.strUrl) + "\n";
            if (ReadBytes(m_folder / ToUtf8(kDownRecordName)).find(line) == std::string::npos)
                problem = name + " not recorded";
        }
        std::lock_guard<std::mutex> lk(m_mx);
        if (!problem.empty())
            m_problems.push_back(problem);
        ++m_nEvents;
        if (ev.eKind == EDownEvent::PictureSaved) {
            m_saved[ev.strUrl] = name;
            if (m_saved.size() == m_nStopAt)
                m_bStop = true;
        }
    }
    void DownNotify(uint32_t nElapsedSec, uint32_t nTotal) override
    {
        {
            std::lock_guard<std::mutex> lk(m_mx);
            m_nEventsAtEnd = m_nEvents;
        }
        RecordingHooks::DownNotify(nElapsedSec, nTotal);
    }

    std::mutex m_mx;
    std::vector<std::string> m_problems;
    std::map<std::u16string, std::string> m_saved; // address -> file name
    int m_nEvents = 0;
    int m_nEventsAtEnd = -1;

  private:
    fs::path m_folder;
    size_t m_nStopAt;
    std::atomic<bool>& m_bStop;
};

} // namespace

class DownProcTest : public DownFixture {
  protected:
    void RunManager()
    {
        std::thread t = StartDownPicFunc(Job(), m_nThreads);
        ASSERT_TRUE(t.joinable());
        t.join();
    }
    // Files in the folder (no temporary or partial file may be among them).
    std::set<std::string> FilesIn(const fs::path& dir)
    {
        std::set<std::string> s;
        for (const auto& e : fs::directory_iterator(dir))
            s.insert(e.path().filename().string());
        return s;
    }
    PicServer srv;
};

TEST_F(DownProcTest, ThreePicturesWithFifteenThreadsLandInTheAlbumFolder)
{
    m_nThreads = 15;
    int a = AddAlbum(u"Trip");
    const std::vector<std::u16string> captions = {u"/tmp/x", u"../../y", u"Sunset"};
    for (int i = 0; i < 3; ++i) {
        std::string path = "/p" + std::to_string(i) + ".jpg";
        srv.mapBodies[path] = PicBody(20000 + static_cast<size_t>(i) * 1000, i);
        AddPicToJob(st, srv.Url(path), captions[static_cast<size_t>(i)], u"X-Album: Trip", a);
    }
    RunManager();
    RecordOf(Job()).Close(); // the album ends

    EXPECT_EQ(Job().nFinished.load(), 3);
    EXPECT_FALSE(Job().bDownloading.load());
    EXPECT_EQ(FilesIn(m_dir), (std::set<std::string>{"Trip"}));
    // Besides the pictures only the download record, which re-runs read.
    EXPECT_EQ(FilesIn(m_dir / "Trip"),
              (std::set<std::string>{"tmpx.jpg", "y.jpg", "Sunset.jpg", ".albumora-record"}));
    EXPECT_EQ(ReadBytes(m_dir / "Trip" / "tmpx.jpg"), srv.mapBodies["/p0.jpg"]);
    EXPECT_EQ(ReadBytes(m_dir / "Trip" / "y.jpg"), srv.mapBodies["/p1.jpg"]);
    EXPECT_EQ(ReadBytes(m_dir / "Trip" / "Sunset.jpg"), srv.mapBodies["/p2.jpg"]);
    for (const auto& head : srv.Heads())
        EXPECT_NE(head.find("X-Album: Trip\r\n"), std::string::npos) << head;

    // Progress only when the count changed; the last one shows the whole album.
    std::vector<std::u16string> progress = hooks.TextsSet(IDC_STATUS2);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), u"已下载3/3......");
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_NE(progress[i], progress[i - 1]);
    auto notices = hooks.CallsNamed("DownNotify");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].nArg, 3);
}

TEST_F(DownProcTest, AlternateAddressWhenThePrimaryGivesNothing)
{
    struct Case {
        std::string strPrimaryBody; // "" = the primary answers with an empty body
        std::string strAltPath;
        bool bAltUsed;
    };
    const std::vector<Case> cases = {
        {"", "/alt0.jpg", true},                           // nothing from the primary
        {PicBody(3000, 9), "/alt1.jpg", false},            // the primary is kept
        {PicBody(300, 8), "/a.topitme.b/alt2.jpg", true},  // short answer, alternate on that site
        {PicBody(700, 7), "/a.topitme.b/alt3.jpg", false}, // long enough
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string primary = "/prim" + std::to_string(i) + ".jpg";
        if (!cases[i].strPrimaryBody.empty())
            srv.mapBodies[primary] = cases[i].strPrimaryBody;
        srv.mapBodies[cases[i].strAltPath] = PicBody(5000, static_cast<int>(i));
        Job().arrUrl.push_back(srv.Url(primary) + u"\r\n" + srv.Url(cases[i].strAltPath));
        Job().arrName.push_back(u"p" + AsciiToU16(std::to_string(i)) + u".jpg");
        Job().arrHeader.push_back(u"");
    }
    RunManager();

    std::string allHeads;
    for (const auto& h : srv.Heads())
        allHeads += h;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        EXPECT_EQ(ReadBytes(m_dir / ("p" + std::to_string(i) + ".jpg")),
                  c.bAltUsed ? srv.mapBodies[c.strAltPath] : c.strPrimaryBody);
        EXPECT_EQ(allHeads.find("GET " + c.strAltPath + " ") != std::string::npos, c.bAltUsed);
    }
}

TEST_F(DownProcTest, PicturesOutsideTheSizeLimitsAreSkippedNotFailedAndNotTriedTwice)
{
    Set().byNameType = 2; // names from the addresses
    const int a = AddAlbum(u"Sizes");
    std::vector<std::u16string> urls;
    for (const auto& [name, size] :
         std::vector<std::pair<std::string, size_t>>{{"small", 500}, {"fit", 2048}, {"big", 5000}}) {
        srv.mapBodies["/" + name + ".jpg"] = PicBody(size, 1);
        urls.push_back(srv.Url("/" + name + ".jpg"));
    }
    for (int nRun = 1; nRun <= 2; ++nRun) {
        SCOPED_TRACE("run " + std::to_string(nRun));
        Job().dwMinSizeK = 1;
        Job().dwMaxSizeK = 4;
        const AlbumOutcome out = RunAlbum(a, urls);
        EXPECT_EQ(FilesIn(Folder()), (std::set<std::string>{"fit.jpg", ToUtf8(kDownRecordName)}));
        EXPECT_EQ(out.counts.nSkipped, 2u);
        EXPECT_EQ(out.counts.nFailed, 0u);
        EXPECT_EQ(nRun == 1 ? out.counts.nSaved : out.counts.nAlready, 1u);
        for (const ST_DOWNEVENT& ev : hooks.Events(EDownEvent::PictureSkipped))
            EXPECT_EQ(ev.eReason, EFailReason::SizeLimit);
        // A skipped picture stays out of reach of a marker: the album is not complete on disk.
        EXPECT_FALSE(Job().Complete());
    }
    // One request per run for each: the user's limits get no second try.
    std::map<std::string, int> requests;
    for (const std::string& head : srv.Heads())
        ++requests[head.substr(4, head.find(' ', 4) - 4)];
    EXPECT_EQ(requests, (std::map<std::string, int>{{"/small.jpg", 2}, {"/fit.jpg", 1}, {"/big.jpg", 2}}));
}

// With the extension fix a picture lives as "x.png" or "x.mp4" on disk. Whatever tells a re-run
// which pictures it has (the record, a lost record, --redownload, an older run that left "x.jpg"),
// the same bytes fetched again are "already there", never a second copy.
TEST_F(DownProcTest, NoSecondCopyOfAPictureWhoseExtensionWasFixed)
{
    Set().wFlags |= SSF_FIX_FORMAT;
    const std::string mp4 = std::string("\0\0\0\x18"
                                        "ftypmp42",
                                        12) +
                            std::string(4000, 'v');
    const std::string jpg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(3000, 'j');
    srv.mapBodies["/a"] = PicBody(5000, 1);
    srv.mapBodies["/b"] = mp4;
    srv.mapBodies["/c"] = jpg;
    const std::vector<std::u16string> urls = {srv.Url("/a"), srv.Url("/b"), srv.Url("/c")};
    const std::vector<std::u16string> captions = {u"a", u"b", u"c"};
    const int album = AddAlbum(u"Fix");
    const std::set<std::string> files = {"a.png", "b.mp4", "c.jpg", ToUtf8(kDownRecordName)};

    const AlbumOutcome first = RunAlbum(album, urls, captions);
    EXPECT_EQ(first.counts.nSaved, 3u);
    ASSERT_EQ(FilesIn(Folder()), files);
    std::map<std::u16string, std::u16string> names; // the events name the file as it is on disk
    for (const ST_DOWNEVENT& ev : hooks.Events(EDownEvent::PictureSaved))
        names[ev.strUrl] = ev.strFile;
    EXPECT_EQ(names, (std::map<std::u16string, std::u16string>{
                         {urls[0], u"a.png"}, {urls[1], u"b.mp4"}, {urls[2], u"c.jpg"}}));

    struct Case {
        const char* szName;
        std::function<void()> fnBefore;
    };
    const fs::path record = Folder() / ToUtf8(kDownRecordName);
    const std::vector<Case> cases = {
        {"record kept", [] {}},
        {"record lost", [&] { fs::remove(record); }},
        {"record moved away", [&] { fs::rename(record, m_dir / "elsewhere"); }},
        {"redownload", [&] { st.m_bIgnoreRecord = true; }},
        {"an older run left a.jpg",
         [&] {
             fs::rename(Folder() / "a.png", Folder() / "a.jpg");
             fs::remove(record);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        c.fnBefore();
        const AlbumOutcome again = RunAlbum(album, urls, captions);
        EXPECT_EQ(again.counts.nAlready, 3u);
        EXPECT_EQ(again.counts.nSaved, 0u);
        // The fix pass gives an older run's "a.jpg" its true name; nothing lands beside it.
        EXPECT_EQ(FilesIn(Folder()), files);
        EXPECT_EQ(ReadBytes(Folder() / "a.png"), srv.mapBodies["/a"]);
        EXPECT_EQ(ReadBytes(Folder() / "b.mp4"), mp4);
        EXPECT_EQ(ReadBytes(Folder() / "c.jpg"), jpg);
        st.m_bIgnoreRecord = false;
    }
}

TEST_F(DownProcTest, StopFinishesThePicturesInFlightAndStartsNoNewOne)
{
    // Pictures 0-2 come at once; 3-5 stall half-way until the test has asked to stop.
    m_nThreads = 3;
    for (int i = 0; i < 12; ++i) {
        std::string path = (i < 3 ? "/fast/" : "/slow/") + std::to_string(i);
        srv.mapBodies[path] = PicBody(40000, i);
        Job().arrUrl.push_back(srv.Url(path));
        Job().arrName.push_back(AsciiToU16(std::to_string(i) + ".jpg"));
        Job().arrHeader.push_back(u"");
    }
    std::thread manager = StartDownPicFunc(Job(), m_nThreads);
    ASSERT_TRUE(srv.WaitStarted(6));
    Job().bStopDownload = true;
    srv.OpenGate();
    manager.join();

    // Once the manager has ended, every worker it started has finished its picture.
    EXPECT_EQ(Job().nFinished.load(), 6);
    EXPECT_EQ(srv.nStarted.load(), 6);
    std::set<std::string> expected;
    for (int i = 0; i < 6; ++i)
        expected.insert(std::to_string(i) + ".jpg");
    EXPECT_EQ(FilesIn(m_dir), expected);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ReadBytes(m_dir / (std::to_string(i) + ".jpg")),
                  srv.mapBodies[(i < 3 ? "/fast/" : "/slow/") + std::to_string(i)]);
    EXPECT_EQ(hooks.Count("DownNotify"), 1);

    // Pictures the stop kept from running are not tried, not failed.
    ST_DOWNEVENT counts;
    FillAlbumCounts(Job(), static_cast<uint32_t>(Job().nFinished.load()), counts);
    EXPECT_EQ(counts.nSaved, 6u);
    EXPECT_EQ(counts.nFailed, 0u);
    EXPECT_EQ(counts.nNotTried, 6u);
    EXPECT_TRUE(hooks.Events(EDownEvent::PictureFailed).empty());

    // The format pass that follows finds only complete pictures and nothing still written.
    FixJobFormat(Job());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Job().arrName[static_cast<size_t>(i)], AsciiToU16(std::to_string(i) + ".png"));
    for (int i = 6; i < 12; ++i)
        EXPECT_EQ(Job().arrName[static_cast<size_t>(i)], AsciiToU16(std::to_string(i) + ".jpg"));
    EXPECT_EQ(FilesIn(m_dir).size(), 6u);
}

// Each working state has its own run: a stop asked of one (a second window, a test next door)
// leaves the other's album to finish whole.
TEST_F(DownProcTest, AStopEndsOnlyTheRunOfItsOwnWorkingState)
{
    CWorkState other;
    ST_DOWNJOB& otherJob = *other.g_pJob;
    fs::create_directory(m_dir / "other");
    otherJob.strFolder = Base() + u"other/";
    for (ST_DOWNJOB* pJob : {&Job(), &otherJob}) {
        const std::string strTag = pJob == &otherJob ? "b" : "a";
        for (int i = 0; i < 4; ++i) {
            const std::string path = "/slow/" + strTag + std::to_string(i);
            srv.mapBodies[path] = PicBody(30000, i);
            pJob->arrUrl.push_back(srv.Url(path));
            pJob->arrName.push_back(AsciiToU16(strTag + std::to_string(i) + ".jpg"));
            pJob->arrHeader.push_back(u"");
        }
    }
    std::thread mine = StartDownPicFunc(Job(), 2);
    std::thread theirs = StartDownPicFunc(otherJob, 2);
    ASSERT_TRUE(srv.WaitStarted(4));
    Job().bStopDownload = true;
    srv.OpenGate();
    mine.join();
    theirs.join();

    EXPECT_EQ(Job().nFinished.load(), 2);
    EXPECT_FALSE(otherJob.bStopDownload.load());
    EXPECT_EQ(otherJob.nFinished.load(), 4);
    EXPECT_EQ(otherJob.nSaved.load(), 4u);
    EXPECT_EQ(FilesIn(m_dir / "other"), (std::set<std::string>{"b0.jpg", "b1.jpg", "b2.jpg", "b3.jpg"}));
}

TEST_F(DownProcTest, EmptyJobEndsAtOnce)
{
    RunManager();
    EXPECT_EQ(Job().nFinished.load(), 0);
    EXPECT_EQ(hooks.Count("DownNotify"), 0);
}

TEST_F(DownProcTest, StopWhilePicturesWaitToBePlacedLeavesOnlyWholeRecordedPictures)
{
    m_nThreads = 5;
    constexpr int kPictures = 40;
    for (int i = 0; i < kPictures; ++i) {
        const std::string path = "/p/" + std::to_string(i) + ".jpg";
        srv.mapBodies[path] = PicBody(30000 + static_cast<size_t>(i) * 100, i);
        Job().arrUrl.push_back(srv.Url(path));
        Job().arrName.push_back(AsciiToU16(std::to_string(i) + ".jpg"));
        Job().arrHeader.push_back(u"");
    }
    RecordOf(Job()).Open(Base(), true);
    // Stopped while later pictures are still downloading or waiting to be put in place.
    CheckingHooks checking(m_dir, 8, Job().bStopDownload);
    Job().hNotifyWnd = &checking;
    RunManager();
    RecordOf(Job()).Close();

    EXPECT_TRUE(checking.m_problems.empty()) << ::testing::PrintToString(checking.m_problems);
    const auto& saved = checking.m_saved;
    EXPECT_GE(saved.size(), 8u);
    EXPECT_LT(saved.size(), static_cast<size_t>(kPictures)); // no new picture after the stop
    // The album ended only after every picture it had taken on was reported.
    EXPECT_EQ(checking.m_nEventsAtEnd, checking.m_nEvents);
    EXPECT_EQ(Job().nFinished.load(), checking.m_nEvents);
    EXPECT_EQ(checking.Count("DownNotify"), 1);

    // What is in the folder is exactly what was reported saved, whole, and recorded; nothing
    // temporary is left.
    std::set<std::string> expected = {ToUtf8(kDownRecordName)};
    CDownRecord again;
    again.Open(Base(), true);
    for (const auto& [url, name] : saved) {
        expected.insert(name);
        EXPECT_EQ(ReadBytes(m_dir / name), srv.mapBodies[ToUtf8(url).substr(ToUtf8(url).find("/p/"))])
            << name;
        EXPECT_EQ(again.SavedName(url), U16(name));
    }
    again.Close();
    EXPECT_EQ(FilesIn(m_dir), expected);
    EXPECT_EQ(Job().nSaved.load(), static_cast<uint32_t>(saved.size()));
}
