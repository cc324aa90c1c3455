// A one-pixel frame for borderless pop-ups. Under GTK a simple border style draws nothing, so a
// pop-up in the same colours as the window under it would have no visible edge.
//
// UI thread only.
#pragma once

class wxWindow;

// Draws a thin frame along the edges of pWindow's client area each time it paints. Children
// should leave that one-pixel margin free.
void DrawThinBorder(wxWindow* pWindow);
