// The desktop's own keyboard as the CPC's keyboard.
//
// On the desktop the PC keyboard normally stands in for the console's buttons
// (host/buttons.h). F12 switches it to typing the CPC keys directly, and back:
// letters, digits and punctuation by the character they type (through
// char_to_cpc_key, so shifted symbols come out as on the PC, and Ctrl with a
// letter gives CONTROL with it); Return, keypad Enter, Backspace (DEL),
// Delete (CLR), the arrows, Escape, the Shift keys, Control, Tab, Caps Lock,
// Alt (COPY) and F1..F9, F10 (f0) as their CPC keys. Pause and Menu open the
// main menu in both modes (F11 switches full screen). Only the game's own
// polls feed the CPC keys; the menus keep reading the keyboard as buttons,
// and a game pad always acts as buttons.
// A game's ".kbd" mapping is not involved.
//
// Wiring: program_setup makes desktop_key_event the button layer's key sink.
//
// Entry points: desktop_key_event, desktop_keys_release.
#pragma once
#include <cstdint>

// One key event while the PC keyboard types CPC keys: presses or releases
// the CPC key the PC key stands for; true when the event is taken.
bool desktop_key_event(uint16_t sym, uint16_t unicode, uint16_t modifiers, bool down);
// Releases every CPC key that a PC key holds (leaving the mode).
void desktop_keys_release();
