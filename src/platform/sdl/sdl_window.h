// The window: its own thread owns SDL video, shows the picture at the display's
// refresh and hands keyboard and mouse input on to the game thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "platform/platform.h"
#include "platform/sdl/sdl_keyboard.h"

struct WindowOptions {
    bool fullscreen = false;
    bool integer_scaling = false;
};

// Input as the window saw it, in order, waiting for the game's next poll.
struct WindowEvent {
    enum class Kind : uint8_t { key, click, motion, shift };
    Kind kind = Kind::key;
    int32_t value = 0; // keystroke code, SDL motion units, or shift flags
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
    std::atomic<bool> paused_{false};
    std::atomic<bool> minimised_{false};
    std::atomic<uint64_t> presented_frames_{0};
    std::atomic<double> refresh_hz_{60.0};
    std::string renderer_name_;

    // Window-thread state.
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_texture_ = nullptr;
    SDL_Texture* upscale_texture_ = nullptr;
    bool vsync_trusted_ = false;
    int quick_presents_ = 0;
    int upscale_w_ = 0;
    int upscale_h_ = 0;
    bool integer_scaling_ = false;
    bool needs_redraw_ = true;
    bool mouse_captured_ = false;
    bool focused_once_ = false;
    SdlKeyboard keyboard_;
    std::vector<KeyboardReport> keyboard_reports_;
};
