// Key presses and mouse motion sent to the X server through XTest by this process itself, so that the moment
// one goes out is known.
#pragma once

#include <string>

class XTestKeys {
  public:
    explicit XTestKeys(const std::string& display);
    ~XTestKeys();
    XTestKeys(const XTestKeys&) = delete;
    XTestKeys& operator=(const XTestKeys&) = delete;
    // False without XTest (not built in, or the server has none).
    bool is_open() const { return display_ != nullptr; }
    // Left Shift down or up, flushed to the server at once.
    bool left_shift(bool down);
    // A key (an X keysym) pressed and let go.
    bool tap(unsigned long keysym);
    // Relative motion of the pointer, flushed at once.
    bool move_x(int dx);

  private:
    void* display_ = nullptr;
    unsigned shift_keycode_ = 0;
};
