// The frame-end requests (see frame_requests.h).
#include "core/frame_requests.h"

#include <cstdio>

// Holds the one shared request record; a message posted before the previous one was taken
// overwrites it.
frame_requests_record frame_requests = {1, 0, 0, {}, 0, 0};

void frame_message_post(const char* text, bool ok)
{
    std::snprintf(frame_requests.message, sizeof frame_requests.message, "%s", text);
    frame_requests.message_ok = ok ? 1 : 0;
    frame_requests.message_new = 1;
}
