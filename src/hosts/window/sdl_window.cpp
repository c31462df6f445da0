// The window: SDL's video and events on the game's own thread. It shows each
// picture the game hands over (at most once a refresh), gathers keyboard,
// mouse and pad input for the game's polls, and sleeps on the display's
// connection, so that input ends a sleep at once.
#include "hosts/window/sdl_window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hosts/window/window_fullscreen.h"
#include "hosts/window/window_placement.h"
#include "os/os.h"
#include "pc/real_time_pacer.h"
#include "port/picture_layout.h"
#include "port/renderer_choice.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char window_title[] = "KORVANTIS";
// Without a refresh rate to go by (Xvfb, some drivers) a 60 Hz display is assumed.
constexpr double assumed_refresh_hz = 60.0;
// Without vsync, two presents lie at least this share of a refresh apart; the
// game hands over a picture about once a refresh, a little early or late.
constexpr double least_share_between_presents = 0.75;
// With a gamepad plugged in the window reads it this often; without, it looks for one now and then.
constexpr int gamepad_pump_ms = 8;
constexpr int gamepad_look_ms = 250;
constexpr auto pad_look_may_wait = std::chrono::milliseconds(20);
// SDL keeps timers of its own (the screensaver's, a focus change's) that
// only a pump of its events runs: it gets one this often, whatever the display sends.
constexpr auto sdl_timer_interval = std::chrono::milliseconds(100);
// A sleep with nothing else to wait for still looks at the display this often.
constexpr auto longest_quiet_sleep = std::chrono::seconds(1);

double refresh_of(SDL_Window* window)
{
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    return 0.0;
}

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
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string_view name = SDL_GetVideoDriver(i);
        if (name == "offscreen" || name == "dummy" || name == "evdev" ||
            !os::video_driver_may_reach_a_display(std::string(name)))
            continue;
        if (!drivers.empty())
            drivers += ',';
        drivers += name;
    }
    if (!drivers.empty())
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

} // namespace

SdlWindow::~SdlWindow()
{
    close();
}

bool SdlWindow::open(const WindowOptions& options)
{
    if (open_)
        return true;
    close_requested_ = false;
    paused_ = false;
    minimised_ = false;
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
            failure = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    if (failure.empty())
        failure = "unknown reason";
    std::replace(failure.begin(), failure.end(), '\n', ' ');
    failure_ = ok ? std::string() : failure;
    if (!ok)
        return false;
    open_ = true;

    SDL_StartTextInput();
    // Gamepads are read when they are due, not at every pump of the display:
    // SDL would otherwise look for new ones at each.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    // The first present: the window is up, black until the game draws.
    show_picture();
    pump();
    return true;
}

void SdlWindow::close()
{
    if (!open_)
        return;
    open_ = false;
    gamepads_.stop();
    gamepads_looked_for_ = false;
    // Without its display SDL's video cannot be shut down, and would wait for
    // the display's answer for ever. The display may also go in the middle,
    // as at a logout, where the quit signal and the server's end come
    // together. The window and presenter are then left to the program's end.
    const bool torn_down = !EventWaiter::display_gone() &&
                           EventWaiter::tear_down(
                               [](void* context) {
                                   SDL_StopTextInput();
                                   static_cast<SdlWindow*>(context)->destroy_window_and_renderer();
                                   SDL_QuitSubSystem(SDL_INIT_VIDEO);
                               },
                               this);
    if (!torn_down) {
        [[maybe_unused]] Presenter* left_presenter = presenter_.release();
        [[maybe_unused]] SDL_Window* left_window = window_.release();
    }
}

void SdlWindow::present(const Layer& frame, const std::array<uint8_t, 768>& palette,
                        const PictureScaler::SourceRows& changed_rows, bool palette_changed)
{
    // The game's own buffers: on this thread they stand still while the window shows them.
    frame_ = &frame;
    palette_ = &palette;
    for (size_t row = 0; row < changed_rows.size(); ++row)
        waiting_rows_[row] = static_cast<uint8_t>(waiting_rows_[row] | changed_rows[row]);
    waiting_palette_ = waiting_palette_ || palette_changed;
    picture_waiting_ = true;
    show_waiting_picture();
}

Clock::time_point SdlWindow::take_events(std::vector<WindowEvent>& events)
{
    events.clear();
    events.swap(input_);
    return last_pump_;
}

void SdlWindow::pump()
{
    take_display_events(event_waiter_.display_may_have_sent());
}

