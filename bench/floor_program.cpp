// The least a window can cost: a bare SDL program that the bench runs beside the game.
//
// It opens a 960x720 window and, once a refresh, changes a bar of 8 rows that
// moves down a 320x200 picture of 256 colours, scales those rows by hand into
// the window's surface (3x across, each row 3 or 4 times down, as 200 rows
// fill 720) and updates only them. One sleep a refresh, one pump of events.
// It opens no sound device and has no input to hand on: what is left is what
// any program showing such a picture pays.
//
// korvantis_floor TRACE: runs until SIGTERM or the window is closed, then
// writes one line "tick <real ns> 0 <pictures so far>" a picture to TRACE, as
// the game's own trace does.
#include <SDL.h>
#include <signal.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int picture_w = 320;
constexpr int picture_h = 200;
constexpr int window_w = 960;
constexpr int window_h = 720;
constexpr int bar_rows = 8;
constexpr long refresh_ns = 1'000'000'000L / 60;
constexpr long long most_behind_ns = 250'000'000;

std::atomic<bool> stop{false};

void on_term(int)
{
    stop = true;
}

long long ns_of(const timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

timespec timespec_of(long long ns)
{
    return timespec{static_cast<time_t>(ns / 1'000'000'000LL), static_cast<long>(ns % 1'000'000'000LL)};
}

long long now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return ns_of(t);
}

// The first window row that shows picture row `row`.
int first_window_row(int row)
{
    return row * window_h / picture_h;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvantis_floor TRACE\n");
        return 2;
    }
    struct sigaction term {};
    term.sa_handler = on_term;
    sigaction(SIGTERM, &term, nullptr);
    sigaction(SIGINT, &term, nullptr);

    // The window's surface is the window's own memory, as the game's software path has it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "korvantis_floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("KORVANTIS floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          window_w, window_h, 0);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface || surface->format->BytesPerPixel != 4 || surface->w < window_w || surface->h < window_h) {
        std::fprintf(stderr, "korvantis_floor: no 32-bit window surface: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    std::array<uint32_t, 256> colours{};
    for (int i = 0; i < 256; ++i)
        colours[static_cast<size_t>(i)] =
            SDL_MapRGB(surface->format, static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                       static_cast<uint8_t>(i * 7));
    std::vector<uint8_t> picture(picture_w * picture_h, 0);
    std::array<uint32_t, window_w> scaled{};
    std::vector<long long> presents;
    presents.reserve(60 * 600);

    SDL_FillRect(surface, nullptr, colours[0]);
    SDL_UpdateWindowSurface(window);
    long long due = now_ns();
    for (uint32_t frame = 0; !stop; ++frame) {
        SDL_PumpEvents();
        if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0)
            break;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

        const int top = static_cast<int>(frame % (picture_h / bar_rows)) * bar_rows;
        const auto colour = static_cast<uint8_t>(1 + frame % 255);
        std::memset(picture.data() + top * picture_w, colour, bar_rows * picture_w);
        auto* pixels = static_cast<uint8_t*>(surface->pixels);
        for (int row = top; row < top + bar_rows; ++row) {
            const uint8_t* source = picture.data() + row * picture_w;
            for (int x = 0; x < picture_w; ++x) {
                const uint32_t c = colours[source[x]];
                scaled[static_cast<size_t>(3 * x)] = c;
                scaled[static_cast<size_t>(3 * x + 1)] = c;
                scaled[static_cast<size_t>(3 * x + 2)] = c;
            }
            for (int y = first_window_row(row); y < first_window_row(row + 1); ++y)
                std::memcpy(pixels + y * surface->pitch, scaled.data(), sizeof scaled);
        }
        const SDL_Rect changed{0, first_window_row(top), window_w,
                               first_window_row(top + bar_rows) - first_window_row(top)};
        SDL_UpdateWindowSurfaceRects(window, &changed, 1);
        presents.push_back(now_ns());

        // One sleep to the next refresh. A late wake-up is caught up with at
        // once, as the game does; only a stall starts the count afresh.
        due += refresh_ns;
        if (now_ns() > due + most_behind_ns)
            due = now_ns();
        const timespec until = timespec_of(due);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0 && !stop) {
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();

    std::FILE* trace = std::fopen(argv[1], "w");
    if (!trace) {
        std::perror(argv[1]);
        return 1;
    }
    for (size_t i = 0; i < presents.size(); ++i)
        std::fprintf(trace, "tick %lld 0 %zu\n", presents[i], i + 1);
    return std::fclose(trace) == 0 ? 0 : 1;
}
