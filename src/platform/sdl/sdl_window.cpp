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

namespace {

using Clock = std::chrono::steady_clock;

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

double refresh_of(SDL_Window* window)
{
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    return 0.0;
}

} // namespace

SdlWindow::~SdlWindow()
{
    close();
}

bool SdlWindow::open(const WindowOptions& options)
{
    if (is_open())
        return true;
    stop_ = false;
    close_requested_ = false;
    paused_ = false;
    minimised_ = false;
    ready_known_ = false;
    published_once_ = false;
    thread_ = std::thread(&SdlWindow::run, this, options);
    std::unique_lock lock(ready_mutex_);
    ready_cv_.wait(lock, [&] { return ready_known_; });
    if (!ready_ok_) {
        lock.unlock();
        thread_.join();
        return false;
    }
    return true;
}

void SdlWindow::close()
{
    if (!thread_.joinable())
        return;
    stop_ = true;
    wake_game();
    // Xlib ends the program from the window thread itself when the display
    // goes away. Nothing of SDL can be shut down cleanly then, and the game
    // thread is still running: end at once. A save being written stays whole,
    // since it only ever replaces the file by a rename.
    if (std::this_thread::get_id() == thread_.get_id())
        std::_Exit(0);
    thread_.join();
}

void SdlWindow::publish_picture(const Layer& frame, const std::array<uint8_t, 768>& palette)
{
    if (published_once_ && last_published_.pixels == frame && last_published_.palette == palette)
        return;
    last_published_.pixels = frame;
    last_published_.palette = palette;
    published_once_ = true;
    std::lock_guard lock(picture_mutex_);
    shared_picture_ = last_published_;
    ++picture_generation_;
}

void SdlWindow::take_events(std::vector<WindowEvent>& events)
{
    events.clear();
    std::lock_guard lock(input_mutex_);
    events.swap(input_);
}

void SdlWindow::wait_while_frozen()
{
    std::unique_lock lock(input_mutex_);
    freeze_cv_.wait(lock, [&] { return !frozen() || close_requested_.load() || stop_.load(); });
}

void SdlWindow::wake_game()
{
    std::lock_guard lock(input_mutex_);
    freeze_cv_.notify_all();
}

void SdlWindow::push_event(WindowEvent::Kind kind, int32_t value)
{
    std::lock_guard lock(input_mutex_);
    input_.push_back(WindowEvent{kind, value});
}

void SdlWindow::push_key(uint16_t code)
{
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
    if (!drivers.empty())
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

} // namespace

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
            failure = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    if (failure.empty())
        failure = "unknown reason";
    std::replace(failure.begin(), failure.end(), '\n', ' ');
    {
        std::lock_guard lock(ready_mutex_);
        ready_known_ = true;
        ready_ok_ = ok;
        failure_ = ok ? std::string() : failure;
    }
    ready_cv_.notify_all();
    if (!ok)
        return;

    SDL_StartTextInput();
    Clock::time_point next_render = Clock::now();
    Clock::time_point last_present = Clock::now() - std::chrono::seconds(1);
    while (!stop_) {
        const double hz = refresh_hz_.load();
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
        const auto wait = std::max(Clock::duration::zero(), next_render - Clock::now());
        const int wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, wait_ms)) {
            handle_event(event);
            while (SDL_PollEvent(&event))
                handle_event(event);
        }
        keyboard_.flush(keyboard_reports_);
        apply_keyboard_reports();
        if (stop_)
            break;

        const Clock::time_point now = Clock::now();
        if (now < next_render)
            continue;
        bool fresh;
        {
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
            next_render = std::max(next_render + period, before + period / 2);
            last_present = before;
        }
    }
    SDL_StopTextInput();
    destroy_window_and_renderer();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SdlWindow::create_window_and_renderer(const WindowOptions& options)
{
    integer_scaling_ = options.integer_scaling;
    // Open at the largest whole multiple of 320x240 that leaves room on the desktop.
    int scale = 3;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        scale = 1;
        while (picture_width * (scale + 1) <= usable.w * 9 / 10 &&
               display_aspect_height * (scale + 1) <= usable.h * 9 / 10)
            ++scale;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               picture_width * scale, display_aspect_height * scale, flags);
    if (!window_)
        return false;
    SDL_SetWindowMinimumSize(window_, picture_width, display_aspect_height);

    renderer_ = SDL_CreateRenderer(
        window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer_)
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_)
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        return false;
    }
    frame_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                       picture_width, picture_height);
    if (!frame_texture_) {
        destroy_window_and_renderer();
        return false;
    }
    SDL_SetTextureScaleMode(frame_texture_, SDL_ScaleModeNearest);

    SDL_RendererInfo info;
    const double hz = refresh_of(window_);
    refresh_hz_ = hz > 0 ? hz : assumed_refresh_hz;
    const bool have_info = SDL_GetRendererInfo(renderer_, &info) == 0;
    renderer_name_ = have_info ? info.name : "";
    vsync_trusted_ = hz > 0 && have_info && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    quick_presents_ = 0;
    keyboard_.read_layout();
    needs_redraw_ = true;
    return true;
}

