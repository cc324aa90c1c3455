/*
 * Asks an X window to close the way a window manager's close box does, by sending it a
 * WM_PROTOCOLS client message that carries WM_DELETE_WINDOW. SendCloseBox reaches a window of this
 * process through its GDK window. SendCloseBoxToProcess opens its own display connection, looks
 * through the root window's direct children for a viewable window whose _NET_WM_PID and title both
 * match, and sends the message to the first match only.
 */
#include "CloseBox.h"

#include <X11/Xatom.h>
#include <cstring>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/window.h>

bool SendCloseBox(wxWindow* pWindow)
{
    GdkWindow* pGdk = gtk_widget_get_window(pWindow->GetHandle());
    // False when the widget has no GDK window yet, or when that window is not an X11 window.
    if (!pGdk || !GDK_IS_X11_WINDOW(pGdk))
        return false;
    Display* pDisplay = GDK_WINDOW_XDISPLAY(pGdk);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = GDK_WINDOW_XID(pGdk);
    ev.xclient.message_type = XInternAtom(pDisplay, "WM_PROTOCOLS", False);
    // Format 32 makes data.l carry longs: l[0] holds the protocol atom and l[1] the timestamp.
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(pDisplay, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask and no propagation, the event goes only to the client that created
    // the window.
    XSendEvent(pDisplay, ev.xclient.window, False, NoEventMask, &ev);
    XFlush(pDisplay);
    return true;
}

bool SendCloseBoxToProcess(long nPid, const char* pszTitle)
{
    Display* pDisplay = XOpenDisplay(nullptr);
    if (!pDisplay)
        return false;
    const Atom atomPid = XInternAtom(pDisplay, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *pChildren = nullptr;
    unsigned int nChildren = 0;
    bool bSent = false;
    // Only direct children of the root are searched, so a window reparented under a frame is never
    // found.
    if (XQueryTree(pDisplay, DefaultRootWindow(pDisplay), &root, &parent, &pChildren, &nChildren)) {
        for (unsigned int i = 0; i < nChildren && !bSent; ++i) {
            const Window w = pChildren[i];
            XWindowAttributes attr;
            if (!XGetWindowAttributes(pDisplay, w, &attr) || attr.map_state != IsViewable)
                continue;
            Atom type = 0;
            int nFormat = 0;
            unsigned long nItems = 0, nAfter = 0;
            unsigned char* pData = nullptr;
            long nWindowPid = -1;
            // A window without the property keeps -1 and is skipped. Format-32 data comes back as
            // an array of longs, so it is read as unsigned long.
            if (XGetWindowProperty(pDisplay, w, atomPid, 0, 1, False, XA_CARDINAL, &type, &nFormat, &nItems,
                                   &nAfter, &pData) == Success &&
                pData && nItems == 1)
                nWindowPid = static_cast<long>(*reinterpret_cast<unsigned long*>(pData));
            if (pData)
                XFree(pData);
            char* pszName = nullptr;
            const bool bNamed =
                XFetchName(pDisplay, w, &pszName) && pszName && std::strcmp(pszName, pszTitle) == 0;
            if (pszName)
                XFree(pszName);
            if (nWindowPid != nPid || !bNamed)
                continue;
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = w;
            ev.xclient.message_type = XInternAtom(pDisplay, "WM_PROTOCOLS", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = static_cast<long>(XInternAtom(pDisplay, "WM_DELETE_WINDOW", False));
            ev.xclient.data.l[1] = CurrentTime;
            XSendEvent(pDisplay, w, False, NoEventMask, &ev);
            bSent = true;
        }
        if (pChildren)
            XFree(pChildren);
    }
    XFlush(pDisplay);
    XCloseDisplay(pDisplay);
    return bSent;
}
