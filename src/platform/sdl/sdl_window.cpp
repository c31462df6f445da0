// The window: its own thread owns SDL video, shows the picture at the display's
// refresh and hands keyboard and mouse input on to the game thread.
#include "platform/sdl/sdl_window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/png_file.h"
#include "platform/sdl/picture_layout.h"
#include "platform/sdl/window_fullscreen.h"
#include "platform/sdl/window_placement.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs SDL video on a thread of its own and trades with the game thread through small shared
// stores. The game thread publishes pictures under picture_mutex_ and collects queued input under
// input_mutex_; the window thread fills that queue from SDL events and draws the latest picture
// when one is due. open starts the thread and waits for its verdict, close stops and joins it.
// Title messages go the same way under title_mutex_, so that the SDL title calls stay on the
// window thread. A frozen game sleeps on freeze_cv_ until the window thread wakes it.
constexpr char window_title[] = "KORVANTIS";
// Without a refresh rate to go by (Xvfb, some drivers) a 60 Hz display is assumed.
constexpr double assumed_refresh_hz = 60.0;
// With vsync the picture is drawn this far into a refresh period, so it is
// as fresh as can be and still makes the next refresh.
constexpr double render_point_in_period = 0.7;
// How often an idle window looks for a new picture.
constexpr auto idle_look = std::chrono::milliseconds(2);
// This many presents in a row that did not wait for a refresh: vsync does
// not work here, so the window times itself.
constexpr int quick_presents_before_self_timing = 8;

// Returns 0 when the display, its mode or its rate is unknown. A new window then takes
// assumed_refresh_hz, while a window already open keeps the rate it had.
double refresh_of(SDL_Window* window)
{
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    return 0.0;
}

} // namespace

// Destroying a std::thread that is still joinable ends the program, so the thread is stopped and
// joined here if nobody called close before.
SdlWindow::~SdlWindow()
{
    close();
}

// Blocks until the window thread has reported success or failure. After a failure run returns by
// itself, so the thread is joined here and open can be tried again.
bool SdlWindow::open(const WindowOptions& options)
{
    if (is_open())
        return true;
    // These flags are reset before the thread starts: a stop_ left over from an earlier close
    // would end the new window at once, and an old ready_known_ would let the wait below pass
    // before there is a result.
    stop_ = false;
    close_requested_ = false;
    paused_ = false;
    minimised_ = false;
    ready_known_ = false;
    published_once_ = false;
    thread_ = std::thread(&SdlWindow::run, this, options);
    std::unique_lock lock(ready_mutex_);
    // The condition also covers a report that comes before this wait begins, when the notification
    // has already gone by.
    ready_cv_.wait(lock, [&] { return ready_known_; });
    if (!ready_ok_) {
        lock.unlock();
        thread_.join();
        return false;
    }
    return true;
}

// A second call finds no joinable thread and returns. The window thread needs no event to notice
// stop_, because its wait for events has a time limit.
void SdlWindow::close()
{
    if (!thread_.joinable())
        return;
    stop_ = true;
    // Comes after stop_ is set, since a game thread in wait_while_frozen tests its condition again
    // when notified and would otherwise go back to sleep.
    wake_game();
    // Xlib ends the program from the window thread itself when the display
    // goes away. Nothing of SDL can be shut down cleanly then, and the game
    // thread is still running: end at once. A save being written stays whole,
    // since it only ever replaces the file by a rename.
    if (std::this_thread::get_id() == thread_.get_id())
        std::_Exit(0);
    thread_.join();
}

// An unchanged picture leaves the generation alone, so the window thread has nothing new to draw.
// The comparison runs on last_published_, outside the lock, and does not hold up the window
// thread.
void SdlWindow::publish_picture(const Layer& frame, const std::array<uint8_t, 768>& palette)
{
    // published_once_ lets the first picture through even if it equals the initial contents of
    // last_published_.
    if (published_once_ && last_published_.pixels == frame && last_published_.palette == palette)
        return;
    last_published_.pixels = frame;
    last_published_.palette = palette;
    published_once_ = true;
    // Picture and generation change under one lock, so the window thread cannot pair a new number
    // with an old picture.
    std::lock_guard lock(picture_mutex_);
    shared_picture_ = last_published_;
    ++picture_generation_;
}

void SdlWindow::take_events(std::vector<WindowEvent>& events)
{
    // Emptied before the swap, because the caller's vector becomes the new input queue and old
    // events in it would be delivered twice. Swapping keeps the time under the lock short and
    // reuses both buffers.
    events.clear();
    std::lock_guard lock(input_mutex_);
    events.swap(input_);
}

