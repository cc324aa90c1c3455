// Each saved file carries its post: the post's time as modification time, the JSON sidecar beside
// it, EXIF and XMP inside JPEGs (read back with the exiv2 tool), the date in the name; and a re-run
// leaves files and sidecars exactly as they are.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include "E2eSupport.h"

using namespace e2e;

namespace {

// A zone east of UTC without daylight saving, so that local date, EXIF time and offset all differ
// from UTC in a way a test can see.
constexpr char kZone[] = "Asia/Shanghai";
constexpr int64_t kZoneOffset = 8 * 3600;

struct ST_FILESTATE {
    std::string bytes;
    int64_t nMtime = 0;
    ino_t ino = 0;
};

// Every regular file of a folder, with bytes, time and inode (a rewrite shows in the inode).
std::map<std::string, ST_FILESTATE> State(const fs::path& folder)
{
    std::map<std::string, ST_FILESTATE> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (!e.is_regular_file())
            continue;
        struct stat sb {};
        ::stat(e.path().c_str(), &sb);
        out[e.path().filename().string()] = {ReadFile(e.path()), static_cast<int64_t>(sb.st_mtim.tv_sec),
                                             sb.st_ino};
    }
    return out;
}

bool IsMediaName(const std::string& name)
{
    return !name.starts_with(".") && name != "pic.nvx" && !name.ends_with(".json");
}

