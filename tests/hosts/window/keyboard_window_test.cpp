// Real key presses, sent through XTest to the game's window under Xvfb, and the keystrokes --record saw.
//
// The presses come from tests/hosts/presses.tsv, which names keys by their
// KeyboardEvent.code, so that the browser's test plays the same table.
#include "real_window.h"

#include <array>
#include <memory>
#include <string_view>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace real_window;

// One line of the press table. `line` counts from 1, comments and blank lines included, so a
// failure points at the place in the file. A row whose `name` is still empty was not readable;
// empty `keystrokes` are valid and mean that the press must record nothing.
struct PressRow {
    int line = 0;
    std::string name;
    std::string layout;
    bool num_lock = false;
    std::vector<std::string> keys;
    std::vector<std::string> keystrokes;
};

std::ostream& operator<<(std::ostream& out, const PressRow& row)
{
    return out << "presses.tsv:" << row.line << " " << row.name;
}

// Empty parts are dropped, so a run of separators counts as one: "a  b" split at the space gives
// "a" and "b". In the table an empty field therefore shortens the row instead of standing as an
// empty string.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

// A line without exactly five fields is not skipped: it goes into the result with only its number
// set, and the test then fails on it by that number before any key is sent.
std::vector<PressRow> read_press_table()
{
    std::vector<PressRow> rows;
    std::istringstream in(read_text(KORVANTIS_PRESS_TABLE));
    int line_number = 0;
    for (std::string line; std::getline(in, line);) {
        ++line_number;
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> fields = split(line, '\t');
        PressRow row;
        row.line = line_number;
        if (fields.size() == 5) {
            row.name = fields[0];
            row.layout = fields[1];
            row.num_lock = fields[2] == "on";
            row.keys = split(fields[3], ' ');
            // A lone "-" stands for no keystrokes, since a field left empty would vanish in
            // split() and leave the row with four fields.
            if (fields[4] != "-")
                row.keystrokes = split(fields[4], ' ');
        }
        rows.push_back(row);
    }
    return rows;
}

// KeyboardEvent.code to the X keycode of that key: the evdev code plus 8,
// the same on every layout.
struct CodeKey {
    std::string_view code;
    int evdev;
};

// clang-format off
constexpr std::array<CodeKey, 66> code_keys = {{
    {"Escape", 1},        {"Digit1", 2},        {"Digit2", 3},        {"Digit3", 4},
    {"Digit7", 8},        {"Digit0", 11},       {"Minus", 12},        {"Backspace", 14},
    {"Tab", 15},          {"KeyQ", 16},         {"KeyW", 17},         {"KeyE", 18},
    {"KeyY", 21},         {"KeyP", 25},         {"Enter", 28},        {"ControlLeft", 29},
    {"KeyA", 30},         {"KeyS", 31},         {"KeyD", 32},         {"Semicolon", 39},
    {"Quote", 40},        {"ShiftLeft", 42},    {"KeyZ", 44},         {"KeyX", 45},
    {"KeyC", 46},         {"KeyB", 48},         {"KeyM", 50},         {"ShiftRight", 54},
    {"NumpadMultiply", 55}, {"AltLeft", 56},    {"Space", 57},        {"CapsLock", 58},
    {"F1", 59},           {"F2", 60},           {"F10", 68},          {"NumLock", 69},
    {"Numpad7", 71},      {"Numpad8", 72},      {"Numpad9", 73},      {"NumpadSubtract", 74},
    {"Numpad4", 75},      {"Numpad5", 76},      {"Numpad6", 77},      {"NumpadAdd", 78},
    {"Numpad1", 79},      {"Numpad2", 80},      {"Numpad3", 81},      {"Numpad0", 82},
    {"NumpadDecimal", 83}, {"IntlBackslash", 86}, {"F11", 87},        {"F12", 88},
    {"NumpadEnter", 96},  {"ControlRight", 97}, {"AltRight", 100},    {"Home", 102},
    {"ArrowLeft", 105},   {"ArrowRight", 106},  {"Pause", 119},        {"ArrowUp", 103},
    {"PageUp", 104},      {"End", 107},         {"ArrowDown", 108},   {"PageDown", 109},
    {"Insert", 110},      {"Delete", 111},
}};
// clang-format on

int keycode_of(std::string_view code)
{
    // KeyA, for example, is 30 and gives keycode 38. X keycodes start at 8, so 0 is free to mean a
    // name that is not in the table.
    for (const CodeKey& key : code_keys) {
        if (key.code == code)
            return key.evdev + 8;
    }
    return 0;
}

// Xlib's own handler ends the process on any error; a test notes it and goes on.
int x_errors = 0;
// Xlib reports errors late, when it reads the server's answers, so the count says something about
// a request only after an XSync. The return value is ignored.
int note_x_error(Display*, XErrorEvent*)
{
    ++x_errors;
    return 0;
}

// unique_ptr calls this only for a pointer that is not null, so a failed XOpenDisplay leaves
// nothing to close.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// Holds an X connection of its own beside the game's. `x_` is empty until the test opens it, and
// num_lock_on(), send() and press() need it open.
class KeyboardWindow : public RealWindow {
  protected:
    std::vector<const char*> tools() const override { return {"xdotool", "setxkbmap"}; }

    void TearDown() override
    {
        // Before Xvfb goes: Xlib ends the process when its server is gone.
        x_.reset();
        RealWindow::TearDown();
    }

