// The calls from the web back end into the page: canvas, audio, storage, downloads, turns for the browser.
#include "hosts/web/web_page.h"

#include <emscripten.h>

#include <cmath>

// Each body runs in the page, where page.js has set up Module.korvantisPage.
// clang-format off
EM_JS(int, js_open_display, (), { return Module.korvantisPage.openDisplay() ? 1 : 0; });
EM_JS(void, js_draw, (), { Module.korvantisPage.draw(); });
EM_JS(void, js_display_closed, (), { Module.korvantisPage.displayClosed(); });
EM_JS(void, js_audio_push, (const int16_t* samples, int count), {
    Module.korvantisPage.audioPush(samples, count);
});
EM_JS(void, js_audio_freeze, (int frozen), { Module.korvantisPage.audioFreeze(frozen !== 0); });
EM_JS(int, js_storage_read, (const char* name, uint8_t* buffer, int capacity), {
    return Module.korvantisPage.storageRead(UTF8ToString(name), buffer, capacity);
});
EM_JS(int, js_storage_write, (const char* name, const uint8_t* bytes, int count), {
    return Module.korvantisPage.storageWrite(UTF8ToString(name), bytes, count) ? 1 : 0;
});
EM_JS(int, js_download, (const char* name, const uint8_t* bytes, int count), {
    return Module.korvantisPage.download(UTF8ToString(name), bytes, count) ? 1 : 0;
});
EM_JS(void, js_screenshot_taken, (const char* path), {
    Module.korvantisPage.screenshotTaken(UTF8ToString(path));
});
// A message posted to ourselves comes back as the next task, without the
// 4 ms that nested timers are held back. The game goes on from there as from
// a timer, so its end (an exit) is taken as from a timer too.
EM_JS(void, js_yield, (), {
    Asyncify.handleSleep(function(wakeUp) {
        Module.korvantisPage.nextTask(function() { callUserCallback(wakeUp); });
    });
});
EM_JS(void, js_wait_turn, (double until_ms), {
    Asyncify.handleSleep(function(wakeUp) {
        Module.korvantisPage.waitTurn(function() { callUserCallback(wakeUp); }, until_ms);
    });
});
// clang-format on

double page_now_ms()
{
    return emscripten_get_now();
}

bool page_open_display()
{
    return js_open_display() != 0;
}

void page_draw()
{
    js_draw();
}

void page_display_closed()
{
    js_display_closed();
}

void page_audio_push(const int16_t* samples, size_t count)
{
    js_audio_push(samples, static_cast<int>(count));
}

void page_audio_freeze(bool frozen)
{
    js_audio_freeze(frozen ? 1 : 0);
}

long page_storage_read(const char* name, uint8_t* buffer, size_t capacity)
{
    return js_storage_read(name, buffer, static_cast<int>(capacity));
}

bool page_storage_write(const char* name, const uint8_t* bytes, size_t count)
{
    return js_storage_write(name, bytes, static_cast<int>(count)) != 0;
}

bool page_download(const char* name, const uint8_t* bytes, size_t count)
{
    return js_download(name, bytes, static_cast<int>(count)) != 0;
}

void page_screenshot_taken(const char* path)
{
    js_screenshot_taken(path);
}

void page_yield()
{
    js_yield();
}

void page_wait_turn(double until_ms)
{
    js_wait_turn(until_ms);
}

void page_sleep(double ms)
{
    emscripten_sleep(static_cast<unsigned>(std::ceil(ms)));
}
