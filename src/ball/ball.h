// Ball motion and collision: corner probes, the bounce table, un-sticking.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>

#include "level/tiles.h"

enum : uint8_t {
    corner_top_left = 1,
    corner_top_right = 2,
    corner_bottom_left = 4,
    corner_bottom_right = 8,
};

struct Probe {
    uint8_t mask;
    uint16_t next_x;
    uint16_t next_y;
    friend bool operator==(Probe, Probe) = default;
};

enum class Bounce : uint8_t { none, reverse_dx, reverse_dy, reverse_both };

// The change of direction for each corner mask of a blocked step.
extern const std::array<Bounce, 16> bounce_table;

struct HitResult {
    int row;
    int column;
    uint8_t code;
    friend bool operator==(HitResult, HitResult) = default;
};

Probe probe_corners();
HitResult find_hit_cell(uint16_t next_x, uint16_t next_y, uint8_t mask);
void move_ball();
void unstick_ball();
void draw_ball();

std::ostream& operator<<(std::ostream& out, const Probe& probe);
std::ostream& operator<<(std::ostream& out, const HitResult& hit);
std::ostream& operator<<(std::ostream& out, Bounce bounce);