    // The keystrokes --record has written so far.
    std::vector<std::string> recorded_keystrokes() const
    {
        // The whole file is read anew on each call, so the list covers the run from its start;
        // callers compare sizes to find what is new. Only lines of three fields with "key" in the
        // middle count.
        std::vector<std::string> codes;
        std::istringstream in(read_text(scratch / "keys.script"));
        for (std::string line; std::getline(in, line);) {
            const std::vector<std::string> fields = split(line, ' ');
            if (fields.size() == 3 && fields[1] == "key")
                codes.push_back(fields[2]);
        }
        return codes;
    }

    void set_layout(const std::string& layout)
    {
        // Rows that share a layout skip both setxkbmap and the wait. `layout_` changes only once
        // the command has succeeded.
        if (layout == layout_)
            return;
        ASSERT_EQ(std::system(on_display("setxkbmap " + layout).c_str()), 0) << "setxkbmap " << layout;
        layout_ = layout;
        // The window reads the new keymap from SDL's keymap event.
        std::this_thread::sleep_for(300ms);
    }

    bool num_lock_on() const
    {
        // The server is asked each time instead of toggles being counted here, so a row that
        // presses NumLock itself cannot put the answer out of step.
        Bool on = False;
        XkbGetNamedIndicator(x_.get(), XInternAtom(x_.get(), "Num Lock", False), nullptr, &on, nullptr,
                             nullptr);
        return on == True;
    }

    void send(int keycode, bool down)
    {
        XTestFakeKeyEvent(x_.get(), static_cast<unsigned>(keycode), down ? True : False, CurrentTime);
        // Without this the event could stay in Xlib's buffer; XSync sends it and waits until the
        // server has handled it. The pause then keeps presses and releases apart.
        XSync(x_.get(), False);
        std::this_thread::sleep_for(25ms);
    }

    void press(const std::string& token)
    {
        // A trailing "+" only presses the key and a trailing "-" only releases it; a bare name
        // does both. "ShiftLeft+ KeyA ShiftLeft-" sends 50 down, 38 down, 38 up, 50 up. split()
        // yields no empty token, which back() relies on.
        const bool hold = token.back() == '+';
        const bool let_go = token.back() == '-';
        const std::string code = hold || let_go ? token.substr(0, token.size() - 1) : token;
        const int keycode = keycode_of(code);
        ASSERT_NE(keycode, 0) << "no X keycode for " << code;
        if (!let_go)
            send(keycode, true);
        if (!hold)
            send(keycode, false);
    }

    std::unique_ptr<Display, DisplayCloser> x_;
    std::string layout_ = "us";
};

TEST_F(KeyboardWindow, EveryPressGivesTheKeystrokesOfItsRow)
{
    const std::vector<PressRow> rows = read_press_table();
    ASSERT_FALSE(rows.empty());
    // `keystrokes` is not checked, as it may rightly be empty.
    for (const PressRow& row : rows)
        ASSERT_FALSE(row.name.empty() || row.keys.empty()) << "presses.tsv:" << row.line << " is not a row";

    start_game({"--record", "keys.script"});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    x_.reset(XOpenDisplay(display.c_str()));
    ASSERT_TRUE(x_) << "cannot open " << display;
    XSetErrorHandler(note_x_error);
    int event_base, error_base, major, minor;
    // The call wants all four outputs; only its result matters here.
    ASSERT_TRUE(XTestQueryExtension(x_.get(), &event_base, &error_base, &major, &minor));
    const Window id = std::stoul(window);
    XRaiseWindow(x_.get(), id);
    // XTest keys name no window: the server delivers them to the one with the focus. A refusal
    // comes back as an X error, which the XSync below brings in before `x_errors` is checked.
    XSetInputFocus(x_.get(), id, RevertToParent, CurrentTime);
    XSync(x_.get(), False);
    ASSERT_EQ(x_errors, 0) << "the window could not be given the focus";
    // The game polls from its first frame on; the title is up by then.
    std::this_thread::sleep_for(1500ms);

    // All rows play in one run of the game, so layout, Num Lock and the recorded list carry over
    // from row to row.
    for (const PressRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row);
        set_layout(row.layout);
        if (num_lock_on() != row.num_lock)
            press("NumLock");
        ASSERT_EQ(num_lock_on(), row.num_lock);
        // Taken after the layout and Num Lock are set, just before the row's own keys.
        const size_t before = recorded_keystrokes().size();
        for (const std::string& token : row.keys)
            press(token);
        // Until the expected keystrokes are in, then a little longer for any extra one.
        for (int i = 0; i < 150 && recorded_keystrokes().size() < before + row.keystrokes.size(); ++i)
            std::this_thread::sleep_for(20ms);
        // For a row that expects nothing the loop above ends at once, and this pause is the whole
        // time in which a stray keystroke can show up.
        std::this_thread::sleep_for(300ms);
        const std::vector<std::string> all = recorded_keystrokes();
        // With 7 keystrokes before and 9 now, `got` is the last 2. The min keeps the start
        // iterator within the list should the file read back shorter than before.
        const std::vector<std::string> got(all.begin() + static_cast<long>(std::min(before, all.size())),
                                           all.end());
        EXPECT_EQ(got, row.keystrokes);
        // A zero wait only looks whether the game still runs; going on without it would fail each
        // later row for the wrong reason.
        ASSERT_FALSE(wait_for_exit(game, 0ms).has_value()) << "the game ended";
    }
    set_layout("us");
}

} // namespace