// A return does not mean that the freeze is over: a requested screenshot ends the wait too. The
// caller has to look at the state again, as stand_still does in its loop.
void SdlWindow::wait_while_frozen()
{
    std::unique_lock lock(input_mutex_);
    freeze_cv_.wait(lock, [&] {
        return !frozen() || close_requested_.load() || stop_.load() || screenshot_requests_.load() > 0;
    });
}

// Change the flag first, then call this. The flags are set without input_mutex_, so taking it here
// closes the gap in which the game thread has tested its condition but is not yet asleep; a
// notification in that gap would be lost.
void SdlWindow::wake_game()
{
    std::lock_guard lock(input_mutex_);
    freeze_cv_.notify_all();
}

// Leaves the text for update_title. The time runs from this call, not from the moment the title
// changes, and a later message replaces an earlier one together with its end time.
void SdlWindow::show_title_message(const std::string& text, std::chrono::milliseconds how_long)
{
    {
        std::lock_guard lock(title_mutex_);
        title_message_ = text;
        title_message_until_ = Clock::now() + how_long;
        title_message_changed_ = true;
    }
    // Wakes the window thread from its wait for events.
    SDL_Event wake{};
    wake.type = SDL_USEREVENT;
    SDL_PushEvent(&wake);
}

// Returns how long the message still has to stand, which run uses to shorten its wait so that the
// normal title comes back on time. Nothing is returned when no message is up.
std::optional<std::chrono::milliseconds> SdlWindow::update_title()
{
    std::lock_guard lock(title_mutex_);
    const Clock::time_point now = Clock::now();
    if (title_message_changed_) {
        title_message_changed_ = false;
        SDL_SetWindowTitle(window_.get(), title_message_.c_str());
        title_message_shown_ = true;
    }
    if (!title_message_shown_)
        return std::nullopt;
    if (now >= title_message_until_) {
        SDL_SetWindowTitle(window_.get(), window_title);
        title_message_shown_ = false;
        return std::nullopt;
    }
    // Rounded up: with 0.4 ms left the wait is 1 ms, where rounding down would give 0 and keep the
    // loop spinning.
    return std::chrono::ceil<std::chrono::milliseconds>(title_message_until_ - now);
}

// Keys, clicks, motion and pad changes share one queue, so the game thread gets them in the order
// they were pushed. Nothing is notified here: input alone does not end a freeze.
void SdlWindow::push_event(WindowEvent::Kind kind, int32_t value)
{
    std::lock_guard lock(input_mutex_);
    input_.push_back(WindowEvent{kind, value});
}

void SdlWindow::push_key(uint16_t code)
{
    // Zero counts as no key; queued, it would reach the game as a keystroke.
    if (code != 0)
        push_event(WindowEvent::Kind::key, code);
}

// ---- The window thread ----

namespace {

// SDL falls back to an invisible video driver when there is no display; a
// player would see nothing, so that counts as no display unless asked for.
bool video_driver_shows_a_picture()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver)
        return false;
    const std::string_view name(driver);
    if (name != "offscreen" && name != "dummy")
        return true;
    // An invisible driver passes if the environment names exactly the one in use: "dummy" asked
    // for and "dummy" running is accepted, an unset variable is not.
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    return requested && name == requested;
}

// Unless the user chose, SDL tries only the drivers that can show a window:
// not the invisible ones, and not Wayland where there is plainly none (its
// library would print an error line of its own).
void choose_video_drivers()
{
    if (SDL_getenv("SDL_VIDEODRIVER"))
        return;
    const char* runtime_dir = SDL_getenv("XDG_RUNTIME_DIR");
    const char* wayland_display = SDL_getenv("WAYLAND_DISPLAY");
    // Wayland looks for a relative socket name in the runtime directory, while an absolute
    // WAYLAND_DISPLAY works without that directory. Either one is enough to leave the driver in
    // the list.
    const bool wayland_reachable =
        (runtime_dir && *runtime_dir) || (wayland_display && wayland_display[0] == '/');
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string_view name = SDL_GetVideoDriver(i);
        if (name == "offscreen" || name == "dummy" || name == "evdev" ||
            (name == "wayland" && !wayland_reachable))
            continue;
        if (!drivers.empty())
            drivers += ',';
        drivers += name;
    }
    // The hint takes names separated by commas, tried in order, such as "x11,wayland". An empty
    // list is not set, so SDL chooses for itself and video_driver_shows_a_picture judges the
    // result.
    if (!drivers.empty())
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

} // namespace