std::string Utc(int64_t t, const char* fmt)
{
    const time_t tt = static_cast<time_t>(t);
    std::tm tm{};
    ::gmtime_r(&tt, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}

// What the exiv2 tool prints of a file's metadata (keys and interpreted values).
std::string Exiv2Print(const fs::path& p)
{
    std::string out;
    const std::string cmd = "exiv2 -q -pa '" + p.string() + "' 2>/dev/null";
    if (std::FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

} // namespace

// The query route with every option: each picture and video is dated to its post, named after its
// local date, described by its sidecar; each JPEG holds the date with its offset, the caption, the
// owner and the post's address. A re-run, and a re-run that has lost the download record, leave
// every file and sidecar as it was (bytes, time, inode).
TEST(PostMeta, QueryRouteDatesDescribesAndKeepsEveryFile)
{
    Service svc({"--posts", "6", "--first-page", "6", "--videos", "1"});
    // The service pads its JPEGs with comment segments; the metadata library refuses to rewrite
    // comments of more than 64 KB in all, so the pictures stay below that.
    ASSERT_FALSE(svc.Admin("config?pic_min_kb=4&pic_max_kb=48").empty());
    ASSERT_FALSE(svc.Admin("reset").empty());
    Cli cli(svc);
    cli.env["TZ"] = kZone;
    const std::vector<std::string> args{"--write-metadata", "--embed-metadata", "--date-in-name"};
    CliRun r = cli.Run(args);
    ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;

    const auto posts = nlohmann::json::parse(svc.Admin("posts"), nullptr, false);
    ASSERT_TRUE(posts.is_object());
    std::map<std::string, nlohmann::json> byCode;
    for (const auto& p : posts["posts"])
        byCode[p.value("code", "")] = p;

    const fs::path album = cli.Out() / "sample_user";
    const auto before = State(album);
    int nMedia = 0, nJpeg = 0, nVideo = 0;
    std::set<std::string> codes;
    for (const auto& [name, file] : before) {
        if (!IsMediaName(name))
            continue;
        ++nMedia;
        SCOPED_TRACE(name);
        ASSERT_TRUE(before.count(name + ".json")) << "no sidecar";
        const auto side = nlohmann::json::parse(before.at(name + ".json").bytes, nullptr, false);
        ASSERT_TRUE(side.is_object());
        const std::string code = side.value("code", "");
        ASSERT_TRUE(byCode.count(code)) << code;
        codes.insert(code);
        const auto& post = byCode[code];
        const int64_t nDate = post.value("date", int64_t{0});
        ASSERT_NE(nDate, 0);
        EXPECT_EQ(file.nMtime, nDate);
        EXPECT_EQ(side.value("taken_at", ""), Utc(nDate, "%Y-%m-%dT%H:%M:%SZ"));
        EXPECT_EQ(side.value("owner", ""), "sample_user");
        EXPECT_EQ(side.value("post_url", ""), "http://www.instagram.com/p/" + code + "/");
        EXPECT_EQ(side.value("caption", ""), post.value("caption", ""));
        // The service names its own host in its lists; the path is the file.
        const std::string strMedia = side.value("media_url", ""),
                          strWant = post.value("expected_address", "");
        EXPECT_EQ(strMedia.substr(strMedia.find("/hphotos")), strWant.substr(strWant.find("/hphotos")));
        EXPECT_EQ(side.value("is_video", false),
                  post.value("is_video", false) && !post.value("video_url", "").empty());
        EXPECT_TRUE(name.starts_with(Utc(nDate + kZoneOffset, "%Y-%m-%d "))) << "date in the name";
        if (side.value("is_video", false)) {
            ++nVideo;
            continue;
        }
        if (file.bytes.size() < 3 || file.bytes.compare(0, 3, "\xFF\xD8\xFF") != 0)
            continue;
        ++nJpeg;
        const std::string meta = Exiv2Print(album / name);
        EXPECT_NE(meta.find("Exif.Photo.DateTimeOriginal"), std::string::npos) << meta;
        EXPECT_NE(meta.find(Utc(nDate + kZoneOffset, "%Y:%m:%d %H:%M:%S")), std::string::npos) << meta;
        EXPECT_NE(meta.find("Exif.Photo.OffsetTimeOriginal"), std::string::npos) << meta;
        EXPECT_NE(meta.find("+08:00"), std::string::npos) << meta;
        EXPECT_NE(meta.find("Xmp.dc.creator"), std::string::npos) << meta;
        EXPECT_NE(meta.find("Xmp.dc.source"), std::string::npos) << meta;
        EXPECT_NE(meta.find("http://www.instagram.com/p/" + code + "/"), std::string::npos) << meta;
        if (!post.value("caption", "").empty()) {
            EXPECT_NE(meta.find("Xmp.dc.description"), std::string::npos) << meta;
            EXPECT_NE(meta.find(post.value("caption", "")), std::string::npos) << meta;
        }
    }
    EXPECT_EQ(nMedia, 6);
    EXPECT_EQ(codes.size(), 6u);
    EXPECT_GE(nJpeg, 4);
    EXPECT_EQ(nVideo, 1);

    // A re-run with the record, and one without it (every file fetched again and found identical).
    r = cli.Run(args);
    ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;
    auto after = State(album);
    after.erase(".albumora-record");
    auto expect = before;
    expect.erase(".albumora-record");
    for (const auto& [name, file] : expect) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_EQ(after[name].bytes, file.bytes) << name;
        EXPECT_EQ(after[name].nMtime, file.nMtime) << name;
        EXPECT_EQ(after[name].ino, file.ino) << name;
    }
    EXPECT_EQ(after.size(), expect.size());

    fs::remove(album / ".albumora-record");
    r = cli.Run(args);
    ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;
    after = State(album);
    after.erase(".albumora-record");
    EXPECT_EQ(after.size(), expect.size()) << "a file landed beside its twin";
    for (const auto& [name, file] : expect) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_EQ(after[name].bytes, file.bytes) << name;
        EXPECT_EQ(after[name].nMtime, file.nMtime) << name;
        EXPECT_EQ(after[name].ino, file.ino) << name;
    }
}

// Without the options nothing but the date is added: no sidecar, no metadata in the JPEGs (their
// bytes are the service's), names without the date; the time is the post's all the same.
TEST(PostMeta, WithoutOptionsOnlyTheTimeIsSet)
{
    Service svc({"--posts", "4", "--first-page", "4"});
    Cli cli(svc);
    ASSERT_EQ(cli.Run({}).nExit, 0);
    const auto posts = nlohmann::json::parse(svc.Admin("posts"), nullptr, false);
    std::set<int64_t> dates;
    for (const auto& p : posts["posts"])
        dates.insert(p.value("date", int64_t{0}));
    int nMedia = 0;
    for (const auto& [name, file] : State(cli.Out() / "sample_user")) {
        EXPECT_FALSE(name.ends_with(".json")) << name;
        if (!IsMediaName(name))
            continue;
        ++nMedia;
        EXPECT_TRUE(dates.count(file.nMtime)) << name << " " << file.nMtime;
        EXPECT_EQ(Exiv2Print(cli.Out() / "sample_user" / name).find("Xmp.dc"), std::string::npos) << name;
        EXPECT_FALSE(name.starts_with("2016-")) << name;
    }
    EXPECT_EQ(nMedia, 4);
}