void SdlWindow::take_display_events(bool display_sent)
{
    if (!open_)
        return;
    if (EventWaiter::display_gone()) {
        // As a press of the close button: a name being typed is kept.
        if (!display_gone_noted_) {
            display_gone_noted_ = true;
            ++close_presses_;
            close_requested_ = true;
            state_changed_ = true;
        }
        return;
    }
    // Every event there is, in one pump of the display's connection; each
    // came before this moment. When the display sent nothing, SDL is pumped
    // only now and then, for its own timers.
    const Clock::time_point now = Clock::now();
    if (display_sent || now - last_sdl_pump_ >= sdl_timer_interval) {
        SDL_PumpEvents();
        last_sdl_pump_ = now;
    }
    last_pump_ = now;
    // SDL reads gamepads, and finds new ones, only when asked.
    if (SDL_WasInit(SDL_INIT_JOYSTICK) != 0 && now >= pads_due_) {
        SDL_GameControllerUpdate();
        pads_plugged_ = SDL_NumJoysticks() > 0;
        pads_due_ = now + std::chrono::milliseconds(pads_plugged_ ? gamepad_pump_ms : gamepad_look_ms);
    }
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        handle_event(event);
    keyboard_.flush(keyboard_reports_);
    apply_keyboard_reports();
    if (title_message_waiting_.exchange(false) || (title_due_ && now >= *title_due_)) {
        const std::optional<std::chrono::milliseconds> left = update_title();
        title_due_.reset();
        if (left)
            title_due_ = Clock::now() + *left;
    }
}

void SdlWindow::wait_for_display(Clock::time_point until)
{
    // Presenting waits for the display's reply and may read events with it:
    // those are taken now, as the wait would not see them.
    if (event_waiter_.events_may_be_read_ahead())
        take_display_events(true);
    else
        take_display_events(event_waiter_.wait(until, true));
}

bool SdlWindow::wakes_game(bool wake_on_motion) const
{
    if (state_changed_)
        return true;
    return std::any_of(input_.begin(), input_.end(), [&](const WindowEvent& event) {
        return wake_on_motion || event.kind != WindowEvent::Kind::motion;
    });
}

Clock::time_point SdlWindow::next_chore(Clock::time_point deadline)
{
    Clock::time_point until = std::min(deadline, Clock::now() + longest_quiet_sleep);
    if (title_due_)
        until = std::min(until, *title_due_);
    // A look for a new pad needs no wake of its own when the sleep ends
    // soon anyway: the wake at its end looks, 20 ms late at most.
    if (SDL_WasInit(SDL_INIT_JOYSTICK) != 0 && (pads_plugged_ || until - pads_due_ > pad_look_may_wait))
        until = std::min(until, pads_due_);
    if (const std::optional<Clock::time_point> picture_due = show_waiting_picture())
        until = std::min(until, *picture_due);
    return until;
}

void SdlWindow::look_for_gamepads_once()
{
    // Not before the game's own first picture, after the window's black one:
    // the search through HID, DirectInput and XInput took a tenth of a
    // second under Wine.
    if (gamepads_looked_for_ || presented_frames_ < 2)
        return;
    gamepads_looked_for_ = true;
    // No gamepad support is no reason to stop: the keyboard and mouse play.
    gamepads_.start();
    pads_due_ = Clock::now();
}

bool SdlWindow::sleep_until(Clock::time_point deadline, bool (*give_up)(), bool wake_on_motion)
{
    if (!open_) {
        os::sleep_until(deadline, give_up);
        return false;
    }
    look_for_gamepads_once();
    for (;;) {
        if (wakes_game(wake_on_motion)) {
            state_changed_ = false;
            return true;
        }
        if (Clock::now() >= deadline || (give_up && give_up()))
            return false;
        // Also at the deadline: all input up to the end of the sleep is in.
        wait_for_display(next_chore(deadline));
    }
}

void SdlWindow::wait_while_frozen(bool (*give_up)())
{
    look_for_gamepads_once();
    while (frozen() && !close_requested_ && screenshot_requests_ == 0 && !(give_up && give_up())) {
        wait_for_display(next_chore(Clock::now() + longest_quiet_sleep));
    }
    state_changed_ = false;
}

void SdlWindow::show_title_message(const std::string& text, std::chrono::milliseconds how_long)
{
    {
        std::lock_guard lock(title_mutex_);
        title_message_ = text;
        title_message_until_ = Clock::now() + how_long;
        title_message_changed_ = true;
    }
    // Wakes the window from its wait for events.
    title_message_waiting_ = true;
    event_waiter_.wake();
}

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
    return std::chrono::ceil<std::chrono::milliseconds>(title_message_until_ - now);
}