// Body of the window thread. It brings up video, reports to open, then loops over waiting for
// events, passing them on and drawing. Window, renderer and event queue are all used from here,
// because SDL expects them on the thread that initialised video. A failure is cleaned up before it
// is reported.
void SdlWindow::run(WindowOptions options)
{
    std::string failure;
    choose_video_drivers();
    bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!ok) {
        failure = SDL_GetError();
    } else if (!video_driver_shows_a_picture()) {
        failure =
            std::string("only the invisible video driver '") + SDL_GetCurrentVideoDriver() + "' is there";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ok = false;
    } else {
        ok = create_window_and_renderer(options);
        if (!ok) {
            // Read before the subsystem quits, as later SDL calls may replace the error text.
            failure = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    if (failure.empty())
        failure = "unknown reason";
    // The back end prints the reason within a single line, so line breaks become spaces.
    std::replace(failure.begin(), failure.end(), '\n', ' ');
    {
        // Result and reason are stored together under the lock, so open cannot see ready_known_
        // without them. On success the placeholder reason is dropped.
        std::lock_guard lock(ready_mutex_);
        ready_known_ = true;
        ready_ok_ = ok;
        failure_ = ok ? std::string() : failure;
    }
    ready_cv_.notify_all();
    if (!ok)
        return;

    SDL_StartTextInput();
    // No gamepad support is no reason to stop: the keyboard and mouse play.
    gamepads_.start();
    Clock::time_point next_render = Clock::now();
    // One second in the past, so the first picture is not held back by the limit on the refresh
    // rate.
    Clock::time_point last_present = Clock::now() - std::chrono::seconds(1);
    while (!stop_) {
        // Read anew on each pass, since a window event may change it. It is set only to values
        // above zero, which keeps the division below finite; 60 Hz gives a period of about 16.7
        // ms.
        const double hz = refresh_hz_.load();
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
        // Held at zero when the time has passed, because SDL takes a timeout of -1 as a wait
        // without end. Rounding up to whole milliseconds avoids a string of empty passes just
        // before the time is reached.
        const auto wait = std::max(Clock::duration::zero(), next_render - Clock::now());
        int wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
        if (const std::optional<std::chrono::milliseconds> title_left = update_title())
            wait_ms = std::min(wait_ms, static_cast<int>(title_left->count()));
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, wait_ms)) {
            handle_event(event);
            // The rest of the queue is drained before drawing, so a burst of input does not cost
            // one pass per event.
            while (SDL_PollEvent(&event))
                handle_event(event);
        }
        keyboard_.flush(keyboard_reports_);
        apply_keyboard_reports();
        if (stop_)
            break;

        // An event can end the wait early, so the time is checked again; otherwise moving the
        // mouse would bring drawing forward.
        const Clock::time_point now = Clock::now();
        if (now < next_render)
            continue;
        bool fresh;
        {
            // The lock covers just the comparison. render_and_present takes the picture later
            // under its own lock, and with it anything published in between.
            std::lock_guard lock(picture_mutex_);
            fresh = picture_generation_ != rendered_generation_;
        }
        if (!fresh && !needs_redraw_) {
            next_render = now + idle_look;
            continue;
        }
        // Never more often than the display refreshes.
        if (now < last_present + period * 9 / 10) {
            next_render = last_present + period;
            continue;
        }
        const Clock::time_point before = Clock::now();
        render_and_present();
        const Clock::time_point after = Clock::now();
        if (vsync_trusted_) {
            quick_presents_ = after - last_present < period / 2 ? quick_presents_ + 1 : 0;
            if (quick_presents_ >= quick_presents_before_self_timing)
                vsync_trusted_ = false;
            next_render =
                after + std::chrono::duration_cast<Clock::duration>(period * render_point_in_period);
            last_present = after;
        } else {
            // Counting from the planned time keeps drawing time out of the period. The second
            // value stops a window that has fallen behind from planning times already past.
            next_render = std::max(next_render + period, before + period / 2);
            last_present = before;
        }
    }
    SDL_StopTextInput();
    gamepads_.stop();
    // Window and renderer go while video is still up, on the thread that made them.
    destroy_window_and_renderer();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// On failure whatever was made so far is released and false returned; run then shuts video down.
