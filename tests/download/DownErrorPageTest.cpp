// A server that answers a picture address with a page (an error status with an HTML body, or a
// 200 whose body is a page) must not leave that page on disk under the picture's name, nor in
// the download record, so the next run fetches the picture again.
#include <map>
#include <set>

#include "DownTestSupport.h"
#include "support/LoopbackServer.h"

namespace {

const std::string kPicture = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(3000, 'p');
const std::string kErrorPage = "<html><body><h1>502 Bad Gateway</h1></body></html>";

// The first path segment chooses the answer: "ok" the picture; "502", "404" an error page with
// that status; "page" a 200 HTML page; "plain" a 200 text/plain notice; "markup" a page under a
// binary type.
void Serve(LoopbackConn& c, std::map<std::string, int>& requests, std::mutex& mx)
{
    ServeRequests(
        c,
        [&](const std::string& head) {
            const std::string path = RequestPath(head);
            {
                std::lock_guard lk(mx);
                ++requests[path];
            }
            std::string status = "200 OK", type = "image/jpeg", body = kPicture;
            if (path.starts_with("/502/"))
                status = "502 Bad Gateway", type = "text/html", body = kErrorPage;
            else if (path.starts_with("/404/"))
                status = "404 Not Found", type = "text/html", body = kErrorPage;
            else if (path.starts_with("/page/"))
                type = "text/html; charset=utf-8", body = kErrorPage;
            else if (path.starts_with("/plain/"))
                type = "text/plain", body = "Please wait a few minutes before you try again.";
            else if (path.starts_with("/markup/"))
                type = "application/octet-stream", body = "\n<!DOCTYPE html>" + kErrorPage;
            return c.Send("HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        },
        5000);
}

} // namespace

class DownErrorPageTest : public DownFixture {
  protected:
    int Requests(const std::string& path)
    {
        std::lock_guard lk(mx);
        return requests[path];
    }
    std::mutex mx;
    std::map<std::string, int> requests;
    LoopbackServer srv{[this](LoopbackConn& c) { Serve(c, requests, mx); }};
};

TEST_F(DownErrorPageTest, PagesAreNotSavedAsPicturesAndTheAlternateIsTried)
{
    struct Case {
        std::string strUrls; // primary, or "primary\r\nalternate" (paths)
        EFailReason eReason; // None: saved
    };
    const std::vector<Case> cases = {
        {"/502/a.jpg", EFailReason::HttpStatus},
        {"/404/b.jpg", EFailReason::HttpStatus},
        {"/ok/c.jpg", EFailReason::None},
        {"/502/d.jpg\r\n/ok/d.jpg", EFailReason::None},        // the alternate replaces the error page
        {"/404/e.jpg\r\n/502/e.jpg", EFailReason::HttpStatus}, // both fail: nothing on disk
        {"/page/f.mp4", EFailReason::NotAPicture},
        {"/plain/g.jpg", EFailReason::NotAPicture},
        {"/markup/h.jpg", EFailReason::NotAPicture},
        {"/page/i.jpg\r\n/ok/i.jpg", EFailReason::None},
    };
    Set().byNameType = 1; // numbered names: 1.jpg, 2.jpg, ...
    Set().wFlags |= SSF_FIX_FORMAT;
    const int a = AddAlbum(u"Album");
    std::vector<std::u16string> urls;
    for (const Case& c : cases) {
        std::u16string url;
        std::string rest = c.strUrls;
        for (size_t crlf; (crlf = rest.find("\r\n")) != std::string::npos; rest.erase(0, crlf + 2))
            url += srv.Url16(rest.substr(0, crlf)) + u"\r\n";
        urls.push_back(url + srv.Url16(rest));
    }

    for (int nRun = 1; nRun <= 2; ++nRun) {
        SCOPED_TRACE("run " + std::to_string(nRun));
        const AlbumOutcome out = RunAlbum(a, urls);
        std::set<std::string> files, expected = {ToUtf8(kDownRecordName)};
        for (const auto& e : fs::directory_iterator(Folder()))
            files.insert(e.path().filename().string());
        uint32_t nSaved = 0;
        for (size_t i = 0; i < cases.size(); ++i)
            if (cases[i].eReason == EFailReason::None) {
                expected.insert(std::to_string(i + 1) + ".jpg");
                ++nSaved;
            }
        EXPECT_EQ(files, expected); // nothing else either: no temporary file left behind
        for (const std::string& f : expected) {
            if (f != ToUtf8(kDownRecordName)) {
                EXPECT_EQ(ReadBytes(Folder() / f), kPicture) << f;
            }
        }

        // Each failure says why; the second run fetches the pages again and keeps what it has.
        std::map<std::u16string, EFailReason> reasons;
        for (const ST_DOWNEVENT& ev : hooks.Events(EDownEvent::PictureFailed))
            reasons[ev.strFile] = ev.eReason;
        for (size_t i = 0; i < cases.size(); ++i) {
            if (cases[i].eReason != EFailReason::None) {
                EXPECT_EQ(reasons[AsciiToU16(std::to_string(i + 1) + ".jpg")], cases[i].eReason) << i;
            }
        }
        EXPECT_EQ(out.counts.nFailed, cases.size() - nSaved);
        EXPECT_EQ(nRun == 1 ? out.counts.nSaved : out.counts.nAlready, nSaved);
        EXPECT_EQ(Requests("/page/f.mp4"), 2 * nRun); // a page gets the one second try it always had
    }
    const std::string record = ReadBytes(Folder() / ToUtf8(kDownRecordName));
    EXPECT_EQ(record.find("/page/f.mp4"), std::string::npos) << record;
    EXPECT_EQ(record.find("/plain/"), std::string::npos) << record;
    EXPECT_EQ(record.find("/markup/"), std::string::npos) << record;
}
