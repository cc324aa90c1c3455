// The save stage: a picture is reported only once it is whole under its name and recorded, each
// exactly once, and nothing temporary is left behind.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "DownTestSupport.h"
#include "download/DownRecord.h"
#include "download/SaveStage.h"
#include "text/AtomicFile.h"

namespace {

struct SaveStageTest : ::testing::Test {
    fs::path dir;
    CDownRecord record;

    void SetUp() override
    {
        char tmpl[] = "/tmp/albumora-stage-XXXXXX";
        dir = ::mkdtemp(tmpl);
        record.Open(Folder(), true);
    }
    void TearDown() override
    {
        record.Close();
        fs::remove_all(dir);
    }
    std::u16string Folder() const { return U16(dir.string() + "/"); }
    static std::u16string Url(uint32_t n) { return U16("http://pics.example/" + std::to_string(n)); }
    static std::string Body(uint32_t n)
    {
        return std::string(1000 + n * 37, static_cast<char>('a' + n % 26));
    }

    // Picture n written into its temporary file beside fs::path target, as a download leaves it.
    static ST_SAVEITEM Written(const fs::path& target, uint32_t n)
    {
        ST_SAVEITEM item;
        EXPECT_TRUE(item.file.Create(target.string()));
        EXPECT_TRUE(item.file.Write(Body(n)));
        item.strUrl = Url(n);
        item.qwBytes = Body(n).size();
        item.nIndex = n;
        return item;
    }
    std::vector<std::string> Temporaries() const
    {
        std::vector<std::string> v;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.path().filename().string().rfind(".albumora-", 0) == 0 &&
                e.path().filename() != ToUtf8(kDownRecordName) &&
                e.path().filename() != ToUtf8(kAlbumLockName)) // held while the record is open
                v.push_back(e.path().string());
        return v;
    }
    // The record line of picture n as the stage must have written it.
    static std::string LineOf(uint32_t n, const std::string& strName)
    {
        return std::to_string(Body(n).size()) + "\t" + strName + "\t" + ToUtf8(Url(n)) + "\n";
    }
};

} // namespace

TEST_F(SaveStageTest, EveryPictureIsWholeAndRecordedWhenReportedAndReportedOnce)
{
    constexpr uint32_t kPerThread = 25;
    constexpr uint32_t kSubmitters = 4;
    // Picture 0 is already there with the same bytes (kept, still recorded); picture 1's name is
    // taken by other bytes (the picture goes to the next free name).
    for (uint32_t nThreads : {0u, 3u}) {
        SCOPED_TRACE(nThreads);
        record.Close();
        fs::remove_all(dir);
        fs::create_directory(dir);
        WriteBytes(dir / "0.jpg", Body(0));
        WriteBytes(dir / "1.jpg", "other bytes");
        record.Open(Folder(), true);
        std::mutex mx;
        std::set<uint32_t> reported;
        std::vector<std::string> problems;
        {
            CSaveStage stage(record, nThreads, [&](const ST_SAVEDONE& d) {
                std::string problem;
                const std::string name = fs::path(d.strFinal).filename().string();
                if (d.eKeep == CAtomicFile::EKeep::Failed)
                    problem = "failed";
                else if (ReadBytes(d.strFinal) != Body(d.nIndex))
                    problem = "not whole under its name";
                else if (ReadBytes(dir / ToUtf8(kDownRecordName)).find(LineOf(d.nIndex, name)) ==
                         std::string::npos)
                    problem = "not recorded";
                std::lock_guard<std::mutex> lk(mx);
                if (!reported.insert(d.nIndex).second)
                    problem = "reported twice";
                if (!problem.empty())
                    problems.push_back(std::to_string(d.nIndex) + ": " + problem);
            });
            std::vector<std::thread> submitters;
            for (uint32_t t = 0; t < kSubmitters; ++t)
                submitters.emplace_back([&, t] {
                    for (uint32_t n = t; n < kSubmitters * kPerThread; n += kSubmitters)
                        stage.Submit(Written(dir / (std::to_string(n) + ".jpg"), n));
                });
            for (auto& t : submitters)
                t.join();
            stage.Drain();
        }
        EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
        EXPECT_EQ(reported.size(), kSubmitters * kPerThread);
        EXPECT_TRUE(Temporaries().empty()) << ::testing::PrintToString(Temporaries());
        EXPECT_EQ(ReadBytes(dir / "1.jpg"), "other bytes");

        // A re-run, once this run has let the album go, trusts what the record names.
        record.Close();
        CDownRecord again;
        again.Open(Folder(), true);
        EXPECT_EQ(again.SavedName(Url(0)), u"0.jpg");
        EXPECT_EQ(again.SavedName(Url(1)), u"1(1).jpg");
        for (uint32_t n = 2; n < kSubmitters * kPerThread; ++n)
            EXPECT_EQ(again.SavedName(Url(n)), AsciiToU16(std::to_string(n) + ".jpg"));
    }
}

TEST_F(SaveStageTest, PictureThatCannotBePlacedIsReportedFailedAndNotRecorded)
{
    for (uint32_t nThreads : {0u, 2u}) {
        SCOPED_TRACE(nThreads);
        const fs::path gone = dir / ("gone" + std::to_string(nThreads));
        fs::create_directory(gone);
        ST_SAVEITEM item = Written(gone / "7.jpg", 7);
        fs::remove_all(gone); // the album folder vanished while the picture waited
        std::vector<ST_SAVEDONE> done;
        std::mutex mx;
        CSaveStage stage(record, nThreads, [&](const ST_SAVEDONE& d) {
            std::lock_guard<std::mutex> lk(mx);
            done.push_back(d);
        });
        stage.Submit(std::move(item));
        stage.Drain();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].eKeep, CAtomicFile::EKeep::Failed);
        EXPECT_EQ(done[0].nErrno, ENOENT);
        EXPECT_EQ(ReadBytes(dir / ToUtf8(kDownRecordName)).find(ToUtf8(Url(7))), std::string::npos);
        EXPECT_FALSE(fs::exists(gone));
    }
}
