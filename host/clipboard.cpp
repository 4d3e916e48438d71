// The desktop's clipboard (see clipboard.h): the X11 selection protocol on a
// connection of its own.
#include "host/clipboard.h"

#if CPC_X11
#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <time.h>

#include <cstring>
#include <string>
#endif

#if CPC_X11
namespace {

uint64_t monotonic_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

// The display SDL's window is on, or "" when SDL does not run on X11.
std::string sdl_display_name()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return "";
    info.info.x11.lock_func();
    const char* name = DisplayString(info.info.x11.display);
    std::string copy = name ? name : "";
    info.info.x11.unlock_func();
    return copy;
}

// Waits for an event of type on window w that match accepts; false after CLIPBOARD_WAIT_MS.
template <typename match>
bool event_wait(Display* d, Window w, int type, XEvent& event, match accepts)
{
    const uint64_t deadline = monotonic_ms() + CLIPBOARD_WAIT_MS;
    for (;;) {
        while (XCheckTypedWindowEvent(d, w, type, &event))
            if (accepts(event)) return true;
        const uint64_t now = monotonic_ms();
        if (now >= deadline) return false;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, int(deadline - now));
        XEventsQueued(d, QueuedAfterReading);
    }
}

struct reader {
    char* out;
    size_t max;
    size_t size = 0;
    bool more = false;

    // Appends what the property holds (deleting it); false when it holds nothing.
    bool take(Display* d, Window w, Atom property, Atom* type_out = nullptr)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const long room = long((max - size) / 4 + 1);  // in 32-bit units, one more to see what follows
        if (XGetWindowProperty(d, w, property, 0, room, True, AnyPropertyType, &type, &format, &items, &after,
                               &data) != Success)
            return false;
        if (type_out) *type_out = type;
        const size_t bytes = format == 8 ? items : 0;  // text is 8-bit
        const size_t fits = bytes < max - size ? bytes : max - size;
        if (fits) std::memcpy(out + size, data, fits);
        size += fits;
        if (bytes > fits || after > 0) more = true;
        if (data) XFree(data);
        return items > 0;
    }
};

size_t selection_read(Display* d, Window w, Atom selection, Atom target, reader& r)
{
    const Atom property = XInternAtom(d, "CPC_CLIPBOARD", False);
    const Atom incr = XInternAtom(d, "INCR", False);
    XDeleteProperty(d, w, property);
    XConvertSelection(d, selection, target, property, w, CurrentTime);
    XFlush(d);
    XEvent event;
    if (!event_wait(d, w, SelectionNotify, event, [](const XEvent&) { return true; })) return 0;
    if (event.xselection.property == None) return 0;
    Atom type = None;
    r.take(d, w, property, &type);
    if (type != incr) return r.size;
    // INCR: the owner sends pieces, each announced by a new value of the
    // property, until an empty one; deleting each asks for the next.
    r.size = 0;
    r.more = false;
    for (;;) {
        if (!event_wait(d, w, PropertyNotify, event, [&](const XEvent& e) {
                return e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
            }))
            break;
        if (!r.take(d, w, property)) break;
        if (r.size == r.max) {
            r.more = true;
            break;
        }
    }
    return r.size;
}

}  // namespace
#endif

size_t clipboard_text_read(char* out, size_t max, bool& more)
{
    more = false;
    if (max == 0) return 0;
#if CPC_X11
    const std::string name = sdl_display_name();
    if (name.empty()) return 0;
    Display* d = XOpenDisplay(name.c_str());
    if (!d) return 0;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    Atom selection = XInternAtom(d, "CLIPBOARD", False);
    if (XGetSelectionOwner(d, selection) == None) selection = XA_PRIMARY;
    size_t size = 0;
    if (XGetSelectionOwner(d, selection) != None) {
        reader r{out, max};
        size = selection_read(d, w, selection, XInternAtom(d, "UTF8_STRING", False), r);
        if (size == 0) {
            r = reader{out, max};
            size = selection_read(d, w, selection, XA_STRING, r);
        }
        more = r.more;
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return size;
#else
    (void)out;
    return 0;
#endif
}
