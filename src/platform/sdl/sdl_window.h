// The window: its own thread owns SDL video, shows the picture at the display's
// refresh and hands keyboard and mouse input on to the game thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "platform/platform.h"
#include "platform/sdl/sdl_gamepad.h"
#include "platform/sdl/sdl_handles.h"
#include "platform/sdl/sdl_keyboard.h"
#include "platform/sdl/window_fullscreen.h"

struct WindowOptions {
    bool fullscreen = false;
    bool integer_scaling = false;
    int scale = 0; // the starting size in steps of 320x240; 0 fits the display
};

// Input as the window saw it, in order, waiting for the game's next poll.
inline constexpr int32_t pad_button_down = 0x100;
struct WindowEvent {
    enum class Kind : uint8_t { key, click, motion, shift, pad_button, pad_stick, pad_trigger, pad_gone };
    Kind kind = Kind::key;
    // Keystroke code, SDL motion units, shift flags, a pad button (PadButton,
    // and 0x100 while it is down), or an axis of the pad.
    int32_t value = 0;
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
    // Hands over the picture as it stands; shown at the next refresh.
    void publish_picture(const Layer& frame, const std::array<uint8_t, 768>& palette);
    // The input gathered since the last call.
    void take_events(std::vector<WindowEvent>& events);
    bool close_requested() const { return close_requested_.load(); }
    // F12 presses since the last call: the game thread takes the picture
    // as it stands at that poll. They also wake wait_while_frozen.
    uint32_t take_screenshot_requests() { return screenshot_requests_.exchange(0); }
    // Shows `text` as the window's title for a while, then the name again. From any thread.
    void show_title_message(const std::string& text, std::chrono::milliseconds how_long);
    // Pause key pressed, or the window minimised: the machine stands still.
    bool frozen() const { return paused_.load() || minimised_.load(); }
    // Blocks until the freeze ends (or the window is closed).
    void wait_while_frozen();
    // Pictures presented so far (for the benchmarks).
    uint64_t presented_frames() const { return presented_frames_.load(); }
    double refresh_hz() const { return refresh_hz_.load(); }
    // The SDL renderer in use, once open (for the benchmarks).
    std::string renderer_name() const { return renderer_name_; }

  private:
    struct Picture {
        Layer pixels{};
        std::array<uint8_t, 768> palette{};
    };

    void run(WindowOptions options);
    bool create_window_and_renderer(const WindowOptions& options);
    void destroy_window_and_renderer();
    void handle_event(const SDL_Event& event);
    void apply_keyboard_reports();
    void handle_window_event(const SDL_WindowEvent& event);
    void set_mouse_captured(bool captured);
    void push_event(WindowEvent::Kind kind, int32_t value);
    void push_key(uint16_t code);
    void render_and_present();
    void wake_game();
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

    // Picture shared with the game thread.
    std::mutex picture_mutex_;
    Picture shared_picture_;
    uint64_t picture_generation_ = 0;
    Picture render_picture_; // the window thread's copy
    uint64_t rendered_generation_ = ~0ull;
    Picture last_published_; // the game thread's copy, to skip unchanged pictures
    bool published_once_ = false;

    // Input shared with the game thread.
    std::mutex input_mutex_;
    std::vector<WindowEvent> input_;
    std::condition_variable freeze_cv_;
    std::atomic<bool> close_requested_{false};
    std::atomic<uint32_t> screenshot_requests_{0};
    std::atomic<bool> paused_{false};
    std::atomic<bool> minimised_{false};
    std::atomic<uint64_t> presented_frames_{0};
    std::atomic<double> refresh_hz_{60.0};
    std::string renderer_name_;

    // The title message, set from any thread.
    std::mutex title_mutex_;
    std::string title_message_;
    std::chrono::steady_clock::time_point title_message_until_{};
    bool title_message_changed_ = false;

    // Window-thread state.
    // Declared in the order of making: destroyed textures first, the window last.
    WindowHolder window_;
    RendererHolder renderer_;
    TextureHolder frame_texture_;
    TextureHolder upscale_texture_;
    bool vsync_trusted_ = false;
    int quick_presents_ = 0;
    int upscale_w_ = 0;
    int upscale_h_ = 0;
    bool integer_scaling_ = false;
    bool needs_redraw_ = true;
    bool mouse_captured_ = false;
    bool focused_once_ = false;
    FullscreenWay fullscreen_way_ = FullscreenWay::window_manager;
    SDL_Rect windowed_rect_{};
    SdlKeyboard keyboard_;
    std::vector<KeyboardReport> keyboard_reports_;
    SdlGamepads gamepads_;
    std::vector<PadChange> pad_changes_;
    bool title_message_shown_ = false;
};
