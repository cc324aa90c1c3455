// The run's account from typed events: how each address ended and the exit status it gives.

#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>

#include "cli/CliJson.h"
#include "cli/CliTally.h"
#include "cli/CliText.h"

namespace {

// Builds a bare event of the given kind for album 0; every field not set here keeps what
// ST_DOWNEVENT's own initialisation gives it.
ST_DOWNEVENT Event(EDownEvent eKind)
{
    ST_DOWNEVENT ev;
    ev.eKind = eKind;
    ev.nAlbum = 0;
    return ev;
}

// The nCount-th picture found, with a zero-based index: Found(1) has count 1 and index 0, and
// Found(2) has count 2 and index 1. Callers here pass counts from 1.
ST_DOWNEVENT Found(uint32_t nCount)
{
    ST_DOWNEVENT ev = Event(EDownEvent::PictureFound);
    ev.nCount = nCount;
    ev.nIndex = nCount - 1;
    return ev;
}

// A failed picture whose file name comes from its index modulo 26: index 0 gives "pa.jpg", 1 gives
// "pb.jpg", and 26 gives "pa.jpg" again. By default it is an HTTP 404 failure.
ST_DOWNEVENT Failed(uint32_t nIndex, EFailReason eReason = EFailReason::HttpStatus, int nStatus = 404)
{
    ST_DOWNEVENT ev = Event(EDownEvent::PictureFailed);
    ev.nIndex = nIndex;
    ev.strFile = u"p" + std::u16string(1, static_cast<char16_t>(u'a' + nIndex % 26)) + u".jpg";
    ev.eReason = eReason;
    ev.nHttpStatus = nStatus;
    return ev;
}

ST_DOWNEVENT ListEnd(EListEnd eEnd)
{
    ST_DOWNEVENT ev = Event(EDownEvent::ListingEnded);
    ev.eListEnd = eEnd;
    return ev;
}

// The album's closing counts, in the order found, saved, already present, failed. The folder is
// fixed, so every AlbumFinished event in these tests names the same folder.
ST_DOWNEVENT AlbumDone(uint32_t nFound, uint32_t nSaved, uint32_t nAlready, uint32_t nFailed,
                       EFailReason eReason = EFailReason::None)
{
    ST_DOWNEVENT ev = Event(EDownEvent::AlbumFinished);
    ev.strFolder = u"/out/sample_user/";
    ev.nCount = nFound;
    ev.nSaved = nSaved;
    ev.nAlready = nAlready;
    ev.nFailed = nFailed;
    ev.eReason = eReason;
    return ev;
}

// One scenario. The events are fed in order, then EndAddress gets bDownloadBegan and nAlbums;
// eOutcome and nExit are the expected outcome and the exit status with no stop signal.
struct ST_CASE {
    const char* szName;
    std::vector<ST_DOWNEVENT> events;
    bool bDownloadBegan;
    int nAlbums;
    EAddressOutcome eOutcome;
    int nExit;
};

} // namespace