void SdlWindow::push_event(WindowEvent::Kind kind, int32_t value)
{
    input_.push_back(WindowEvent{kind, value, last_pump_});
}

void SdlWindow::push_key(uint16_t code)
{
    if (code != 0)
        push_event(WindowEvent::Kind::key, code);
}

namespace {

// Tries the presenters in the order the choice asks for; the game always gets one if any works.
std::unique_ptr<Presenter> choose_presenter(SDL_Window* window, const WindowOptions& options,
                                            bool try_gl_first)
{
    const bool integer = options.integer_scaling;
    if (options.renderer == RendererChoice::software) {
        if (auto presenter = create_software_presenter(window, integer))
            return presenter;
        return create_gl_presenter(window, integer, false);
    }
    if (try_gl_first) {
        // Automatic takes GL only where it does not draw on the CPU.
        if (auto presenter =
                create_gl_presenter(window, integer, options.renderer == RendererChoice::automatic))
            return presenter;
    }
    if (auto presenter = create_software_presenter(window, integer))
        return presenter;
    return create_gl_presenter(window, integer, false);
}

} // namespace

bool SdlWindow::create_window_and_renderer(const WindowOptions& options)
{
    // Open on the display the player is at, at a whole multiple of 320x240 that leaves room there.
    const int display = display_for_new_window();
    integer_scaling_ = options.integer_scaling;
    int scale = options.scale > 0 ? options.scale : 3;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) == 0)
        scale = starting_window_scale(usable.w, usable.h, options.scale);
    int window_w = picture_width * scale;
    int window_h = display_aspect_height * scale;
    if (options.integer_scaling) {
        // Just the whole-number picture, with no border.
        const PictureLayout layout = layout_integer(window_w, window_h);
        window_w = layout.target.w;
        window_h = layout.target.h;
    }
    const bool try_gl_first = options.renderer == RendererChoice::gl ||
                              (options.renderer == RendererChoice::automatic &&
                               gl_may_run_on_a_graphics_card(GraphicsMachine::this_machine()));
    // Hidden until it is known how this desktop does fullscreen. A window
    // made for GL from the start need not be made again by the renderer.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (try_gl_first)
        flags |= SDL_WINDOW_OPENGL;
    const int centred = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(static_cast<unsigned>(display)));
    window_.reset(SDL_CreateWindow(window_title, centred, centred, window_w, window_h, flags));
    if (!window_)
        return false;
    SDL_SetWindowMinimumSize(window_.get(), picture_width, display_aspect_height);

    fullscreen_way_ = fullscreen_way(window_.get());
    windowed_rect_ = SDL_Rect{centred, centred, window_w, window_h};
    // A window manager takes the wish before the window shows; a window
    // that covers the display itself moves once it is there.
    const bool fullscreen_at_once = options.fullscreen && fullscreen_way_ == FullscreenWay::window_manager;
    if (fullscreen_at_once)
        set_fullscreen(window_.get(), fullscreen_way_, true, windowed_rect_);
    SDL_ShowWindow(window_.get());
    if (options.fullscreen && !fullscreen_at_once)
        set_fullscreen(window_.get(), fullscreen_way_, true, windowed_rect_);
    // The presenter comes last, on the window at its size: a GL context made
    // before the window covered the display kept drawing at the old size. The
    // window was made for GL where GL comes first, so no renderer makes it anew.
    presenter_ = choose_presenter(window_.get(), options, try_gl_first);
    if (!presenter_) {
        window_.reset();
        return false;
    }

    renderer_name_ = presenter_->name();
    const double hz = refresh_of(window_.get());
    refresh_hz_ = hz > 0 ? hz : assumed_refresh_hz;
    event_waiter_.attach(window_.get());
    keyboard_.read_layout();
    needs_redraw_ = true;
    return true;
}

void SdlWindow::destroy_window_and_renderer()
{
    set_mouse_captured(false);
    event_waiter_.detach();
    // The presenter's renderer and texture before the window.
    presenter_.reset();
    window_.reset();
    mouse_captured_ = false;
    focused_once_ = false;
}

std::optional<Clock::time_point> SdlWindow::show_waiting_picture()
{
    if (!picture_waiting_ && !needs_redraw_)
        return std::nullopt;
    if (!presenter_->waits_for_refresh()) {
        const auto least_gap = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(least_share_between_presents / refresh_hz_));
        const Clock::time_point due = last_present_ + least_gap;
        if (Clock::now() < due)
            return due;
    }
    show_picture();
    return std::nullopt;
}

