/*
 * Builds the --json output lines. Each download event becomes one compact JSON object through
 * EventJson, the end of the run becomes one summary object through SummaryJson, and a command-line
 * error becomes one error object. EventName picks an event's name, and so also decides which
 * events get a line at all. EventJson then adds the fields of that event kind, taking the address,
 * album number, fallback folder and per-album counts from the caller's ST_EVENTCONTEXT. Every
 * object goes through Dump, so each one comes out on a single line.
 */
#include "cli/CliJson.h"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "cli/CliText.h"
#include "text/StringCtrl.h"

namespace {

using nlohmann::json;

// Remote texts may carry bytes that are not UTF-8; they are replaced, never thrown on.
std::string Dump(const json& j)
{
    // An indent of -1 writes the object with no line breaks, which keeps one object a line. The
    // replace handler puts U+FFFD in place of invalid UTF-8 bytes instead of throwing.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool FolderExists(const std::u16string& strFolder)
{
    std::error_code ec;
    // An empty path is never taken as a folder. The error_code overload turns a failing filesystem
    // check into false instead of an exception.
    return !strFolder.empty() && std::filesystem::is_directory(ToUtf8(strFolder), ec);
}

// Returns nullptr for kinds that get no line; EventJson then returns an empty string for them.
const char* EventName(const ST_DOWNEVENT& ev)
{
    switch (ev.eKind) {
    case EDownEvent::PictureFound:
        return "found";
    case EDownEvent::PictureSaved:
        // A picture that was already on disk comes as a saved event but gets its own name, so
        // scripts can tell it from a fresh download.
        return ev.bAlready ? "already" : "saved";
    case EDownEvent::PictureSkipped:
        return "skipped";
    case EDownEvent::PictureFailed:
        // Outside the size limits is the user's choice, not a failure.
        return ev.eReason == EFailReason::SizeLimit ? "skipped" : "failed";
    case EDownEvent::AlbumBusy:
        return "album_busy";
    case EDownEvent::ListingEnded:
        return "listing_ended";
    case EDownEvent::AlbumFinished:
        return "album_done";
    case EDownEvent::RouteSwitched:
        return "route_switched";
    case EDownEvent::Collected:
        return "collected";
    default:
        break;
    }
    return nullptr;
}

} // namespace

std::string EventJson(const ST_DOWNEVENT& ev, const ST_EVENTCONTEXT& ctx)
{
    const char* szName = EventName(ev);
    if (!szName)
        return {};
    // The address and album number come from the context, not the event, so the album is numbered
    // across the whole run.
    json j = {{"event", szName}, {"address", ctx.strAddress}, {"album", ctx.nAlbum}};
    switch (ev.eKind) {
    case EDownEvent::PictureFound:
        // Event indices count from 0 and the JSON counts from 1, so an nIndex of 0 is written as
        // 1.
        j["index"] = ev.nIndex + 1;
        j["count"] = ev.nCount;
        j["url"] = ToUtf8(ev.strUrl);
        j["file"] = ToUtf8(ev.strFile);
        break;
    case EDownEvent::PictureSaved:
    case EDownEvent::PictureSkipped:
    case EDownEvent::PictureFailed:
        // UINT32_MAX marks a picture with no position; such a line has no index field.
        if (ev.nIndex != UINT32_MAX)
            j["index"] = ev.nIndex + 1;
        j["url"] = ToUtf8(ev.strUrl);
        j["file"] = ToUtf8(ev.strFile);
        if (ev.eKind == EDownEvent::PictureSaved) {
            // Only a picture on disk has a path.
            if (!ev.strFile.empty())
                j["path"] = ToUtf8((ev.strFolder.empty() ? ctx.strFolder : ev.strFolder) + ev.strFile);
            j["bytes"] = ev.qwBytes;
        } else {
            // Skipped and failed pictures share the reason fields. A SizeLimit failure is named
            // "skipped" by EventName but still carries its reason here.
            j["reason"] = FailReasonName(ev.eReason);
            j["reason_text"] = ReasonText(ev.eReason, ev.nHttpStatus);
            j["http_status"] = ev.nHttpStatus;
        }
        break;
    case EDownEvent::ListingEnded:
        j["end"] = ListEndName(ev.eListEnd);
        j["end_text"] = ListEndText(ev);
        j["found"] = ev.nCount;
        j["http_status"] = ev.nHttpStatus;
        if (ev.eListEnd == EListEnd::RateLimited)
            j["wait_s"] = ev.nWaitSec; // 0: the service named no wait
        // A negative nStatedPosts leaves out both post counts.
        if (ev.nStatedPosts >= 0) {
            j["stated_posts"] = ev.nStatedPosts;
            j["collected_posts"] = ev.nCollectedPosts;
        }
        break;
    case EDownEvent::AlbumFinished:
        j["name"] = ToUtf8(ev.strAlbum);
        // A folder the run never made is not named ("").
        j["folder"] = FolderExists(ev.strFolder) ? ToUtf8(ev.strFolder) : std::string();
        j["found"] = ev.nCount;
        j["saved"] = ev.nSaved;
        j["already"] = ev.nAlready;
        // The failed, skipped and not-tried counts come from the caller's tally for this album,
        // not from the event.
        j["failed"] = ctx.counts.nFailed;
        j["skipped"] = ctx.counts.nSkipped;
        j["not_tried"] = ctx.counts.nNotTried;
        j["reason"] = FailReasonName(ev.eReason);
        // A reason of None gives an empty text rather than the text of None; 0 is passed as the
        // HTTP status.
        j["reason_text"] = ev.eReason == EFailReason::None ? std::string() : ReasonText(ev.eReason, 0);
        j["list_end"] = ListEndName(ev.eListEnd);
        j["list_only"] = ev.bListOnly;
        if (ev.bListOnly)
            j["list_file"] = ToUtf8(ev.strFolder + ev.strFile);
        break;
    case EDownEvent::RouteSwitched:
        j["url"] = ToUtf8(ev.strUrl);
        break;
    case EDownEvent::Collected:
        j["count"] = ev.nCount;
        break;
    default:
        break;
    }
    return Dump(j);
}

std::string SummaryJson(const CCliTally::Totals& tot, int nExit, int64_t nElapsedSec)
{
    // The failure list is an array even when it is empty, so a script can iterate over it without
    // testing for null.
    json failures = json::array();
    for (const ST_FAILEDPIC& f : tot.vecFailures)
        failures.push_back({{"where", f.strWhere},
                            {"reason", f.strSlug},
                            {"reason_text", f.strReason},
                            {"http_status", f.nHttpStatus}});
    json j = {{"event", "summary"},          {"addresses", tot.nAddresses},
              {"albums", tot.nAlbums},       {"found", tot.nFound},
              {"saved", tot.nSaved},         {"already", tot.nAlready},
              {"failed", tot.nFailed},       {"skipped", tot.nSkipped},
              {"not_tried", tot.nNotTried},  {"bytes", tot.qwBytes},
              {"folders", tot.vecFolders},   {"list_files", tot.vecListFiles},
              {"failures", failures},        {"more_failures", tot.nUnlistedFailures},
              {"problems", tot.vecProblems}, {"exit", nExit},
              {"elapsed_s", nElapsedSec}};
    return Dump(j);
}

std::string ErrorJson(const std::string& strMessage)
{
    return Dump(json{{"event", "error"}, {"message", strMessage}});
}