// On success the window is showing and the loop's timing state is set.
bool SdlWindow::create_window_and_renderer(const WindowOptions& options)
{
    integer_scaling_ = options.integer_scaling;
    // Open on the display the player is at, at a whole multiple of 320x240 that leaves room there.
    const int display = display_for_new_window();
    // The fallback of 3, a 960 by 720 window, holds only if the display's usable area cannot be
    // read and no scale was asked for.
    int scale = options.scale > 0 ? options.scale : 3;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) == 0)
        scale = starting_window_scale(usable.w, usable.h, options.scale);
    int window_w = picture_width * scale;
    int window_h = display_aspect_height * scale;
    if (integer_scaling_) {
        // Just the whole-number picture, with no border.
        const PictureLayout layout = layout_integer(window_w, window_h);
        window_w = layout.target.w;
        window_h = layout.target.h;
    }
    // Hidden until it is known how this desktop does fullscreen.
    const int centred = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(static_cast<unsigned>(display)));
    // With high DPI allowed the drawable area may have more pixels than the window size says,
    // which is why render_and_present asks the renderer for its output size.
    window_.reset(SDL_CreateWindow(window_title, centred, centred, window_w, window_h,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN));
    if (!window_)
        return false;
    SDL_SetWindowMinimumSize(window_.get(), picture_width, display_aspect_height);

    // Three tries, each asking for less: accelerated with vsync and render targets, then any
    // renderer with vsync, then software.
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1,
                                       SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC |
                                           SDL_RENDERER_TARGETTEXTURE));
    if (!renderer_)
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_PRESENTVSYNC));
    if (!renderer_)
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer_) {
        window_.reset();
        return false;
    }
    frame_texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, picture_width, picture_height));
    if (!frame_texture_) {
        destroy_window_and_renderer();
        return false;
    }
    SDL_SetTextureScaleMode(frame_texture_.get(), SDL_ScaleModeNearest);
    // Shown only now: an OpenGL renderer makes the window anew.
    fullscreen_way_ = fullscreen_way(window_.get());
    // The position is SDL's request for centring, not real coordinates. Where the window covers
    // the display itself, a later toggle stores the true rectangle first.
    windowed_rect_ = SDL_Rect{centred, centred, window_w, window_h};
    // A window manager takes the wish before the window shows; a window
    // that covers the display itself moves once it is there.
    const bool fullscreen_at_once = options.fullscreen && fullscreen_way_ == FullscreenWay::window_manager;
    if (fullscreen_at_once)
        set_fullscreen(window_.get(), fullscreen_way_, true, windowed_rect_);
    SDL_ShowWindow(window_.get());
    if (options.fullscreen && !fullscreen_at_once)
        set_fullscreen(window_.get(), fullscreen_way_, true, windowed_rect_);

    SDL_RendererInfo info;
    // Asked once the window is shown, since the answer depends on the display it is on.
    const double hz = refresh_of(window_.get());
    refresh_hz_ = hz > 0 ? hz : assumed_refresh_hz;
    const bool have_info = SDL_GetRendererInfo(renderer_.get(), &info) == 0;
    renderer_name_ = have_info ? info.name : "";
    // The flag passed at creation is a wish, so the renderer's own report decides, and a display
    // without a known rate is not trusted either.
    vsync_trusted_ = hz > 0 && have_info && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    quick_presents_ = 0;
    keyboard_.read_layout();
    needs_redraw_ = true;
    return true;
}

// Also resets the state that belongs to one window, so that open can build another on the same
// object.
void SdlWindow::destroy_window_and_renderer()
{
    // Done while the window still exists, to give the pointer back to the desktop.
    set_mouse_captured(false);
    // Textures before their renderer, the renderer before its window.
    upscale_texture_.reset();
    frame_texture_.reset();
    renderer_.reset();
    window_.reset();
    upscale_w_ = upscale_h_ = 0;
    mouse_captured_ = false;
    focused_once_ = false;
    // A value the counter does not reach in practice, so the next window treats the current
    // picture as new and draws it.
    rendered_generation_ = ~0ull;
}

