// The window: SDL's video and events on the game's own thread. It shows each
// picture the game hands over (at most once a refresh), gathers keyboard,
// mouse and pad input for the game's polls, and sleeps on the display's
// connection, so that input ends a sleep at once.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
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
    std::chrono::steady_clock::time_point at{}; // when the window saw it
};

class SdlWindow {
  public:
    using Clock = std::chrono::steady_clock;

    SdlWindow() = default;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;
    ~SdlWindow();

    // Opens the window on the calling thread, which from then on is the one
    // that pumps its events and presents. False when no window can be had (no display).
    bool open(const WindowOptions& options);
    // Why the last open failed, in SDL's words, on one line.
    std::string failure() const { return failure_; }
    void close();
    bool is_open() const { return open_; }

    // Shows the picture, with the rows and the palette that changed since the
    // last call; at once, or once the display may take the next picture.
    void present(const Layer& frame, const std::array<uint8_t, 768>& palette,
                 const PictureScaler::SourceRows& changed_rows, bool palette_changed);
    // One look at the display: every event it sent goes into the input, and
    // the window is redrawn if it was uncovered.
    void pump();
    // Input is waiting for the next poll.
    bool input_waiting() const { return !input_.empty(); }
    // The input gathered since the last call. Returns the time of the last
    // look at the display: every event that came before it is among them.
    Clock::time_point take_events(std::vector<WindowEvent>& events);
    // When the window last looked at the display: at the end of a sleep, the moment it woke.
    Clock::time_point last_look() const { return last_pump_; }
    // Sleeps on the display until `deadline`, looks at it once more and
    // returns false; or returns true as soon as a key, click, shift key, pad,
    // close or freeze comes. Mouse motion ends only a wait's sleep
    // (`wake_on_motion`): in play it reaches the game at the mouse's own
    // report rate anyway.
    bool sleep_until(Clock::time_point deadline, bool (*give_up)(), bool wake_on_motion = false);
    bool close_requested() const { return close_requested_; }
    // Every press of the close button, the first included.
    uint32_t close_presses() const { return close_presses_; }
    // F12 presses since the last call: the game takes the picture as it
    // stands at that poll. They also end wait_while_frozen.
    uint32_t take_screenshot_requests() { return std::exchange(screenshot_requests_, 0); }
    bool screenshot_requested() const { return screenshot_requests_ != 0; }
    // Shows `text` as the window's title for a while, then the name again. From any thread.
    void show_title_message(const std::string& text, std::chrono::milliseconds how_long);
    // The mouse driver's pointer is shown: the window shows its own and lets
    // the mouse go, and reports where it points instead of its motion.
    void set_pointer_shown(bool shown);

    // Pause key pressed, or the window minimised: the machine stands still.
    bool frozen() const { return paused_ || minimised_; }
    // Answers the window until the freeze ends, the window is closed, a
    // screenshot is asked for or `give_up` says so.
    void wait_while_frozen(bool (*give_up)());
    // Pictures presented so far, and when the first one was (for the benchmarks).
    uint64_t presented_frames() const { return presented_frames_; }
    Clock::time_point first_present() const { return first_present_; }
    double refresh_hz() const { return refresh_hz_; }
    // "software" or the SDL renderer in use, once open (for the benchmarks).
    std::string renderer_name() const { return renderer_name_; }

  private:
    bool create_window_and_renderer(const WindowOptions& options);
    void destroy_window_and_renderer();
    void handle_event(const SDL_Event& event);
    void apply_keyboard_reports();
    void handle_window_event(const SDL_WindowEvent& event);
    void set_mouse_captured(bool captured);
    void push_pointer(int window_x, int window_y);
    void push_event(WindowEvent::Kind kind, int32_t value);
    void push_key(uint16_t code);
    // Shows what waits to be shown, if the display may take it now; returns
    // when it may, if a picture still waits.
    std::optional<Clock::time_point> show_waiting_picture();
    void show_picture();
    // Sets up the gamepads at a sleep once the game's own first picture is
    // up: finding them may take a while, and a key pressed meanwhile, before
    // the title, would be dropped by it.
    void look_for_gamepads_once();
    // Takes what the display sent, if `display_sent` says it may have sent anything.
    void take_display_events(bool display_sent);
    // Waits on the display until `until`, or less, and takes what it sent.
    void wait_for_display(Clock::time_point until);
    // Whether the input or the window's state calls the game back from a sleep.
    bool wakes_game(bool wake_on_motion) const;
    // The next time a sleep must look at the display, however quiet it is:
    // a title message to take down, a gamepad to read, a picture to show.
    Clock::time_point next_chore(Clock::time_point deadline);
    void handle_pad_event(const SDL_Event& event);
    // Puts up a title message, or takes an old one down; returns how long until it must go.
    std::optional<std::chrono::milliseconds> update_title();

    bool open_ = false;
    std::string failure_;

    // The picture as the game last handed it over (its own frame buffer and
    // palette: this thread is the game's), with what is still to be shown of it.
    const Layer* frame_ = nullptr;
    const std::array<uint8_t, 768>* palette_ = nullptr;
    PictureScaler::SourceRows waiting_rows_{};
    bool waiting_palette_ = false;
    bool picture_waiting_ = false;
    bool needs_redraw_ = true;
    Clock::time_point last_present_{};
    // Wakes a sleep on the display from another thread (a title message).
    EventWaiter event_waiter_;

    // Input gathered for the game's next poll, and whether the window's
    // state changed since the last sleep (close, freeze, screenshot).
    std::vector<WindowEvent> input_;
    Clock::time_point last_pump_{};
    Clock::time_point last_sdl_pump_{};
    bool state_changed_ = false;
    bool close_requested_ = false;
    bool display_gone_noted_ = false;
    uint32_t close_presses_ = 0;
    uint32_t screenshot_requests_ = 0;
    bool paused_ = false;
    bool minimised_ = false;
    uint64_t presented_frames_ = 0;
    Clock::time_point first_present_{};
    double refresh_hz_ = 60.0;
    std::string renderer_name_;

    // The title message, set from any thread.
    std::mutex title_mutex_;
    std::string title_message_;
    Clock::time_point title_message_until_{};
    bool title_message_changed_ = false;
    std::atomic<bool> title_message_waiting_{false};

    // Declared in the order of making: the presenter (with its renderer and
    // texture) goes first, the window last.
    WindowHolder window_;
    std::unique_ptr<Presenter> presenter_;
    bool mouse_captured_ = false;
    bool pointer_shown_ = false;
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
    bool gamepads_looked_for_ = false;
    Clock::time_point pads_due_{};
    bool pads_plugged_ = false; // read at their own pace, not only at the look for new ones
    std::optional<Clock::time_point> title_due_;
    bool title_message_shown_ = false;
};
