// SDL keyboard events, as SDL delivers them for real presses, and the one BIOS keystroke each press gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/window/sdl_keyboard.h"

namespace {

// Keystrokes are compared as text, so a failed row prints its codes in the form the table uses.
// The digits are upper case and zero-padded: 5 becomes "0x0005" and 0xB9 becomes "0x00B9". A new
// row must spell its codes the same way or it never matches.
std::string hex_code(uint16_t code)
{
    // "0x", four digits and the terminator take seven bytes, and a uint16_t never needs more than
    // four digits, so nothing is cut off.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

// Position and name are separate because a layout can move one against the other: german_z sits at
// SDL_SCANCODE_Y but carries SDLK_z. The player works out modifiers and locks from sym alone, yet
// hands both fields to the adapter.
struct TestKey {
    SDL_Scancode scancode;
    SDL_Keycode sym; // as SDL names the key on the layout of the row
};

// clang-format off
constexpr TestKey key_a{SDL_SCANCODE_A, SDLK_a};
constexpr TestKey key_b{SDL_SCANCODE_B, SDLK_b};
constexpr TestKey key_e{SDL_SCANCODE_E, SDLK_e};
constexpr TestKey key_m{SDL_SCANCODE_M, SDLK_m};
constexpr TestKey key_q{SDL_SCANCODE_Q, SDLK_q};
constexpr TestKey key_s{SDL_SCANCODE_S, SDLK_s};
constexpr TestKey key_w{SDL_SCANCODE_W, SDLK_w};
constexpr TestKey key_x{SDL_SCANCODE_X, SDLK_x};
constexpr TestKey key_1{SDL_SCANCODE_1, SDLK_1};
constexpr TestKey key_7{SDL_SCANCODE_7, SDLK_7};
constexpr TestKey key_space{SDL_SCANCODE_SPACE, SDLK_SPACE};
constexpr TestKey key_enter{SDL_SCANCODE_RETURN, SDLK_RETURN};
constexpr TestKey key_backspace{SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE};
constexpr TestKey key_escape{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE};
constexpr TestKey key_tab{SDL_SCANCODE_TAB, SDLK_TAB};
constexpr TestKey key_f1{SDL_SCANCODE_F1, SDLK_F1};
constexpr TestKey key_f11{SDL_SCANCODE_F11, SDLK_F11};
constexpr TestKey key_f12{SDL_SCANCODE_F12, SDLK_F12};
constexpr TestKey key_left{SDL_SCANCODE_LEFT, SDLK_LEFT};
constexpr TestKey key_pause{SDL_SCANCODE_PAUSE, SDLK_PAUSE};
constexpr TestKey key_left_shift{SDL_SCANCODE_LSHIFT, SDLK_LSHIFT};
constexpr TestKey key_right_shift{SDL_SCANCODE_RSHIFT, SDLK_RSHIFT};
constexpr TestKey key_left_ctrl{SDL_SCANCODE_LCTRL, SDLK_LCTRL};
constexpr TestKey key_left_alt{SDL_SCANCODE_LALT, SDLK_LALT};
constexpr TestKey key_right_alt{SDL_SCANCODE_RALT, SDLK_RALT};
// Same scancode as key_right_alt, but its name makes the player set KMOD_MODE instead of
// KMOD_RALT, so both ways of reporting AltGr can be played.
constexpr TestKey key_mode_switch{SDL_SCANCODE_RALT, SDLK_MODE}; // right Alt where SDL names it AltGr
constexpr TestKey key_windows{SDL_SCANCODE_LGUI, SDLK_LGUI};
constexpr TestKey key_caps_lock{SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK};
constexpr TestKey key_num_lock{SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR};
constexpr TestKey key_pad_0{SDL_SCANCODE_KP_0, SDLK_KP_0};
constexpr TestKey key_pad_1{SDL_SCANCODE_KP_1, SDLK_KP_1};
constexpr TestKey key_pad_2{SDL_SCANCODE_KP_2, SDLK_KP_2};
constexpr TestKey key_pad_3{SDL_SCANCODE_KP_3, SDLK_KP_3};
constexpr TestKey key_pad_5{SDL_SCANCODE_KP_5, SDLK_KP_5};
constexpr TestKey key_pad_6{SDL_SCANCODE_KP_6, SDLK_KP_6};
constexpr TestKey key_pad_8{SDL_SCANCODE_KP_8, SDLK_KP_8};
constexpr TestKey key_pad_star{SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY};
constexpr TestKey key_pad_minus{SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS};
constexpr TestKey key_pad_period{SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD};
constexpr TestKey key_pad_enter{SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER};
// Keys of a German layout, where they differ from the US names.
constexpr TestKey german_z{SDL_SCANCODE_Y, SDLK_z};
constexpr TestKey german_y{SDL_SCANCODE_Z, SDLK_y};
// SDL keycodes of printable keys are their Unicode values, so a letter without an SDLK constant is
// given by number: 0xDF here and 0xF6 for the o umlaut below.
constexpr TestKey german_sharp_s{SDL_SCANCODE_MINUS, 0xDF};
constexpr TestKey german_o_umlaut{SDL_SCANCODE_SEMICOLON, 0xF6};
// A dead key types nothing by itself. Its row taps it without text, and the next key brings the
// combined character.
constexpr TestKey german_dead_circumflex{SDL_SCANCODE_GRAVE, SDLK_CARET};
constexpr TestKey german_less_than{SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS};
// clang-format on

// One step of a row: what the user does, as the SDL events it makes.
struct Step {
    // hold and let_go make one key event each, tap makes both, and repeat is a further key-down
    // without a release. text_alone sends text with no key-down of its own. batch_end sends no
    // event at all but flushes the adapter.
    enum class Kind : uint8_t { hold, let_go, tap, repeat, text_alone, batch_end };
    Kind kind;
    // Stays zeroed for text_alone and batch_end, where play() does not read it.
    TestKey key{};
    const char* text = nullptr; // the text event SDL sends behind the key-down, if any
};

// The key stays down until a let_go of the same key. A modifier held this way is part of the state
// sent with every key event in between.
Step hold(TestKey key, const char* text = nullptr)
{
    return {Step::Kind::hold, key, text};
}
Step let_go(TestKey key)
{
    return {Step::Kind::let_go, key};
}
Step tap(TestKey key, const char* text = nullptr)
{
    return {Step::Kind::tap, key, text};
}
// Needs no hold before it: the TypematicRepeat row begins with a repeat, and each of its three
// key-downs must still count as a keystroke.
Step repeat(TestKey key, const char* text = nullptr)
{
    return {Step::Kind::repeat, key, text};
}
Step text_alone(const char* text)
{
    return {Step::Kind::text_alone, {}, text};
}
Step batch_end()
{
    return {Step::Kind::batch_end};
}

// Plays steps into the adapter as SDL would deliver them: each key event
// carries the modifier state after the key (SDL sets it by the key's name),
// the lock keys toggle their lock on the press.
class KeyboardPlayer {
  public:
    // Locks that are on before the first step. The adapter gets no event for them; the player
    // passes them on only in the modifier state of later key events.
    explicit KeyboardPlayer(Uint16 locks) : mod_(locks) {}

    // Turns one step into its events, in the order SDL sends them. State carries over from step to
    // step, so a row has to release what it holds if later steps are to run without it.
    void play(const Step& step)
    {
        switch (step.kind) {
        case Step::Kind::hold:
            key_event(SDL_KEYDOWN, step.key, false);
            // The text has to follow its key-down directly, with nothing in between, because the
            // two together are one press and must give one keystroke.
            text_event(step.text);
            break;
        case Step::Kind::let_go:
            key_event(SDL_KEYUP, step.key, false);
            break;
        case Step::Kind::tap:
            key_event(SDL_KEYDOWN, step.key, false);
            // The text goes between press and release, as it does for a quick real tap; behind the
            // key-up it would no longer stand right behind its key-down.
            text_event(step.text);
            key_event(SDL_KEYUP, step.key, false);
            break;
        case Step::Kind::repeat:
            // Marked as a repeat, so the event carries SDL's repeat flag and a lock key would not
            // toggle again.
            key_event(SDL_KEYDOWN, step.key, true);
            text_event(step.text);
            break;
        case Step::Kind::text_alone:
            text_event(step.text);
            break;
        case Step::Kind::batch_end:
            // Ends the batch while a key-down may still be waiting for its text. The
            // TextAfterTheBatchEnded row flushes between the key-down of A and its "a", and still
            // expects a single 0x1E61.
            keyboard_.flush(reports_);
            break;
        }
    }

    // Gives tests direct access for what no step covers, such as paused() and focus_lost().
    SdlKeyboard& keyboard() { return keyboard_; }
    // Everything reported since the player was made, of every kind and in order; nothing is ever
    // removed. Unlike keystrokes(), this does not flush first, so a key-down still waiting for its
    // text may not show yet. It is not const because focus_lost() is handed this same vector.
    std::vector<KeyboardReport>& reports() { return reports_; }

    // Returns all keystrokes since the player was made, not just those since the last call.
    // Reports of other kinds, such as shift flags or pause, are left out.
    std::vector<std::string> keystrokes()
    {
        // The last step may have left a key-down waiting for text that will not come. Without this
        // flush its keystroke could be missing from the list.
        keyboard_.flush(reports_);
        std::vector<std::string> codes;
        for (const KeyboardReport& report : reports_) {
            if (report.kind == KeyboardReport::Kind::keystroke)
                codes.push_back(hex_code(report.value));
        }
        return codes;
    }

  private:
    // Goes by the key's name, not its position: the two right Alt keys share a scancode but give
    // KMOD_RALT and KMOD_MODE. Zero means that holding the key changes no modifier bit; the lock
    // keys land there too, since they toggle in key_event() instead of following press and
    // release.
    static Uint16 modifier_of(SDL_Keycode sym)
    {
        switch (sym) {
        case SDLK_LSHIFT:
            return KMOD_LSHIFT;
        case SDLK_RSHIFT:
            return KMOD_RSHIFT;
        case SDLK_LCTRL:
            return KMOD_LCTRL;
        case SDLK_RCTRL:
            return KMOD_RCTRL;
        case SDLK_LALT:
            return KMOD_LALT;
        case SDLK_RALT:
            return KMOD_RALT;
        case SDLK_MODE:
            return KMOD_MODE;
        default:
            return 0;
        }
    }

    // Updates the modifier state first and builds the event from it afterwards. The order matters:
    // the key-down of left Shift already carries KMOD_LSHIFT, and its key-up no longer does.
    void key_event(Uint32 type, TestKey key, bool is_repeat)
    {
        const bool down = type == SDL_KEYDOWN;
        // Each side has its own bit, so letting go of left Shift while right Shift is held clears
        // KMOD_LSHIFT and leaves KMOD_RSHIFT set.
        if (const Uint16 modifier = modifier_of(key.sym))
            mod_ = down ? static_cast<Uint16>(mod_ | modifier) : static_cast<Uint16>(mod_ & ~modifier);
        // Only a first press flips the lock. A repeat or the release must not, or holding Num Lock
        // would switch it back and forth. Starting unlocked, a tap sends KMOD_NUM with both its
        // key-down and its key-up.
        if (down && !is_repeat && key.sym == SDLK_NUMLOCKCLEAR)
            mod_ ^= KMOD_NUM;
        // Caps Lock follows the same rule, so the LockKeys row, which taps it twice, ends with it
        // off again and Num Lock on.
        if (down && !is_repeat && key.sym == SDLK_CAPSLOCK)
            mod_ ^= KMOD_CAPS;
        // Zeroed first, so that fields the player does not set hold zero instead of leftover
        // memory.
        SDL_Event event{};
        event.type = type;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = is_repeat ? 1 : 0;
        event.key.keysym.scancode = key.scancode;
        event.key.keysym.sym = key.sym;
        event.key.keysym.mod = mod_;
        // Key and text events append to the same vector, which keeps the reports in the order of
        // the presses.
        keyboard_.handle_event(event, reports_);
    }

    // Sends a text event of its own, without modifier state, as SDL does. The text is UTF-8, so
    // one character may take several bytes: the euro sign takes three.
    void text_event(const char* text)
    {
        // Null stands for a press that types no character, such as an arrow key or Ctrl with a
        // letter; then no event goes out at all, rather than an empty one.
        if (!text)
            return;
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        // The array inside SDL's event has a fixed size; snprintf stays within it and always
        // terminates the text.
        std::snprintf(event.text.text, sizeof event.text.text, "%s", text);
        keyboard_.handle_event(event, reports_);
    }

    SdlKeyboard keyboard_;
    std::vector<KeyboardReport> reports_;
    // The modifier and lock state as SDL would hold it, kept apart from whatever the adapter
    // remembers. A direct call to focus_lost() does not change it.
    Uint16 mod_;
};

// One row of the table: the locks at the start, the steps, and the complete list of keystrokes
// they must give.
struct PressCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores only, as GoogleTest demands.
    const char* name;
    Uint16 locks;
    std::vector<Step> steps;
    // Scan code in the high byte, character in the low byte: 0x1E61 is scan code 0x1E with 'a'
    // (0x61). A character typed by Alt and keypad digits has scan code 0: the digits 3, 0, 0 make
    // 300, and 300 - 256 = 44 gives 0x002C. An empty list means the steps must type nothing.
    std::vector<std::string> keystrokes;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the row.
std::ostream& operator<<(std::ostream& out, const PressCase& c)
{
    return out << c.name;
}

constexpr Uint16 unlocked = KMOD_NONE;
constexpr Uint16 num_lock = KMOD_NUM;

// Every row is what SDL really sends for the presses (a text event behind the
// key-down wherever X11 types a character), and the keystrokes the BIOS gives.
const PressCase press_cases[] = {
    // The four columns of the BIOS table.
    {"LetterA", unlocked, {tap(key_a, "a")}, {"0x1E61"}},
    {"ShiftA", unlocked, {hold(key_left_shift), tap(key_a, "A"), let_go(key_left_shift)}, {"0x1E41"}},
    {"RightShiftA", unlocked, {hold(key_right_shift), tap(key_a, "A"), let_go(key_right_shift)}, {"0x1E41"}},
    {"CapsLockA", KMOD_CAPS, {tap(key_a, "A")}, {"0x1E41"}},
    {"CapsLockOnThenA", unlocked, {tap(key_caps_lock), tap(key_a, "A")}, {"0x1E41"}},
    {"CtrlW", unlocked, {hold(key_left_ctrl), tap(key_w), let_go(key_left_ctrl)}, {"0x1117"}},
    {"AltX", unlocked, {hold(key_left_alt), tap(key_x, "x"), let_go(key_left_alt)}, {"0x2D00"}},
    {"AltSIsNoSoundKey", unlocked, {hold(key_left_alt), tap(key_s, "s"), let_go(key_left_alt)}, {"0x1F00"}},
    {"RightAltXOnAUsLayout",
     unlocked,
     {hold(key_right_alt), tap(key_x, "x"), let_go(key_right_alt)},
     {"0x2D00"}},
    {"Digit1", unlocked, {tap(key_1, "1")}, {"0x0231"}},
    {"ShiftDigit1", unlocked, {hold(key_left_shift), tap(key_1, "!"), let_go(key_left_shift)}, {"0x0221"}},
    {"AltDigit1", unlocked, {hold(key_left_alt), tap(key_1, "1"), let_go(key_left_alt)}, {"0x7800"}},
    {"Space", unlocked, {tap(key_space, " ")}, {"0x3920"}},
    {"Enter", unlocked, {tap(key_enter)}, {"0x1C0D"}},
    {"CtrlEnter", unlocked, {hold(key_left_ctrl), tap(key_enter), let_go(key_left_ctrl)}, {"0x1C0A"}},
    {"KeypadEnter", unlocked, {tap(key_pad_enter)}, {"0x1C0D"}},
    {"Backspace", unlocked, {tap(key_backspace)}, {"0x0E08"}},
    {"Escape", unlocked, {tap(key_escape)}, {"0x011B"}},
    {"Tab", unlocked, {tap(key_tab)}, {"0x0F09"}},
    {"F1", unlocked, {tap(key_f1)}, {"0x3B00"}},
    {"ShiftF1", unlocked, {hold(key_left_shift), tap(key_f1), let_go(key_left_shift)}, {"0x5400"}},
    {"CtrlF1", unlocked, {hold(key_left_ctrl), tap(key_f1), let_go(key_left_ctrl)}, {"0x5E00"}},
    {"AltF1", unlocked, {hold(key_left_alt), tap(key_f1), let_go(key_left_alt)}, {"0x6800"}},
    {"Left", unlocked, {tap(key_left)}, {"0x4B00"}},
    {"LeftWithNumLock", num_lock, {tap(key_left)}, {"0x4B00"}},
    {"CtrlLeft", unlocked, {hold(key_left_ctrl), tap(key_left), let_go(key_left_ctrl)}, {"0x7300"}},

    // The keypad: Num Lock makes digits, Shift undoes it; the text SDL sends is the same press.
    {"Keypad1NumLockOn", num_lock, {tap(key_pad_1, "1")}, {"0x4F31"}},
    {"Keypad1NumLockOff", unlocked, {tap(key_pad_1)}, {"0x4F00"}},
    {"NumLockKeyThenKeypad1", unlocked, {tap(key_num_lock), tap(key_pad_1, "1")}, {"0x4F31"}},
    {"ShiftKeypad1NumLockOn",
     num_lock,
     {hold(key_left_shift), tap(key_pad_1), let_go(key_left_shift)},
     {"0x4F00"}},
    {"Keypad5NumLockOff", unlocked, {tap(key_pad_5)}, {}},
    {"Keypad5NumLockOn", num_lock, {tap(key_pad_5, "5")}, {"0x4C35"}},
    {"KeypadPeriodNumLockOn", num_lock, {tap(key_pad_period, ".")}, {"0x532E"}},
    {"KeypadStar", unlocked, {tap(key_pad_star, "*")}, {"0x372A"}},
    {"KeypadMinus", num_lock, {tap(key_pad_minus, "-")}, {"0x4A2D"}},

    // Alt and keypad digits type the character with that decimal code, in both Num Lock states.
    {"AltKeypad185NumLockOn",
     num_lock,
     {hold(key_left_alt), tap(key_pad_1, "1"), tap(key_pad_8, "8"), tap(key_pad_5, "5"),
      let_go(key_left_alt)},
     {"0x00B9"}},
    {"AltKeypad185NumLockOff",
     unlocked,
     {hold(key_left_alt), tap(key_pad_1), tap(key_pad_8), tap(key_pad_5), let_go(key_left_alt)},
     {"0x00B9"}},
    {"AltKeypad123GivesOneKeystroke",
     num_lock,
     {hold(key_left_alt), tap(key_pad_1, "1"), tap(key_pad_2, "2"), tap(key_pad_3, "3"),
      let_go(key_left_alt)},
     {"0x007B"}},
    {"AltKeypadWithRightAltOnAUsLayout",
     num_lock,
     {hold(key_right_alt), tap(key_pad_6, "6"), tap(key_pad_5, "5"), let_go(key_right_alt)},
     {"0x0041"}},
    {"AltKeypadCodeModulo256",
     num_lock,
     {hold(key_left_alt), tap(key_pad_3, "3"), tap(key_pad_0, "0"), tap(key_pad_0, "0"),
      let_go(key_left_alt)},
     {"0x002C"}},
    {"AltKeypadZeroTypesNothing",
     num_lock,
     {hold(key_left_alt), tap(key_pad_0, "0"), let_go(key_left_alt)},
     {}},
    {"AltKeypadDigitsAfterAnotherKeyStartAfresh",
     num_lock,
     {hold(key_left_alt), tap(key_pad_6, "6"), tap(key_x, "x"), tap(key_pad_5, "5"), let_go(key_left_alt)},
     {"0x2D00", "0x0005"}},
    {"AltKeypadOnlyWhenTheLastAltIsLetGo",
     num_lock,
     {hold(key_left_alt), hold(key_right_alt), tap(key_pad_6, "6"), let_go(key_right_alt),
      tap(key_pad_5, "5"), let_go(key_left_alt)},
     {"0x0041"}},

    // A German layout: its own letters, and AltGr characters as one keystroke each.
    {"GermanZ", unlocked, {tap(german_z, "z")}, {"0x157A"}},
    {"GermanY", unlocked, {tap(german_y, "y")}, {"0x2C79"}},
    {"GermanCtrlY", unlocked, {hold(key_left_ctrl), tap(german_y), let_go(key_left_ctrl)}, {"0x2C19"}},
    {"GermanOUmlaut", unlocked, {tap(german_o_umlaut, "\u00F6")}, {"0x2794"}},
    {"GermanSharpS", unlocked, {tap(german_sharp_s, "\u00DF")}, {"0x0CE1"}},
    {"GermanAltGrQ", unlocked, {hold(key_right_alt), tap(key_q, "@"), let_go(key_right_alt)}, {"0x1040"}},
    {"GermanAltGr7", unlocked, {hold(key_right_alt), tap(key_7, "{"), let_go(key_right_alt)}, {"0x087B"}},
    {"GermanAltGrSharpS",
     unlocked,
     {hold(key_right_alt), tap(german_sharp_s, "\\"), let_go(key_right_alt)},
     {"0x0C5C"}},
    {"GermanAltGrM",
     unlocked,
     {hold(key_right_alt), tap(key_m, "\u00B5"), let_go(key_right_alt)},
     {"0x32E6"}},
    {"GermanAltGrLessThan",
     unlocked,
     {hold(key_right_alt), tap(german_less_than, "|"), let_go(key_right_alt)},
     {"0x567C"}},
    {"GermanAltGrAsSdlNamesItElsewhere",
     unlocked,
     {hold(key_mode_switch), tap(key_q, "@"), let_go(key_mode_switch)},
     {"0x1040"}},
    {"GermanAltGrKnownAfterItsFirstCharacter",
     num_lock,
     {hold(key_right_alt), tap(key_q, "@"), tap(key_pad_6, "6"), tap(key_pad_5, "5"), let_go(key_right_alt)},
     {"0x1040", "0x4D36", "0x4C35"}},
    {"GermanAltGrEuroHasNoCode",
     unlocked,
     {hold(key_right_alt), tap(key_e, "\u20AC"), let_go(key_right_alt)},
     {}},
    {"GermanAltKeypadForAnUmlaut",
     num_lock,
     {hold(key_left_alt), tap(key_pad_1, "1"), tap(key_pad_3, "3"), tap(key_pad_2, "2"),
      let_go(key_left_alt)},
     {"0x0084"}},
    {"GermanDeadKeyThenE", unlocked, {tap(german_dead_circumflex), tap(key_e, "\u00EA")}, {"0x1288"}},

    // Pause swallows the key that ends it, printable or extended, but no modifier.
    {"XPauseXGivesOneX", unlocked, {tap(key_x, "x"), tap(key_pause), tap(key_x, "x")}, {"0x2D78"}},
    {"PauseEndsAtAPrintableKey", unlocked, {tap(key_pause), tap(key_x, "x"), tap(key_a, "a")}, {"0x1E61"}},
    {"PauseEndsAtAnExtendedKey", unlocked, {tap(key_pause), tap(key_left), tap(key_a, "a")}, {"0x1E61"}},
    {"PauseEndsAtAKeypadDigit", num_lock, {tap(key_pause), tap(key_pad_1, "1"), tap(key_a, "a")}, {"0x1E61"}},
    {"PauseOutlastsModifiers",
     unlocked,
     {tap(key_pause), tap(key_left_shift), tap(key_left_ctrl), tap(key_a, "a"), tap(key_b, "b")},
     {"0x3062"}},
    {"PauseEndsAtTextAlone", unlocked, {tap(key_pause), text_alone("a"), tap(key_b, "b")}, {"0x3062"}},

    // Typematic repeat: each repeated make is a keystroke again; Pause and modifiers repeat into nothing.
    {"TypematicRepeat",
     unlocked,
     {repeat(key_a, "a"), repeat(key_a, "a"), repeat(key_a, "a"), let_go(key_a)},
     {"0x1E61", "0x1E61", "0x1E61"}},
    {"TypematicRepeatOfKeypad1",
     num_lock,
     {hold(key_pad_1, "1"), repeat(key_pad_1, "1"), let_go(key_pad_1)},
     {"0x4F31", "0x4F31"}},
    {"TypematicRepeatOfShiftGivesNothing",
     unlocked,
     {hold(key_left_shift), repeat(key_left_shift), repeat(key_left_shift), let_go(key_left_shift)},
     {}},
    {"PauseDoesNotRepeat",
     unlocked,
     {hold(key_pause), repeat(key_pause), let_go(key_pause), tap(key_a, "a"), tap(key_b, "b")},
     {"0x3062"}},

    // Keys that give nothing.
    {"F11", unlocked, {tap(key_f11)}, {}},
    {"F12", unlocked, {tap(key_f12)}, {}},
    {"LoneShift", unlocked, {tap(key_left_shift), tap(key_right_shift)}, {}},
    {"LoneCtrl", unlocked, {tap(key_left_ctrl)}, {}},
    {"LoneAlt", unlocked, {tap(key_left_alt), tap(key_right_alt)}, {}},
    {"LoneModeSwitch", unlocked, {tap(key_mode_switch)}, {}},
    {"LockKeys", unlocked, {tap(key_caps_lock), tap(key_num_lock), tap(key_caps_lock)}, {}},
    {"WindowsKey", unlocked, {tap(key_windows)}, {}},
    {"AltEnterBelongsToTheWindow", unlocked, {hold(key_left_alt), tap(key_enter), let_go(key_left_alt)}, {}},

    // Text that does not come right behind its key-down.
    {"TextAfterTheBatchEnded",
     unlocked,
     {hold(key_a), batch_end(), text_alone("a"), let_go(key_a)},
     {"0x1E61"}},
    {"TextOfAnInputMethod", unlocked, {text_alone("\u00E4")}, {"0x0084"}},
};

class PressTable : public testing::TestWithParam<PressCase> {};

TEST_P(PressTable, EachPressGivesItsKeystroke)
{
    const PressCase& c = GetParam();
    // A new player for each row, so a key still held, a running pause or a half-typed Alt code
    // cannot leak into the next one.
    KeyboardPlayer player(c.locks);
    for (const Step& step : c.steps)
        player.play(step);
    // Compares the whole list, so order and number count as well. If a key-down and its text each
    // gave a keystroke, the row would fail with two codes where one is expected.
    EXPECT_EQ(player.keystrokes(), c.keystrokes);
}

// Makes a separate test of each row, named after it, so that a single row can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P(SdlEvents, PressTable, testing::ValuesIn(press_cases),
                         [](const testing::TestParamInfo<PressCase>& param_info) {
                             return param_info.param.name;
                         });

// Keeps the reports of one kind in their order, but loses how they stood relative to other kinds.
// It looks only at what is already in the list and does not flush.
std::vector<KeyboardReport> reports_of_kind(const std::vector<KeyboardReport>& reports,
                                            KeyboardReport::Kind kind)
{
    std::vector<KeyboardReport> found;
    for (const KeyboardReport& report : reports) {
        if (report.kind == kind)
            found.push_back(report);
    }
    return found;
}

TEST(SdlKeyboard, ShiftFlagsFollowEachShiftKey)
{
    KeyboardPlayer player(unlocked);
    for (const Step& step :
         {hold(key_left_shift), hold(key_right_shift), let_go(key_left_shift), let_go(key_right_shift)})
        player.play(step);
    using Kind = KeyboardReport::Kind;
    // Left Shift is bit 1 (value 2) and right Shift is bit 0 (value 1). The four steps therefore
    // give 2, then 2 + 1 = 3, then 1 once the left key is up, then 0. Each change must be reported
    // exactly once.
    const std::vector<KeyboardReport> expected = {
        {Kind::shift_flags, 2}, {Kind::shift_flags, 3}, {Kind::shift_flags, 1}, {Kind::shift_flags, 0}};
    EXPECT_EQ(reports_of_kind(player.reports(), Kind::shift_flags), expected);
}

TEST(SdlKeyboard, PauseStandsStillUntilTheNextKey)
{
    KeyboardPlayer player(unlocked);
    using Kind = KeyboardReport::Kind;
    // A tap includes the release, so the check below also proves that letting go of Pause does not
    // end the pause.
    player.play(tap(key_pause));
    EXPECT_TRUE(player.keyboard().paused());
    player.play(tap(key_left_shift));
    EXPECT_TRUE(player.keyboard().paused()) << "a modifier does not end the pause";
    // The key that ends the pause; the table rows check that it is swallowed and types nothing.
    player.play(tap(key_x, "x"));
    EXPECT_FALSE(player.keyboard().paused());
    const std::vector<KeyboardReport> expected = {{Kind::pause, 0}, {Kind::resume, 0}};
    std::vector<KeyboardReport> pauses = reports_of_kind(player.reports(), Kind::pause);
    // The resumes are put behind the pauses whatever their order in the reports, so the comparison
    // below proves one of each and no more. That the pause came first is shown by the paused()
    // checks above.
    for (const KeyboardReport& resume : reports_of_kind(player.reports(), Kind::resume))
        pauses.push_back(resume);
    EXPECT_EQ(pauses, expected);
}

TEST(SdlKeyboard, AltEnterAsksForFullscreenOncePerPress)
{
    KeyboardPlayer player(unlocked);
    // Enter is held and then repeats while Alt is still down. A repeat that asked again would flip
    // the window back at once, so the count has to stay at one.
    for (const Step& step :
         {hold(key_left_alt), hold(key_enter), repeat(key_enter), let_go(key_enter), let_go(key_left_alt)})
        player.play(step);
    EXPECT_EQ(reports_of_kind(player.reports(), KeyboardReport::Kind::toggle_fullscreen).size(), 1u);
}

TEST(SdlKeyboard, LosingTheFocusLetsGoOfHeldKeys)
{
    KeyboardPlayer player(num_lock);
    // Leaves both modifiers down and an Alt code begun with the digit 6, so there is something to
    // drop in each respect.
    for (const Step& step : {hold(key_left_shift), hold(key_left_alt), tap(key_pad_6, "6")})
        player.play(step);
    // Called directly, since no step stands for losing the focus. The player itself still counts
    // Shift and Alt as held, so the Alt release played later is an ordinary key-up.
    player.keyboard().focus_lost(player.reports());
    using Kind = KeyboardReport::Kind;
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // reported.
    ASSERT_FALSE(player.reports().empty());
    EXPECT_EQ(player.reports().back(), (KeyboardReport{Kind::shift_flags, 0}));
    // The Alt+keypad code begun before is gone; the release seen later types nothing.
    player.play(let_go(key_left_alt));
    // Had the 6 survived the loss of focus, letting go of Alt would type it as 0x0006.
    EXPECT_EQ(player.keystrokes(), std::vector<std::string>{});
}

} // namespace