// Copies the shared picture, turns its colour numbers into pixels in frame_texture_, then scales
// that to the output, straight or through upscale_texture_. The copy lets the game thread publish
// again during drawing, and the generation noted with it makes that newer picture count as fresh.
void SdlWindow::render_and_present()
{
    {
        std::lock_guard lock(picture_mutex_);
        render_picture_ = shared_picture_;
        rendered_generation_ = picture_generation_;
    }
    needs_redraw_ = false;

    // Colours are converted once per frame into a table. A pixel is one byte, so 256 entries cover
    // any index.
    std::array<uint32_t, 256> colours;
    for (size_t i = 0; i < colours.size(); ++i) {
        const uint8_t* rgb = &render_picture_.palette[3 * i];
        // Packed as ARGB8888 with full alpha: components 0x12, 0x34 and 0x56 become 0xFF123456.
        colours[i] = 0xFF000000u | static_cast<uint32_t>(vga_component_to_8bit(rgb[0])) << 16 |
                     static_cast<uint32_t>(vga_component_to_8bit(rgb[1])) << 8 |
                     vga_component_to_8bit(rgb[2]);
    }
    void* pixels = nullptr;
    int pitch = 0;
    // If the lock fails, the texture keeps its earlier contents and those are drawn.
    if (SDL_LockTexture(frame_texture_.get(), nullptr, &pixels, &pitch) == 0) {
        for (int y = 0; y < picture_height; ++y) {
            // The pitch counts bytes and may be larger than the pixels of a row need, so the row
            // start is worked out in bytes before the cast.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            const uint8_t* source = &render_picture_.pixels[static_cast<size_t>(y) * picture_width];
            for (int x = 0; x < picture_width; ++x)
                row[x] = colours[source[x]];
        }
        SDL_UnlockTexture(frame_texture_.get());
    }

    int output_w = 0;
    int output_h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &output_w, &output_h);
    const PictureLayout layout =
        integer_scaling_ ? layout_integer(output_w, output_h) : layout_smooth(output_w, output_h);
    const SDL_Rect target{layout.target.x, layout.target.y, layout.target.w, layout.target.h};

    SDL_SetRenderTarget(renderer_.get(), nullptr);
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer_.get());
    // When the intermediate size equals the target, the second scaling step would change nothing
    // and is left out.
    const bool direct = layout.upscale_width == layout.target.w && layout.upscale_height == layout.target.h;
    bool drawn = false;
    if (!direct) {
        // The texture is kept between frames and made anew when the layout asks for another size.
        // After a failed creation it is null, so the next frame tries again.
        if (!upscale_texture_ || upscale_w_ != layout.upscale_width || upscale_h_ != layout.upscale_height) {
            upscale_texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                                     SDL_TEXTUREACCESS_TARGET, layout.upscale_width,
                                                     layout.upscale_height));
            upscale_w_ = layout.upscale_width;
            upscale_h_ = layout.upscale_height;
            if (upscale_texture_)
                SDL_SetTextureScaleMode(upscale_texture_.get(), SDL_ScaleModeLinear);
        }
        if (upscale_texture_ && SDL_SetRenderTarget(renderer_.get(), upscale_texture_.get()) == 0) {
            // This copy enlarges with hard pixel edges; the one to the target then fits the result
            // with linear filtering, so only the remaining scaling softens the picture.
            SDL_RenderCopy(renderer_.get(), frame_texture_.get(), nullptr, nullptr);
            // Drawing must go back to the window first: a texture cannot be copied onto itself,
            // and the present below shows the window.
            SDL_SetRenderTarget(renderer_.get(), nullptr);
            SDL_RenderCopy(renderer_.get(), upscale_texture_.get(), nullptr, &target);
            drawn = true;
        }
    }
    // Whole multiples, or a renderer without render targets: nearest neighbour straight on.
    if (!drawn)
        SDL_RenderCopy(renderer_.get(), frame_texture_.get(), nullptr, &target);
    SDL_RenderPresent(renderer_.get());
    ++presented_frames_;
}

// In relative mode motion keeps coming when the pointer would have hit an edge. The early return
// spares SDL calls that change nothing.
void SdlWindow::set_mouse_captured(bool captured)
{
    if (captured == mouse_captured_)
        return;
    mouse_captured_ = captured;
    SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
    SDL_ShowCursor(captured ? SDL_DISABLE : SDL_ENABLE);
}

