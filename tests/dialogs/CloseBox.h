// The close box of a window, clicked as a window manager reports it: a WM_DELETE_WINDOW client
// message sent to the window through the X server. (The test display has no window manager,
// so no window has a drawn title bar to click.) Kept apart from wx headers, whose names clash
// with Xlib's macros.
#pragma once

class wxWindow;

// False when the window has no X window yet.
bool SendCloseBox(wxWindow* pWindow);
