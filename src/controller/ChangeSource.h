// The album-list and download controller: the two thread procedures behind the "获取相册" and
// "下载" buttons. Each runs on its own thread, takes what it works on from its request (built by
// the front end), tells the front end through the working state's hooks and returns it to idle
// when it ends.
#pragma once

#include <string>

#include "core/RunRequest.h"

class CWorkState;

// Turns req.strAddress into an album list; with auto-download it then ticks every album and
// runs the download command with req (which starts DownAlbumFunc on a new thread).
void GetListFunc(CWorkState& st, const ST_RUNREQUEST& req);

// Downloads the albums at req.vecAlbums one after the other into req.strFolder, with the
// working site's settings and req.over laid over them. Started with m_byDownState = 1.
void DownAlbumFunc(CWorkState& st, const ST_RUNREQUEST& req);

// Normalises strPath (trimmed, ends in "/") and creates every missing folder along it. On a
// folder that cannot be created, shows that folder in a message box and returns false.
bool CreateSaveDir(CWorkState& st, std::u16string& strPath);

// The profile name GetListFunc cuts out of an address.
std::u16string ProfileFromAddress(std::u16string strAddress);

// The marker rule: true when album nAlbum is a whole profile's listing, the only kind of album
// that reads the marker of the last download and moves it.
bool AlbumUsesMarker(const CWorkState& st, int nAlbum);
