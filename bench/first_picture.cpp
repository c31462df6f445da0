// Starts a program and times its first picture: until a window of the given
// title shows a picture of a few colours. The X server is looked at every
// millisecond or two by this one process, so the look costs the program under
// test next to nothing (a shell loop of xdotool and xwd took a core of its own).
//
//   korvantis_first_picture TITLE TIMEOUT_MS COMMAND [ARGUMENT...]
//
// Prints the milliseconds from the start to the picture, or "none"; then ends
// the program (SIGTERM, and SIGKILL a second later) and waits for it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A window that goes away while it is looked at is no failure.
int ignore_x_errors(Display*, XErrorEvent*)
{
    return 0;
}

// The window of that title, or its one child (Wine draws its frame around the client).
Window find_picture_window(Display* display, Window under, const char* title, int depth)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::strcmp(name, title) == 0) {
                found = children[i];
                Window child_root = 0;
                Window child_parent = 0;
                Window* grandchildren = nullptr;
                unsigned grandchild_count = 0;
                if (XQueryTree(display, found, &child_root, &child_parent, &grandchildren,
                               &grandchild_count) &&
                    grandchild_count > 0)
                    found = grandchildren[0];
                if (grandchildren)
                    XFree(grandchildren);
            }
            XFree(name);
        }
        if (!found && depth > 0)
            found = find_picture_window(display, children[i], title, depth - 1);
    }
    if (children)
        XFree(children);
    return found;
}

// A window that is mapped but not drawn yet shows what X left there: on Xvfb
// the root's black and white weave. Under Wine the window's frame, which Wine
// draws itself when no window manager does, is part of it too. The middle of
// three rows across the window tells: the game's first picture has more
// colours there than either. Three rows cost the X server little; the whole
// window every few milliseconds would keep it busy, and the program under
// test waits on it.
bool shows_a_picture(Display* display, Window window)
{
    constexpr size_t colours_of_a_picture = 4;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        attributes.width <= 0 || attributes.height < 4)
        return false;
    std::vector<unsigned long> seen;
    for (int quarter = 1; quarter <= 3; ++quarter) {
        XImage* image = XGetImage(display, window, attributes.width / 8, attributes.height * quarter / 4,
                                  static_cast<unsigned>(attributes.width * 3 / 4), 1, AllPlanes, ZPixmap);
        if (!image)
            return false;
        for (int x = 0; x < image->width && seen.size() < colours_of_a_picture; ++x) {
            const unsigned long pixel = XGetPixel(image, x, 0);
            if (std::find(seen.begin(), seen.end(), pixel) == seen.end())
                seen.push_back(pixel);
        }
        XDestroyImage(image);
    }
    return seen.size() >= colours_of_a_picture;
}

void end_program(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s TITLE TIMEOUT_MS COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const char* title = argv[1];
    const auto timeout = std::chrono::milliseconds(std::atoi(argv[2]));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: no X display\n", argv[0]);
        return 2;
    }
    XSetErrorHandler(ignore_x_errors);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    if (pid < 0)
        return 2;
    std::string result = "none";
    bool exited = false;
    while (Clock::now() - start < timeout) {
        const Window window = find_picture_window(display, DefaultRootWindow(display), title, 1);
        if (window && shows_a_picture(display, window)) {
            result = std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::printf("%s\n", result.c_str());
    std::fflush(stdout);
    if (!exited)
        end_program(pid);
    XCloseDisplay(display);
    return 0;
}