void SdlWindow::handle_event(const SDL_Event& event)
{
    // F12 is the port's screenshot key: the game never sees it, and it does
    // not end a pause either.
    if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) &&
        event.key.keysym.scancode == SDL_SCANCODE_F12) {
        // A held key sends repeats, which are left out so that one press gives one screenshot. The
        // count goes up before the wake, because a frozen game thread tests it.
        if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
            ++screenshot_requests_;
            wake_game();
        }
        return;
    }
    // The keyboard code sees the event before the switch does, and its reports are queued at once
    // to keep their place among the other input.
    keyboard_.handle_event(event, keyboard_reports_);
    apply_keyboard_reports();
    switch (event.type) {
    case SDL_QUIT:
        // The window stays open here. The game thread reads the flag, asks the game to quit and
        // closes the window later through close.
        close_requested_ = true;
        wake_game();
        break;
    case SDL_WINDOWEVENT:
        handle_window_event(event.window);
        break;
    case SDL_MOUSEMOTION:
        // The game takes sideways motion alone, so purely vertical movement is dropped, as is all
        // motion while the pointer is free.
        if (mouse_captured_ && event.motion.xrel != 0)
            push_event(WindowEvent::Kind::motion, event.motion.xrel);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button != SDL_BUTTON_LEFT)
            break;
        // The click that takes the mouse back into the window is not a press.
        if (!mouse_captured_)
            set_mouse_captured(true);
        else
            push_event(WindowEvent::Kind::click, 1);
        break;
    default:
        handle_pad_event(event);
        break;
    }
}

void SdlWindow::handle_pad_event(const SDL_Event& event)
{
    pad_changes_.clear();
    if (!gamepads_.handle_event(event, pad_changes_))
        return;
    for (const PadChange& change : pad_changes_) {
        switch (change.kind) {
        case PadChange::Kind::button:
            // The button number sits in the low byte with the down flag beside it. deliver_input
            // splits them with 0xFF, so button numbers have to stay below 256.
            push_event(WindowEvent::Kind::pad_button,
                       static_cast<int32_t>(change.button) | (change.down ? pad_button_down : 0));
            break;
        case PadChange::Kind::stick_x:
            push_event(WindowEvent::Kind::pad_stick, change.value);
            break;
        case PadChange::Kind::trigger:
            push_event(WindowEvent::Kind::pad_trigger, change.value);
            break;
        case PadChange::Kind::all_released:
            // The game thread answers this by releasing everything the pad held, so no button
            // stays down.
            push_event(WindowEvent::Kind::pad_gone, 0);
            break;
        }
    }
}

void SdlWindow::handle_window_event(const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        close_requested_ = true;
        wake_game();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // Only the first focus captures the mouse by itself. After a focus loss the player clicks
        // to take it back, so switching windows does not seize the pointer.
        if (!focused_once_)
            set_mouse_captured(true);
        focused_once_ = true;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        set_mouse_captured(false);
        keyboard_.focus_lost(keyboard_reports_);
        apply_keyboard_reports();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        minimised_ = true;
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_SHOWN:
        // A minimised window may come back restored or maximised, so these events share one path.
        // The flag is cleared before the wake, since the game thread tests its condition again at
        // once.
        minimised_ = false;
        needs_redraw_ = true;
        wake_game();
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        needs_redraw_ = true;
        // The window may now be on another display. An unknown rate leaves the last good one in
        // place.
        if (const double hz = refresh_of(window_.get()); hz > 0)
            refresh_hz_ = hz;
        break;
    default:
        break;
    }
}

// Hands on the reports the keyboard code has gathered and empties the list, which is shared by the
// callers; a report left in it would be applied again.
void SdlWindow::apply_keyboard_reports()
{
    for (const KeyboardReport& report : keyboard_reports_) {
        switch (report.kind) {
        case KeyboardReport::Kind::keystroke:
            push_key(report.value);
            break;
        case KeyboardReport::Kind::shift_flags:
            push_event(WindowEvent::Kind::shift, report.value);
            break;
        case KeyboardReport::Kind::pause:
            // No wake is needed: the game thread is running and looks at the frozen state at its
            // next time advance.
            paused_ = true;
            break;
        case KeyboardReport::Kind::resume:
            paused_ = false;
            wake_game();
            break;
        case KeyboardReport::Kind::toggle_fullscreen: {
            const bool fullscreen = is_fullscreen(window_.get(), fullscreen_way_);
            // Covering the display overwrites the window's own position and size, so they are
            // saved on the way in. Saved on the way out, they would be those of the full screen.
            if (!fullscreen && fullscreen_way_ == FullscreenWay::cover_display) {
                SDL_GetWindowPosition(window_.get(), &windowed_rect_.x, &windowed_rect_.y);
                SDL_GetWindowSize(window_.get(), &windowed_rect_.w, &windowed_rect_.h);
            }
            set_fullscreen(window_.get(), fullscreen_way_, !fullscreen, windowed_rect_);
            needs_redraw_ = true;
            break;
        }
        }
    }
    keyboard_reports_.clear();
}
