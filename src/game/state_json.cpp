// The game record as one JSON object: numbers, two names and byte arrays, in record order.
#include "game/state_json.h"

#include <cstdio>
#include <string_view>

#include "platform/platform.h"

namespace {

class JsonObjectWriter {
  public:
    explicit JsonObjectWriter(std::string& out) : out_(out) { out_ += '{'; }

    void number(std::string_view name, long long value)
    {
        key(name);
        out_ += std::to_string(value);
    }
    void text(std::string_view name, std::string_view value)
    {
        key(name);
        out_ += '"';
        out_ += value;
        out_ += '"';
    }
    template <size_t N> void bytes(std::string_view name, const std::array<uint8_t, N>& values)
    {
        key(name);
        append_bytes(out_, values.data(), N);
    }
    void raw(std::string_view name, std::string_view json)
    {
        key(name);
        out_ += json;
    }
    void finish() { out_ += "}\n"; }

    static void append_bytes(std::string& out, const uint8_t* values, size_t count)
    {
        out += '[';
        for (size_t i = 0; i < count; ++i) {
            if (i != 0)
                out += ',';
            out += std::to_string(values[i]);
        }
        out += ']';
    }

  private:
    void key(std::string_view name)
    {
        if (!first_)
            out_ += ',';
        first_ = false;
        out_ += "\n\"";
        out_ += name;
        out_ += "\":";
    }

    std::string& out_;
    bool first_ = true;
};

std::string format_high_scores(const GameState& s)
{
    std::string json = "[";
    for (size_t i = 0; i < s.high_scores.size(); ++i) {
        const HighScoreEntry& entry = s.high_scores[i];
        if (i != 0)
            json += ',';
        json += "{\"name\":";
        JsonObjectWriter::append_bytes(json, entry.name.data(), entry.name.size());
        json += ",\"score\":" + std::to_string(entry.score) + '}';
    }
    return json + ']';
}

} // namespace

std::string format_state_json(const GameState& s)
{
    std::string json;
    JsonObjectWriter w(json);
    w.number("frame_delay_count", s.frame_delay_count);
    w.number("paddle_x", s.paddle_x);
    w.number("ball_y", s.ball_y);
    w.number("ball_x", s.ball_x);
    w.number("ball_drawn_y", s.ball_drawn_y);
    w.number("ball_drawn_x", s.ball_drawn_x);
    w.number("ball_dy", s.ball_dy);
    w.number("ball_dx", s.ball_dx);
    w.number("blocked_moves", s.blocked_moves);
    w.number("frame_count", s.frame_count);
    w.number("score", s.score);
    w.number("balls_left", s.balls_left);
    w.number("level_number", s.level_number);
    w.number("debug_mode", s.debug_mode);
    w.number("autopilot", s.autopilot);
    w.number("saved_video_mode", s.saved_video_mode);
    w.number("controls_inverted", s.controls_inverted);
    w.number("ball_step_mask", s.ball_step_mask);
    w.number("autopilot_timer", s.autopilot_timer);
    w.number("demo_mode", s.demo_mode);
    w.text("glyph_set", s.glyph_set == GlyphSet::tile ? "tile" : "text");
    w.number("level_ptr", s.level_ptr);
    w.number("tone_length", s.tone_length);
    w.number("tone_frame", s.tone_frame);
    w.number("tone_divisor", s.tone_divisor);
    w.number("tone_slide", s.tone_slide);
    w.number("digits_started", s.digits_started);
    w.bytes("name_buffer", s.name_buffer);
    w.number("name_cursor", s.name_cursor);
    w.number("name_field_pos", s.name_field_pos);
    w.number("sound_enabled", s.sound_enabled);
    w.number("ramp_start_red", s.ramp_start_red);
    w.number("ramp_start_blue", s.ramp_start_blue);
    w.number("ramp_start_green", s.ramp_start_green);
    w.number("ramp_step_red", s.ramp_step_red);
    w.number("ramp_step_blue", s.ramp_step_blue);
    w.number("ramp_step_green", s.ramp_step_green);
    w.number("ramp_base_red", s.ramp_base_red);
    w.number("ramp_base_green", s.ramp_base_green);
    w.number("ramp_base_blue", s.ramp_base_blue);
    w.number("backdrop_index", s.backdrop_index);
    w.bytes("glyph_colour_map", s.glyph_colour_map);
    w.number("debug_key_seen", s.debug_key_seen);
    w.bytes("level_map", s.level_map);
    w.bytes("palette_buffer", s.palette_buffer);
    w.raw("high_scores", format_high_scores(s));
    w.finish();
    return json;
}

bool write_state_json(const char* path)
{
    const std::string json = format_state_json(game);
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(json.data(), 1, json.size(), file) == json.size();
    return std::fclose(file) == 0 && written;
}

void register_state_writer()
{
    platform_set_state_writer(write_state_json);
}
