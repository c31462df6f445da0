// The window: its own thread owns SDL video, shows each picture the game hands
// over (at most once a refresh) and hands keyboard and mouse input on to the
// game thread. Between the two it sleeps on SDL's events.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "hosts/window/event_waiter.h"
#include "hosts/window/presenter.h"
#include "hosts/window/sdl_gamepad.h"
#include "hosts/window/sdl_handles.h"
#include "hosts/window/sdl_keyboard.h"
#include "hosts/window/window_fullscreen.h"
#include "pc/platform.h"
#include "port/picture_scaler.h"
#include "port/wake_signal.h"

struct WindowOptions {
    bool fullscreen = false;
    bool integer_scaling = false;
    RendererChoice renderer = RendererChoice::automatic;
    int scale = 0; // the starting size in steps of 320x240; 0 fits the display
};

// Input as the window saw it, in order, waiting for the game's next poll.
inline constexpr int32_t pad_button_down = 0x100;
inline constexpr int32_t pointer_event_value(int x, int y, int buttons)
{
    return x | (y << 9) | (buttons << 17);
}

struct WindowEvent {
    enum class Kind : uint8_t {
        key,
        click,
        motion,
        shift,
        pad_button,
        pad_stick,
        pad_trigger,
        pad_gone,
        pointer
    };
    Kind kind = Kind::key;
    // Keystroke code, SDL motion units, shift flags, a pad button (PadButton,
    // and 0x100 while it is down), an axis of the pad, or the pointer's place
    // on the picture with the buttons held (pointer_event_value).
    int32_t value = 0;
    std::chrono::steady_clock::time_point at{}; // when the window thread saw it
};

class SdlWindow {
  public:
    SdlWindow() = default;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;
    ~SdlWindow();

    // Opens the window and waits until it can show pictures. False when no
    // window can be had (no display).
    bool open(const WindowOptions& options);
    // Why the last open failed, in SDL's words, on one line.
    std::string failure() const { return failure_; }
    void close();
    bool is_open() const { return thread_.joinable(); }

    // ---- Called from the game thread ----
    // Hands over the picture as it stands, with the rows and the palette that
    // changed since the last call; shown at once, or at the next refresh.
    void publish_picture(const Layer& frame, const std::array<uint8_t, 768>& palette,
                         const PictureScaler::SourceRows& changed_rows, bool palette_changed);
    // Input is waiting for the next poll.
    bool input_waiting() const { return input_waiting_.load(std::memory_order_acquire); }
    // The input gathered since the last call. Returns the time of taking:
    // every event the window saw before it is among them.
    std::chrono::steady_clock::time_point take_events(std::vector<WindowEvent>& events);
    // Sleeps until `deadline`, or until a key, click, shift key, close or
    // freeze comes first (then true). Mouse motion wakes the game only from a
    // wait's sleep (`wake_on_motion`): in play it reaches the game at the
    // mouse's own report rate anyway.
    bool sleep_until(std::chrono::steady_clock::time_point deadline, bool (*give_up)(),
                     bool wake_on_motion = false);
    bool close_requested() const { return close_requested_.load(); }
    // Every press of the close button, the first included.
    uint32_t close_presses() const { return close_presses_.load(); }
    // F12 presses since the last call: the game thread takes the picture
    // as it stands at that poll. They also wake wait_while_frozen.
    uint32_t take_screenshot_requests() { return screenshot_requests_.exchange(0); }
    bool screenshot_requested() const { return screenshot_requests_.load(std::memory_order_relaxed) != 0; }
    // Shows `text` as the window's title for a while, then the name again. From any thread.
    void show_title_message(const std::string& text, std::chrono::milliseconds how_long);
    // The mouse driver's pointer is shown: the window shows its own and lets
    // the mouse go, and reports where it points instead of its motion.
    void set_pointer_shown(bool shown);

