// The desktop's clipboard, read as text (the paste of the desktop's CPC
// keyboard, controls/desktop_keys.h).
//
// On an X11 desktop (SDL's window-manager info names the display) the text
// of the CLIPBOARD selection, or of PRIMARY when nothing owns CLIPBOARD, is
// asked for as UTF8_STRING, then as STRING, over a connection of its own to
// that display (SDL's own event loop never sees the answer), waiting at most
// CLIPBOARD_WAIT_MS for each reply; large texts sent in pieces (INCR) are
// read up to the limit. Without X (the handheld, SDL's dummy driver), with
// no owner, no text or no answer in time, nothing is read. The bytes come as
// the owner sent them: the caller decides what to type of them.
//
// Entry point: clipboard_text_read.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t CLIPBOARD_WAIT_MS = 1000;

// At most max bytes of the clipboard's text into out; the number read (0:
// none). more is set when the clipboard held more than that.
size_t clipboard_text_read(char* out, size_t max, bool& more);
