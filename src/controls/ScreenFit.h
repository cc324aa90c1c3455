// Keeping top-level windows on the screen. A window laid out in dialog units can come out larger
// than a small screen, and centring it on its owner can then push its top row (where the address
// box and the caption live) above the screen, out of the user's reach.
//
// UI thread only.
#pragma once

#include <wx/gdicmn.h>

class wxTopLevelWindow;

// The window rectangle rcWindow moved (and, where it does not fit, shrunk) so that it lies inside
// rcArea; a window that fits keeps its size. Its top-left corner is never above or left of the
// area.
wxRect FitRectInArea(const wxRect& rcWindow, const wxRect& rcArea);

// Fits the window into the work area of the display it is on (the display of its owner when it
// is not placed yet).
void KeepOnScreen(wxTopLevelWindow* pWindow);