    // Pause key pressed, or the window minimised: the machine stands still.
    bool frozen() const { return paused_.load() || minimised_.load(); }
    // Blocks until the freeze ends (or the window is closed).
    void wait_while_frozen();
    // Pictures presented so far, and when the first one was (for the benchmarks).
    uint64_t presented_frames() const { return presented_frames_.load(); }
    std::chrono::steady_clock::time_point first_present() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(first_present_ns_.load()));
    }
    double refresh_hz() const { return refresh_hz_.load(); }
    // "software" or the SDL renderer in use, once open (for the benchmarks).
    std::string renderer_name() const { return renderer_name_; }

  private:
    struct Picture {
        Layer pixels{};
        std::array<uint8_t, 768> palette{};
    };

    void run(WindowOptions options);
    void start_late();
    bool create_window_and_renderer(const WindowOptions& options);
    void destroy_window_and_renderer();
    void handle_event(const SDL_Event& event);
    void apply_keyboard_reports();
    void handle_window_event(const SDL_WindowEvent& event);
    void set_mouse_captured(bool captured);
    void push_pointer(int window_x, int window_y);
    void push_event(WindowEvent::Kind kind, int32_t value);
    void push_key(uint16_t code);
    bool picture_waiting();
    void present_picture();
    void wake_game();
    void wake_window();
    void handle_pad_event(const SDL_Event& event);
    // Puts up a title message, or takes an old one down; returns how long until it must go.
    std::optional<std::chrono::milliseconds> update_title();

    std::thread thread_;
    std::atomic<bool> stop_{false};

    // Start-up hand-shake.
    std::mutex ready_mutex_;
    std::condition_variable ready_cv_;
    bool ready_known_ = false;
    bool ready_ok_ = false;
    std::string failure_;

    // Picture shared with the game thread, with what changed in it since the
    // window last took it.
    std::mutex picture_mutex_;
    Picture shared_picture_;
    PictureScaler::SourceRows shared_changed_rows_{};
    bool shared_palette_changed_ = false;
    std::atomic<uint64_t> picture_generation_{0};
    Picture render_picture_; // the window thread's copy
    uint64_t rendered_generation_ = 0;
    // Wakes the window thread for a new picture or the close.
    EventWaiter event_waiter_;

    // Input shared with the game thread.
    std::mutex input_mutex_;
    std::vector<WindowEvent> input_;
    std::atomic<bool> input_waiting_{false};
    WakeSignal game_wake_;
    std::atomic<bool> motion_wakes_game_{false};
    std::condition_variable freeze_cv_;
    std::atomic<bool> close_requested_{false};
    std::atomic<uint32_t> close_presses_{0};
    std::atomic<uint32_t> screenshot_requests_{0};
    std::atomic<bool> paused_{false};
    std::atomic<bool> minimised_{false};
    std::atomic<uint64_t> presented_frames_{0};
    std::atomic<int64_t> first_present_ns_{0};
    std::atomic<double> refresh_hz_{60.0};
    std::string renderer_name_;

    // The title message, set from any thread.
    std::mutex title_mutex_;
    std::string title_message_;
    std::chrono::steady_clock::time_point title_message_until_{};
    bool title_message_changed_ = false;

    // Window-thread state.
    // Declared in the order of making: the presenter (with its renderer and
    // texture) goes first, the window last.
    WindowHolder window_;
    std::unique_ptr<Presenter> presenter_;
    std::chrono::steady_clock::time_point last_present_{};
    bool needs_redraw_ = true;
    bool mouse_captured_ = false;
    std::atomic<bool> pointer_shown_{false};
    bool pointer_applied_ = false;
    uint8_t pointer_buttons_ = 0;
    bool integer_scaling_ = false;
    bool focused_once_ = false;
    FullscreenWay fullscreen_way_ = FullscreenWay::window_manager;
    SDL_Rect windowed_rect_{};
    SdlKeyboard keyboard_;
    std::vector<KeyboardReport> keyboard_reports_;
    SdlGamepads gamepads_;
    std::vector<PadChange> pad_changes_;
    bool title_message_shown_ = false;
};
