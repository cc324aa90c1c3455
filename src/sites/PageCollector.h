// IPageCollector: a browser that collects one page of items of the service's web app (a profile,
// a post or reel, a tab, stories, a highlight), for the route that reads what the page itself
// loads (today's site answers no query of the older shape).
//
// Two views implement it: the headless engine (the command line, any run without a window) and
// the login window's browser (the desktop program). Both run the same capture script, login-wall
// test and stopping rule; they differ only in their view.
//
// Threads: Collect is called on the download thread and blocks until the collect has ended; an
// implementation runs its engine wherever it must and hands the result back. fnProgress may be
// called from the engine's thread; it must return at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sites/WebMedia.h"

// How a collect ended.
enum class ECollectEnd : uint8_t {
    Complete,  // the stopping rule ended it: several scrolls in a row brought nothing new
    LoginWall, // the page asked for a login or a check; vecItems holds nothing to trust
    NotFound,  // the service answered that there is no such page (404)
    Stopped,   // the download state asked to stop; vecItems holds what was collected so far
    Failed,    // the engine could not load the page (no connection, engine error): strDetail says why
    // The service asks to confirm the account (a security check, a checkpoint, a suspension
    // page); vecItems holds nothing to trust.
    SecurityCheck,
    // The service limits requests (429, 401 "Please wait a few minutes", feedback_required):
    // vecItems holds what came before; nRetryAfterSec says how long to wait when it was given.
    RateLimited,
    // The page answered but brought no item of a known shape although the profile states posts
    // (or its answers held media-like records): the service's page may have changed.
    NoKnownItems,
};

struct ST_COLLECTRESULT {
    ECollectEnd eEnd = ECollectEnd::Failed;
    std::vector<ST_WEBMEDIA> vecItems; // the profile's own items, in page order, each once
    std::string strDetail;             // a short English reason for Failed ("" otherwise)
    // Known only from the page: the owner of a post's or highlight's items (the profile name for
    // the other kinds) and a highlight's title; "" when not seen. The album is named after them.
    std::u16string strOwner{};
    std::u16string strTitle{};
    // The profile's post count as its page states it (-1: not stated), and the posts (distinct
    // codes) collected; fewer collected than stated on an otherwise complete end is an early end.
    int nStatedPosts = -1;
    int nCollectedPosts = 0;
    int nRetryAfterSec = 0; // RateLimited: the wait the service asked for (0: not given)
};

class IPageCollector {
  public:
    virtual ~IPageCollector() = default;
    // Opens strPageUrl (a page of items on the web root), captures the JSON the page loads and
    // embeds, and steps through it (scrolls, or the story viewer's "next") until the stopping
    // rule, a login wall or a stop ends it. Only the page's own items are kept (KeepsItem);
    // strProfile is the profile name of a profile page ("" for a post or highlight). pbyDownState: the run's
    // download state; its stop value (3) ends the collect early. fnProgress(n): n items collected so far.
    virtual ST_COLLECTRESULT Collect(const std::u16string& strPageUrl, const std::u16string& strProfile,
                                     const std::atomic<uint8_t>* pbyDownState,
                                     const std::function<void(int)>& fnProgress) = 0;
    // Readies the engine before a collect, on the same thread; false when there is none to run
    // (not installed, or it failed to start), and the profile then ends as having no browser.
    // A front end may start its engine here, so that a run which never needs it never starts it.
    virtual bool Ready() { return true; }
};
