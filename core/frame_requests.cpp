// The frame-end requests (see frame_requests.h).
#include "core/frame_requests.h"

frame_requests_record frame_requests = {1, 0, 0};