void SdlWindow::show_picture()
{
    if (EventWaiter::display_gone())
        return;
    // Black until the game hands over its first picture.
    static const Layer no_picture{};
    static const std::array<uint8_t, 768> no_palette{};
    const bool show_whole = needs_redraw_;
    needs_redraw_ = false;
    picture_waiting_ = false;
    const PictureScaler::SourceRows changed_rows = std::exchange(waiting_rows_, {});
    const bool palette_changed = std::exchange(waiting_palette_, false);
    if (!presenter_->present(frame_ ? *frame_ : no_picture, palette_ ? *palette_ : no_palette, changed_rows,
                             palette_changed, show_whole))
        return;
    last_present_ = Clock::now();
    if (presented_frames_++ == 0)
        first_present_ = last_present_;
}

void SdlWindow::set_mouse_captured(bool captured)
{
    if (captured == mouse_captured_)
        return;
    mouse_captured_ = captured;
    SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
    SDL_ShowCursor(captured ? SDL_DISABLE : SDL_ENABLE);
}

void SdlWindow::set_pointer_shown(bool shown)
{
    pointer_shown_ = shown;
    if (!open_ || pointer_shown_ == pointer_applied_)
        return;
    pointer_applied_ = pointer_shown_;
    set_mouse_captured(!pointer_applied_ && focused_once_);
}

void SdlWindow::push_pointer(int window_x, int window_y)
{
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window_.get(), &w, &h);
    const PictureRect target = (integer_scaling_ ? layout_integer(w, h) : layout_smooth(w, h)).target;
    if (target.w <= 0 || target.h <= 0)
        return;
    const int x = std::clamp((window_x - target.x) * picture_width / target.w, 0, picture_width - 1);
    const int y = std::clamp((window_y - target.y) * picture_height / target.h, 0, picture_height - 1);
    push_event(WindowEvent::Kind::pointer, pointer_event_value(x, y, pointer_buttons_));
}

void SdlWindow::handle_event(const SDL_Event& event)
{
    // F12 is the port's screenshot key: the game never sees it, and it does
    // not end a pause either.
    if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) &&
        event.key.keysym.scancode == SDL_SCANCODE_F12) {
        if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
            ++screenshot_requests_;
            state_changed_ = true;
        }
        return;
    }
    keyboard_.handle_event(event, keyboard_reports_);
    apply_keyboard_reports();
    switch (event.type) {
    case SDL_QUIT:
        // SDL follows the last window's close with this: one press, one count.
        if (close_presses_ == 0)
            ++close_presses_;
        close_requested_ = true;
        state_changed_ = true;
        break;
    case SDL_WINDOWEVENT:
        handle_window_event(event.window);
        break;
    case SDL_MOUSEMOTION:
        if (pointer_shown_)
            push_pointer(event.motion.x, event.motion.y);
        else if (mouse_captured_ && event.motion.xrel != 0)
            push_event(WindowEvent::Kind::motion, event.motion.xrel);
        break;
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEBUTTONDOWN:
        if (pointer_shown_) {
            const uint8_t bit = event.button.button == SDL_BUTTON_LEFT    ? mouse_left_button
                                : event.button.button == SDL_BUTTON_RIGHT ? mouse_right_button
                                                                          : 0;
            if (event.type == SDL_MOUSEBUTTONDOWN)
                pointer_buttons_ = static_cast<uint8_t>(pointer_buttons_ | bit);
            else
                pointer_buttons_ = static_cast<uint8_t>(pointer_buttons_ & ~bit);
            push_pointer(event.button.x, event.button.y);
            break;
        }
        if (event.type != SDL_MOUSEBUTTONDOWN || event.button.button != SDL_BUTTON_LEFT)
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
            push_event(WindowEvent::Kind::pad_gone, 0);
            break;
        }
    }
}

void SdlWindow::handle_window_event(const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        ++close_presses_;
        close_requested_ = true;
        state_changed_ = true;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (!focused_once_ && !pointer_shown_)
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
        state_changed_ = true;
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_SHOWN:
        minimised_ = false;
        needs_redraw_ = true;
        state_changed_ = true;
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        needs_redraw_ = true;
        if (const double hz = refresh_of(window_.get()); hz > 0)
            refresh_hz_ = hz;
        break;
    default:
        break;
    }
}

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
            paused_ = true;
            state_changed_ = true;
            break;
        case KeyboardReport::Kind::resume:
            paused_ = false;
            state_changed_ = true;
            break;
        case KeyboardReport::Kind::toggle_fullscreen: {
            const bool fullscreen = is_fullscreen(window_.get(), fullscreen_way_);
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
