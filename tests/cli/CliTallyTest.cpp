// The run's account from typed events: how each address ended and the exit status it gives.

#include <gtest/gtest.h>

#include "cli/CliTally.h"

namespace {

ST_DOWNEVENT Event(EDownEvent eKind)
{
    ST_DOWNEVENT ev;
    ev.eKind = eKind;
    ev.nAlbum = 0;
    return ev;
}

ST_DOWNEVENT Found(uint32_t nCount)
{
    ST_DOWNEVENT ev = Event(EDownEvent::PictureFound);
    ev.nCount = nCount;
    ev.nIndex = nCount - 1;
    return ev;
}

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
        {"no album at the address", {}, false, 0, EAddressOutcome::NotAProfile, 1},
        {"save folder refused", {}, false, 1, EAddressOutcome::SetUpError, 1},
    };
    for (const ST_CASE& c : cases) {
        CCliTally tally;
        tally.BeginAddress("http://www.instagram.com/sample_user/");
        for (const ST_DOWNEVENT& ev : c.events)
            tally.Take(ev);
        EXPECT_EQ(tally.EndAddress(c.bDownloadBegan, c.nAlbums), c.eOutcome) << c.szName;
        EXPECT_EQ(CCliTally::ExitStatus(tally.GetTotals().vecOutcomes, false), c.nExit) << c.szName;
        EXPECT_EQ(CCliTally::ExitStatus(tally.GetTotals().vecOutcomes, true), kExitInterrupted) << c.szName;
    }
}

TEST(CliTally, WorstAddressDecidesTheRun)
{
    using E = EAddressOutcome;
    EXPECT_EQ(CCliTally::ExitStatus({E::Complete, E::Complete}, false), kExitDone);
    EXPECT_EQ(CCliTally::ExitStatus({E::Complete, E::Partial}, false), kExitPartial);
    EXPECT_EQ(CCliTally::ExitStatus({E::Partial, E::Unreachable, E::Complete}, false), kExitSetUp);
    EXPECT_EQ(CCliTally::ExitStatus({}, false), kExitDone);
}

// Twenty failures are named; the rest, and pictures that never ran, are counted.
TEST(CliTally, FailuresAreListedUpToTwentyThenCounted)
{
    CCliTally tally;
    tally.BeginAddress("a");
    ST_DOWNEVENT start = Event(EDownEvent::AlbumStarted);
    start.strFolder = u"/out/sample_user/";
    tally.Take(start);
    for (uint32_t i = 0; i < 25; ++i)
        tally.Take(Failed(i, EFailReason::Timeout, 0));
    tally.Take(AlbumDone(40, 10, 0, 30)); // five more never ran (a stop)
    tally.EndAddress(true, 1);
    const CCliTally::Totals t = tally.GetTotals();
    EXPECT_EQ(t.nFailed, 30u);
    ASSERT_EQ(t.vecFailures.size(), CCliTally::kListedFailures);
    EXPECT_EQ(t.nUnlistedFailures, 10u);
    EXPECT_EQ(t.vecFailures[0].strWhere, "/out/sample_user/pa.jpg");
    EXPECT_EQ(t.vecFailures[0].strReason, "timeout");
    EXPECT_EQ(t.nFound, 40u);
    EXPECT_EQ(t.nSaved, 10u);
}

// Several addresses add up; the progress of the album being worked on starts afresh.
TEST(CliTally, TotalsAddUpOverAddresses)
{
    CCliTally tally;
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
        EXPECT_EQ(tally.GetProgress().nFound, 1u);
        EXPECT_EQ(tally.GetProgress().nSaved + tally.GetProgress().nAlready, 1u);
        tally.Take(AlbumDone(1, n == 0, n == 1, 0));
        tally.EndAddress(true, 1);
    }
    const CCliTally::Totals t = tally.GetTotals();
    EXPECT_EQ(t.nAddresses, 2);
    EXPECT_EQ(t.nAlbums, 2);
    EXPECT_EQ(t.nFound, 2u);
    EXPECT_EQ(t.nSaved, 1u);
    EXPECT_EQ(t.nAlready, 1u);
    EXPECT_EQ(t.qwBytes, 2000u);
    EXPECT_EQ(t.vecFolders.size(), 2u);
}