// The browser route: carousel children know their place, sizes come from the page, and the
// time is the post's taken_at.
TEST(PostMeta, BrowserRouteSidecarsHoldCarouselPlaceAndSize)
{
    if (std::system("command -v chromium >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no chromium";
    Service svc{{"--webapp", "--profile", "demo_user", "--posts", "12", "--videos", "2"}};
    Cli cli{svc};
    std::ofstream(cli.Settings() / "下载器扩展设置.ini")
        << "[Instagram]\n站点根地址=http://127.0.0.1:" << svc.Port() << "\n[下载]\n重试等待毫秒=20\n";
    cli.env["ALBUMORA_COLLECT_PAUSE_MS"] = "200-300";
    cli.env["http_proxy"] = "";
    cli.env["https_proxy"] = "";
    const fs::path cookies = cli.Settings() / "browser-cookies.txt";
    const auto session = nlohmann::json::parse(svc.Admin("webapp-session"), nullptr, false);
    std::ofstream(cookies) << (session.is_object() ? session.value("cookies_txt", "") : "");

    CliRun r = cli.Run({"--browser", "--cookies", cookies.string(), "--write-metadata"},
                       "https://www.instagram.com/demo_user/");
    ASSERT_EQ(r.nExit, 0) << r.strOut << r.strErr;
    const auto expected = nlohmann::json::parse(svc.Admin("webapp-files"), nullptr, false);
    ASSERT_TRUE(expected.is_object());
    std::map<std::string, nlohmann::json> byUrlId; // file id -> entry
    std::map<std::string, int> perPost;
    for (const auto& f : expected["files"]) {
        byUrlId[f.value("id", "")] = f;
        ++perPost[f.value("post", "")];
    }
    const fs::path album = cli.Out() / "demo_user";
    int nMedia = 0, nCarousel = 0;
    const auto state = State(album);
    for (const auto& [name, file] : state) {
        if (!IsMediaName(name))
            continue;
        ++nMedia;
        SCOPED_TRACE(name);
        ASSERT_TRUE(state.count(name + ".json"));
        const auto side = nlohmann::json::parse(state.at(name + ".json").bytes, nullptr, false);
        ASSERT_TRUE(side.is_object());
        // The sidecar's media address names the file the service serves for it.
        const nlohmann::json* pEntry = nullptr;
        for (const auto& [id, f] : byUrlId)
            if (f.value("url", "") == side.value("media_url", ""))
                pEntry = &f;
        ASSERT_NE(pEntry, nullptr) << side.dump();
        EXPECT_EQ(file.nMtime, pEntry->value("taken_at", int64_t{0}));
        EXPECT_EQ(side.value("code", ""), pEntry->value("code", ""));
        EXPECT_EQ(side.value("owner", ""), "demo_user");
        EXPECT_EQ(side.value("is_video", false), pEntry->value("is_video", false));
        EXPECT_GT(side.value("width", 0), 0);
        EXPECT_GT(side.value("height", 0), 0);
        const int nChildren = perPost[pEntry->value("post", "")];
        if (pEntry->value("carousel_child", false) && nChildren > 1) {
            ++nCarousel;
            EXPECT_EQ(side["carousel_count"], nChildren);
            EXPECT_GE(side["carousel_index"].get<int>(), 1);
            EXPECT_LE(side["carousel_index"].get<int>(), nChildren);
        } else {
            EXPECT_TRUE(side["carousel_index"].is_null());
        }
    }
    EXPECT_EQ(nMedia, static_cast<int>(expected["files"].size()));
    EXPECT_GT(nCarousel, 0);
}
