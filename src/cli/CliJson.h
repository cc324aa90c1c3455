// The --json form of the run: one JSON object a line, for scripts. "album" is the album's
// number in the run (from 1), "index" the picture's number in its album (from 1).
//   {"event":"found","address":..,"album":n,"index":i,"count":c,"url":..,"file":..}
//   {"event":"saved","address":..,"album":n,"index":i,"url":..,"file":..,"path":..,"bytes":b}
//   {"event":"already",..same fields..}  on disk before; bytes fetched (0 when not fetched)
//   {"event":"failed",..,"file":..,"reason":"timeout","reason_text":"timeout","http_status":0}
//   {"event":"skipped",..,"reason":"size-limit","reason_text":..}  outside --min-size/--max-size
//   {"event":"listing_ended","address":..,"album":n,"end":"complete","found":c,"http_status":0}
//   {"event":"route_switched","address":..,"album":n,"url":..}   (the profile page goes to the browser)
//   {"event":"collected","address":..,"album":n,"count":k}       (items the browser has collected)
//   {"event":"album_done","address":..,"album":n,"name":..,"folder":..,"found":..,"saved":..,
//    "already":..,"failed":..,"skipped":..,"not_tried":..,"reason":"none","reason_text":..,
//    "list_only":false}
//   {"event":"summary","addresses":..,"albums":..,"found":..,"saved":..,"already":..,"failed":..,
//    "skipped":..,"not_tried":..,"bytes":..,"failures":[{"where":..,"reason":..,"reason_text":..,
//    "http_status":..}],"problems":[..],"exit":..,"elapsed_s":..}
// Reasons are one vocabulary: a stable name ("reason") and its text in the run's language
// ("reason_text"), the same in events and the summary. "file" and "path" name the file as it is
// on disk after the format pass. Album start carries nothing a script needs beyond album_done,
// so it has no line.
#pragma once

#include <cstdint>
#include <string>

#include "cli/CliTally.h"
#include "core/DownEvent.h"

// What an event's line needs beyond the event.
struct ST_EVENTCONTEXT {
    std::string strAddress;
    std::u16string strFolder;      // the album folder, for events that do not carry it
    int nAlbum = 0;                // the album's number in the run
    CCliTally::AlbumCounts counts; // AlbumFinished: its pictures by what became of them
};

// The line of an event without the line end; "" for events that have no line.
std::string EventJson(const ST_DOWNEVENT& ev, const ST_EVENTCONTEXT& ctx);
std::string SummaryJson(const CCliTally::Totals& tot, int nExit, int64_t nElapsedSec);
// {"event":"error","message":..} for errors while --json is on (also written to stderr).
std::string ErrorJson(const std::string& strMessage);