void SdlWindow::destroy_window_and_renderer()
{
    set_mouse_captured(false);
    if (upscale_texture_)
        SDL_DestroyTexture(upscale_texture_);
    if (frame_texture_)
        SDL_DestroyTexture(frame_texture_);
    if (renderer_)
        SDL_DestroyRenderer(renderer_);
    if (window_)
        SDL_DestroyWindow(window_);
    upscale_texture_ = nullptr;
    frame_texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    upscale_w_ = upscale_h_ = 0;
    mouse_captured_ = false;
    focused_once_ = false;
    rendered_generation_ = ~0ull;
}

void SdlWindow::render_and_present()
{
    {
        std::lock_guard lock(picture_mutex_);
        render_picture_ = shared_picture_;
        rendered_generation_ = picture_generation_;
    }
    needs_redraw_ = false;

    std::array<uint32_t, 256> colours;
    for (size_t i = 0; i < colours.size(); ++i) {
        const uint8_t* rgb = &render_picture_.palette[3 * i];
        colours[i] = 0xFF000000u | static_cast<uint32_t>(vga_component_to_8bit(rgb[0])) << 16 |
                     static_cast<uint32_t>(vga_component_to_8bit(rgb[1])) << 8 |
                     vga_component_to_8bit(rgb[2]);
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(frame_texture_, nullptr, &pixels, &pitch) == 0) {
        for (int y = 0; y < picture_height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            const uint8_t* source = &render_picture_.pixels[static_cast<size_t>(y) * picture_width];
            for (int x = 0; x < picture_width; ++x)
                row[x] = colours[source[x]];
        }
        SDL_UnlockTexture(frame_texture_);
    }

    int output_w = 0;
    int output_h = 0;
    SDL_GetRendererOutputSize(renderer_, &output_w, &output_h);
    const PictureLayout layout =
        integer_scaling_ ? layout_integer(output_w, output_h) : layout_smooth(output_w, output_h);
    const SDL_Rect target{layout.target.x, layout.target.y, layout.target.w, layout.target.h};

    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const bool direct = layout.upscale_width == layout.target.w && layout.upscale_height == layout.target.h;
    bool drawn = false;
    if (!direct) {
        if (!upscale_texture_ || upscale_w_ != layout.upscale_width || upscale_h_ != layout.upscale_height) {
            if (upscale_texture_)
                SDL_DestroyTexture(upscale_texture_);
            upscale_texture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                  layout.upscale_width, layout.upscale_height);
            upscale_w_ = layout.upscale_width;
            upscale_h_ = layout.upscale_height;
            if (upscale_texture_)
                SDL_SetTextureScaleMode(upscale_texture_, SDL_ScaleModeLinear);
        }
        if (upscale_texture_ && SDL_SetRenderTarget(renderer_, upscale_texture_) == 0) {
            SDL_RenderCopy(renderer_, frame_texture_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            SDL_RenderCopy(renderer_, upscale_texture_, nullptr, &target);
            drawn = true;
        }
    }
    // Whole multiples, or a renderer without render targets: nearest neighbour straight on.
    if (!drawn)
        SDL_RenderCopy(renderer_, frame_texture_, nullptr, &target);
    SDL_RenderPresent(renderer_);
    ++presented_frames_;
}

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
    keyboard_.handle_event(event, keyboard_reports_);
    apply_keyboard_reports();
    switch (event.type) {
    case SDL_QUIT:
        close_requested_ = true;
        wake_game();
        break;
    case SDL_WINDOWEVENT:
        handle_window_event(event.window);
        break;
    case SDL_MOUSEMOTION:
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
        break;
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
        minimised_ = false;
        needs_redraw_ = true;
        wake_game();
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        needs_redraw_ = true;
        if (const double hz = refresh_of(window_); hz > 0)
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
            break;
        case KeyboardReport::Kind::resume:
            paused_ = false;
            wake_game();
            break;
        case KeyboardReport::Kind::toggle_fullscreen: {
            const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
            SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            needs_redraw_ = true;
            break;
        }
        }
    }
    keyboard_reports_.clear();
}
