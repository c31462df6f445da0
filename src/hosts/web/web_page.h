// What the C++ side of the web back end asks of the page (page.js), and the clock it reads.
#pragma once

#include <cstddef>
#include <cstdint>

// Real time in milliseconds (performance.now), fractional.
double page_now_ms();

// The canvas: false when the page has no 2D canvas to draw on.
bool page_open_display();
// Puts the picture on the canvas at once (what web_take_picture gives).
void page_draw();
// The program is done with the display; the page keeps the last picture.
void page_display_closed();

// 16-bit samples at 48 kHz for the speaker's audio node.
void page_audio_push(const int16_t* samples, size_t count);
// The machine stands still (hidden tab, Pause): the audio falls silent.
void page_audio_freeze(bool frozen);

// The browser's storage for a file the game reads back (the score file).
// Returns the byte count, or -1 when there is no such file.
long page_storage_read(const char* name, uint8_t* buffer, size_t capacity);
bool page_storage_write(const char* name, const uint8_t* bytes, size_t count);
// Hands the bytes to the player as a downloaded file.
bool page_download(const char* name, const uint8_t* bytes, size_t count);

// Test mode: a script's screenshot has just been taken; the canvas shows it.
void page_screenshot_taken(const char* path);
// Gives the browser a turn (events, drawing) and comes back at once.
void page_yield();
// Sleeps at least `ms` milliseconds, letting the browser run meanwhile.
void page_sleep(double ms);
// Sleeps until the page's last turn at or before `until_ms` (real time), but
// at least until its next turn, or until input comes: the page's turns come
// once a display refresh, and the picture is drawn right after each.
void page_wait_turn(double until_ms);