TEST(CliTally, AddressOutcomeAndExitStatus)
{
    // Across this table a Complete address exits 0, a Partial one exits 3, and every other outcome
    // exits 1.
    const ST_CASE cases[] = {
        {"all saved", {Found(1), Found(2), AlbumDone(2, 1, 1, 0)}, true, 1, EAddressOutcome::Complete, 0},
        {"a picture failed",
         {Found(1), Found(2), Failed(1), AlbumDone(2, 1, 0, 1)},
         true,
         1,
         EAddressOutcome::Partial,
         3},
        {"listing ended early",
         {Found(1), ListEnd(EListEnd::EarlyEnd), AlbumDone(1, 1, 0, 0)},
         true,
         1,
         EAddressOutcome::Partial,
         3},
        {"disk full",
         {Found(1), AlbumDone(1, 0, 0, 1, EFailReason::DiskFull)},
         true,
         1,
         EAddressOutcome::Partial,
         3},
        {"list file not written",
         {Found(1),
          [] {
              // A list-only album whose list file could not be written: all its counts are zero
              // and only the WriteError reason marks it, yet the address still ends as Partial.
              ST_DOWNEVENT ev = AlbumDone(1, 0, 0, 0, EFailReason::WriteError);
              ev.bListOnly = true;
              return ev;
          }()},
         true,
         1,
         EAddressOutcome::Partial,
         3},
        {"unreachable",
         {ListEnd(EListEnd::Unreachable), AlbumDone(0, 0, 0, 0)},
         true,
         1,
         EAddressOutcome::Unreachable,
         1},
        {"profile not found",
         {ListEnd(EListEnd::ProfileNotFound), AlbumDone(0, 0, 0, 0)},
         true,
         1,
         EAddressOutcome::ProfileNotFound,
         1},
        {"not a profile",
         {ListEnd(EListEnd::NotAProfile), AlbumDone(0, 0, 0, 0)},
         true,
         1,
         EAddressOutcome::NotAProfile,
         1},
        {"an early end after an unreachable page stays unreachable",
         {ListEnd(EListEnd::Unreachable), ListEnd(EListEnd::EarlyEnd), AlbumDone(0, 0, 0, 0)},
         true,
         1,
         EAddressOutcome::Unreachable,
         1},
        {"nothing found, nothing said", {AlbumDone(0, 0, 0, 0)}, true, 1, EAddressOutcome::NothingFound, 1},
        // The browser route's walls and ends: none is success; a rate limit after pictures were
        // saved and a short count are partly done (a re-run fetches the rest).
        {"login wall", {ListEnd(EListEnd::LoginWall), AlbumDone(0, 0, 0, 0)}, true, 1, EAddressOutcome::SetUpError, 1},
        {"security check",
         {ListEnd(EListEnd::SecurityCheck), AlbumDone(0, 0, 0, 0)},
         true,
         1,
         EAddressOutcome::SetUpError,
         1},
        {"page changed", {ListEnd(EListEnd::PageChanged), AlbumDone(0, 0, 0, 0)}, true, 1, EAddressOutcome::SetUpError, 1},
        {"rate limited after saving some",
         {Found(1), Found(2), ListEnd(EListEnd::RateLimited), AlbumDone(2, 2, 0, 0)},
         true,
         1,
         EAddressOutcome::Partial,
         3},
        {"rate limited before anything was saved",
         {ListEnd(EListEnd::RateLimited), AlbumDone(0, 0, 0, 0)},
         true,
         1,
         EAddressOutcome::SetUpError,
         1},
        {"short count",
         {Found(1),
          [] {
              // An early end that carries the page's stated post count: 118 of 120 collected makes
              // the address Partial with status 3.
              ST_DOWNEVENT ev = ListEnd(EListEnd::EarlyEnd);
              ev.nStatedPosts = 120;
              ev.nCollectedPosts = 118;
              return ev;
          }(),
          AlbumDone(1, 1, 0, 0)},
         true,
         1,
         EAddressOutcome::Partial,
         3},
        {"empty profile said so",
         {ListEnd(EListEnd::Complete), AlbumDone(0, 0, 0, 0)},
         true,
         1,
         EAddressOutcome::Complete,
         0},
        {"nothing new since the marker",
         {ListEnd(EListEnd::StoppedByMarker), AlbumDone(0, 0, 0, 0)},
         true,
         1,
         EAddressOutcome::Complete,
         0},
        {"pictures outside the size limits are the user's choice",
         {Found(1), Found(2), Failed(0, EFailReason::SizeLimit, 200), AlbumDone(2, 1, 0, 1)},
         true,
         1,
         EAddressOutcome::Complete,
         0},
        {"no album at the address", {}, false, 0, EAddressOutcome::NotAProfile, 1},
        {"save folder refused", {}, false, 1, EAddressOutcome::SetUpError, 1},
    };
    // Each case gets a fresh tally, so vecOutcomes holds only this case's single outcome and the
    // exit status reflects that address alone.
    for (const ST_CASE& c : cases) {
        CCliTally tally;
        tally.BeginAddress("http://www.instagram.com/sample_user/");
        for (const ST_DOWNEVENT& ev : c.events)
            tally.Take(ev);
        // The last two cases feed no events. With no download begun, zero albums gives
        // NotAProfile, while one album gives SetUpError.
        EXPECT_EQ(tally.EndAddress(c.bDownloadBegan, c.nAlbums), c.eOutcome) << c.szName;
        // Signal 0 stands for no stop, so the status comes from the outcomes alone.
        EXPECT_EQ(CCliTally::ExitStatus(tally.GetTotals().vecOutcomes, 0), c.nExit) << c.szName;
        // A stop signal decides the status: 128 + its number.
        EXPECT_EQ(CCliTally::ExitStatus(tally.GetTotals().vecOutcomes, SIGINT), kExitInterrupted) << c.szName;
        // With a signal the outcome no longer matters, even for Complete: SIGTERM (15) gives 128 +
        // 15 = 143, and SIGHUP (1) gives 129.
        EXPECT_EQ(CCliTally::ExitStatus(tally.GetTotals().vecOutcomes, SIGTERM), 143) << c.szName;
        EXPECT_EQ(CCliTally::ExitStatus(tally.GetTotals().vecOutcomes, SIGHUP), 129) << c.szName;
    }
}

