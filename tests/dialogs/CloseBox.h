// The close box of a window, clicked as a window manager reports it: a WM_DELETE_WINDOW client
// message sent to the window through the X server. (The test display has no window manager,
// so no window has a drawn title bar to click.) Kept apart from wx headers, whose names clash
// with Xlib's macros.
#pragma once

class wxWindow;

// False when the window has no X window yet.
bool SendCloseBox(wxWindow* pWindow);

// The same for the shown window named strTitle of another process (found by its _NET_WM_PID);
// false when there is none.
bool SendCloseBoxToProcess(long nPid, const char* pszTitle);
