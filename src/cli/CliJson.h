// The --json form of the run: one JSON object a line, for scripts.
//   {"event":"found","address":..,"album":n,"index":i,"count":c,"url":..,"file":..}
//   {"event":"saved","address":..,"album":n,"index":i,"url":..,"file":..,"path":..,"bytes":b,"already":false}
//   {"event":"failed",..,"reason":"timeout","http_status":0}
//   {"event":"listing_ended","address":..,"album":n,"end":"complete","found":c,"http_status":0}
//   {"event":"route_switched","address":..,"album":n,"url":..}   (the profile page goes to the browser)
//   {"event":"collected","address":..,"album":n,"count":k}       (items the browser has collected)
//   {"event":"album_done","address":..,"album":n,"name":..,"folder":..,"found":..,"saved":..,
//    "already":..,"failed":..,"reason":"none","list_only":false}
//   {"event":"summary","addresses":..,"albums":..,"found":..,"saved":..,"already":..,"failed":..,
//    "bytes":..,"failures":[{"where":..,"reason":..}],"problems":[..],"exit":..,"elapsed_s":..}
// "file" and "path" are the names as saved; the format pass at the album's end may still give a
// file its true extension. Album start carries nothing a script needs beyond album_done, so it
// has no line.
#pragma once

#include <cstdint>
#include <string>

#include "cli/CliTally.h"
#include "core/DownEvent.h"

// The line of an event without the line end; "" for events that have no line.
// strFolder: the album folder, for events that do not carry it.
std::string EventJson(const ST_DOWNEVENT& ev, const std::string& strAddress, const std::u16string& strFolder);
std::string SummaryJson(const CCliTally::Totals& tot, int nExit, int64_t nElapsedSec);
// {"event":"error","message":..} for errors while --json is on (also written to stderr).
std::string ErrorJson(const std::string& strMessage);