// The most severe outcome wins, whatever its position. Partial outranks Complete, and
// Unreachable's set-up status outranks Partial even though Complete comes last. An empty list
// counts as done.
TEST(CliTally, WorstAddressDecidesTheRun)
{
    using E = EAddressOutcome;
    EXPECT_EQ(CCliTally::ExitStatus({E::Complete, E::Complete}, 0), kExitDone);
    EXPECT_EQ(CCliTally::ExitStatus({E::Complete, E::Partial}, 0), kExitPartial);
    EXPECT_EQ(CCliTally::ExitStatus({E::Partial, E::Unreachable, E::Complete}, 0), kExitSetUp);
    EXPECT_EQ(CCliTally::ExitStatus({}, 0), kExitDone);
}

// Twenty failures are named, the rest counted. Pictures that never ran (a stop) are "not
// tried", and pictures outside the size limits "skipped": neither is a failure.
TEST(CliTally, FailuresAreListedUpToTwentyThenCountedApartFromNotTriedAndSkipped)
{
    CCliTally tally;
    tally.BeginAddress("a");
    // The folder comes from the album's start event. Failures taken afterwards are located in it,
    // which gives the "/out/sample_user/pa.jpg" checked below.
    ST_DOWNEVENT start = Event(EDownEvent::AlbumStarted);
    start.strFolder = u"/out/sample_user/";
    tally.Take(start);
    // Twenty-five timeouts at indices 0 to 24. The first kListedFailures are named and the
    // remaining 5 become nUnlistedFailures.
    for (uint32_t i = 0; i < 25; ++i)
        tally.Take(Failed(i, EFailReason::Timeout, 0));
    // Size-limit failures are counted as skipped, not failed, even though they arrive as
    // PictureFailed events.
    tally.Take(Failed(25, EFailReason::SizeLimit, 200));
    tally.Take(Failed(26, EFailReason::SizeLimit, 200));
    // Of the 32 failures the album reports, 25 timeouts and 2 skips were already taken, which
    // leaves 32 - 25 - 2 = 3 pictures not tried.
    const ST_DOWNEVENT done = AlbumDone(40, 10, 0, 32, EFailReason::Stopped); // three never ran
    // CountAlbum is asked before Take. The totals below still read 25 failures, so asking did not
    // add to them.
    const CCliTally::AlbumCounts n = tally.CountAlbum(done);
    EXPECT_EQ(n.nFailed, 25u);
    EXPECT_EQ(n.nSkipped, 2u);
    EXPECT_EQ(n.nNotTried, 3u);
    tally.Take(done);
    tally.EndAddress(true, 1);
    const CCliTally::Totals t = tally.GetTotals();
    EXPECT_EQ(t.nFailed, 25u);
    EXPECT_EQ(t.nSkipped, 2u);
    EXPECT_EQ(t.nNotTried, 3u);
    ASSERT_EQ(t.vecFailures.size(), CCliTally::kListedFailures);
    EXPECT_EQ(t.nUnlistedFailures, 5u);
    // The first listed failure is index 0. Its name "pa.jpg" is joined to the start event's
    // folder, and its slug and reason text are both "timeout".
    EXPECT_EQ(t.vecFailures[0].strWhere, "/out/sample_user/pa.jpg");
    EXPECT_EQ(t.vecFailures[0].strSlug, "timeout");
    EXPECT_EQ(t.vecFailures[0].strReason, "timeout");
    EXPECT_EQ(t.nFound, 40u);
    EXPECT_EQ(t.nSaved, 10u);

    // "No" to the question after a stop: the album is never downloaded, nothing failed.
    tally.BeginAddress("b");
    tally.Take(Found(1));
    tally.Take(Found(2));
    tally.Take(AlbumDone(2, 0, 0, 2));
    tally.EndAddress(true, 1);
    EXPECT_EQ(tally.GetTotals().nFailed, 25u);
    EXPECT_EQ(tally.GetTotals().nNotTried, 5u);
}

