// Requests the floors below the program leave for its frame ends.
//
// The program's frame handler and controls step (app/, controls/) act on
// them at the end of each emulated frame; the menus, the controls and the
// machine's set-up only write them, so none of them names the program. The
// first frame end opens the main menu because menu_request starts at 1.
//
// Users: controls_frame_update takes menu_request; the main menu and the
// screenshot hotkey set screenshot_delay; the settings' apply and
// settings_init clear skip_counter (the next frame is presented);
// frame_end_handler counts both down. A short message for the player
// (frame_message_post: a hotkey's outcome, a cut paste) is drawn over the
// game for FRAME_MESSAGE_MS by the frame handler, which clears message_new
// when it takes it.
#pragma once
#include <cstdint>

constexpr int32_t SCREENSHOT_DELAY_FRAMES = 10;  // a requested screenshot waits this long (menus off the screen)
constexpr int FRAME_MESSAGE_SIZE = 64;           // bytes of a message over the game, with its NUL

struct frame_requests_record {
    int8_t menu_request;       // non-zero: the next controls step runs the main menu; 1 at program load
    int32_t screenshot_delay;  // frame ends before a requested screenshot is saved; 0: none requested
    int32_t skip_counter;      // frames still to skip before the next presented one
    char message[FRAME_MESSAGE_SIZE];  // a message to show over the game
    int8_t message_ok;         // 1: success (yellow), 0: failure or warning (red)
    int8_t message_new;        // 1: posted and not yet taken by the frame handler
};

extern frame_requests_record frame_requests;

// Posts a message over the game (cut to FRAME_MESSAGE_SIZE - 1 bytes).
void frame_message_post(const char* text, bool ok);