// Several addresses add up; the progress of the album being worked on starts afresh.
TEST(CliTally, TotalsAddUpOverAddresses)
{
    CCliTally tally;
    // The same address runs twice. The first pass saves the picture and the second finds it
    // already present.
    for (int n = 0; n < 2; ++n) {
        tally.BeginAddress("a");
        ST_DOWNEVENT start = Event(EDownEvent::AlbumStarted);
        start.strAlbum = u"sample_user";
        tally.Take(start);
        tally.Take(Found(1));
        ST_DOWNEVENT saved = Event(EDownEvent::PictureSaved);
        saved.qwBytes = 1000;
        saved.bAlready = n == 1;
        tally.Take(saved);
        // Progress counts only the current album: each pass shows one picture found, not a running
        // two.
        EXPECT_EQ(tally.GetProgress().nFound, 1u);
        EXPECT_EQ(tally.GetProgress().nSaved + tally.GetProgress().nAlready, 1u);
        // The booleans convert to 1 or 0, so pass 0 reports one saved and pass 1 reports one
        // already present.
        tally.Take(AlbumDone(1, n == 0, n == 1, 0));
        tally.EndAddress(true, 1);
    }
    const CCliTally::Totals t = tally.GetTotals();
    EXPECT_EQ(t.nAddresses, 2);
    EXPECT_EQ(t.nAlbums, 2);
    EXPECT_EQ(t.nFound, 2u);
    EXPECT_EQ(t.nSaved, 1u);
    EXPECT_EQ(t.nAlready, 1u);
    // Both PictureSaved events carry 1000 bytes. The total of 2000 includes the one marked as
    // already present.
    EXPECT_EQ(t.qwBytes, 2000u);
    // Both albums name the same folder, and both entries are kept.
    EXPECT_EQ(t.vecFolders.size(), 2u);
}

// What the terminal and --json say of each end of the browser route, in both languages: the
// user is told what to do (confirm the account, wait so many minutes), the wait is rounded up,
// and a short count names the posts collected of those the page stated.
TEST(CliText, BrowserEndsSayWhatToDo)
{
    // An nStated of -1 stands for a page that gave no post count. The JSON is then expected to
    // yield -1 under the same default.
    struct Case {
        EListEnd eEnd;
        uint32_t nWaitSec;
        int nStated;
        uint32_t nCollected;
        const char* szName;     // in --json
        const char* szEnglish;  // the end's text
        const char* szChinese;
    };
    // Waits round up to whole minutes: 121 s gives 3, 60 s gives "1 minute" in the singular, and 0
    // gives no number, only "a while".
    const Case cases[] = {
        {EListEnd::SecurityCheck, 0, -1, 0, "security-check",
         "the service asks to confirm the account: open the login window (登录 → Instagram) and confirm",
         "服务要求确认账号：请打开登录窗口（登录 → Instagram）并确认"},
        {EListEnd::RateLimited, 121, -1, 0, "rate-limited", "the service limits requests: wait 3 minutes",
         "服务限制了请求：请等待 3 分钟"},
        {EListEnd::RateLimited, 60, -1, 0, "rate-limited", "the service limits requests: wait 1 minute",
         "服务限制了请求：请等待 1 分钟"},
        {EListEnd::RateLimited, 0, -1, 0, "rate-limited",
         "the service limits requests: wait a while before the next run", "服务限制了请求：请过一段时间再运行"},
        {EListEnd::PageChanged, 0, 5, 0, "page-changed", "found no items: the service's page may have changed",
         "没有找到任何项目：服务的页面可能已改变"},
        {EListEnd::EarlyEnd, 0, 120, 118, "ended-early", "the listing ended early: collected 118 of 120 posts",
         "列表提前结束：共 120 篇帖子，只收集到 118 篇"},
        {EListEnd::EarlyEnd, 0, -1, 0, "ended-early", "the listing ended early: only part of the profile was found",
         "列表提前结束：只获取到部分图片"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szEnglish);
        ST_DOWNEVENT ev = ListEnd(c.eEnd);
        ev.nWaitSec = c.nWaitSec;
        ev.nStatedPosts = c.nStated;
        ev.nCollectedPosts = c.nCollected;
        // The language switch is global. Each case sets Chinese, then English, leaving English for
        // the JSON check and for the next test.
        SetCliChinese(true);
        EXPECT_EQ(ListEndText(ev), c.szChinese);
        SetCliChinese(false);
        EXPECT_EQ(ListEndText(ev), c.szEnglish);
        // The JSON is built after the switch back to English, and its end_text is expected in
        // English.
        const auto j = nlohmann::json::parse(EventJson(ev, {"a", u"/out/", 1, {}}));
        EXPECT_EQ(j.value("end", ""), c.szName);
        EXPECT_EQ(j.value("end_text", ""), c.szEnglish);
        // wait_s appears for RateLimited even when the wait is 0, and for no other end.
        EXPECT_EQ(j.contains("wait_s"), c.eEnd == EListEnd::RateLimited);
        EXPECT_EQ(j.value("stated_posts", -1), c.nStated);
    }
}
