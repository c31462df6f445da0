// The game record as one JSON object: numbers, two names and byte arrays, in record order.
#include "game/state_json.h"

#include <concepts>
#include <cstdio>
#include <string_view>

#include "pc/platform.h"

namespace {

// Turns the game record into one JSON object by appending to a single string. The field list in
// format_state_json expands to one write_field call per field, and overload resolution on the
// field's type picks the JSON form. The writer opens the brace when built and puts the commas in
// itself, so finish must come last and once. It holds only a reference, so the string must outlive
// it.
class JsonObjectWriter {
  public:
    explicit JsonObjectWriter(std::string& out) : out_(out) { out_ += '{'; }

    void number(std::string_view name, long long value)
    {
        key(name);
        out_ += std::to_string(value);
    }
    // Nothing is escaped: the value must hold no quote, backslash or control character. The one
    // caller passes fixed words.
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
    // The caller vouches that json is already one complete value.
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
            // to_string takes the byte as an int, so 65 comes out as the digits 65 and not as a
            // letter.
            out += std::to_string(values[i]);
        }
        out += ']';
    }

  private:
    void key(std::string_view name)
    {
        // The comma goes before each key but the first, so no trailing comma is left: {, then
        // "a":1, then ,"b":2.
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

std::string format_high_scores(const std::array<HighScoreEntry, high_score_count>& table)
{
    std::string json = "[";
    for (size_t i = 0; i < table.size(); ++i) {
        const HighScoreEntry& entry = table[i];
        if (i != 0)
            json += ',';
        json += "{\"name\":";
        // As numbers, name bytes of any value stay valid JSON.
        JsonObjectWriter::append_bytes(json, entry.name.data(), entry.name.size());
        json += ",\"score\":" + std::to_string(entry.score) + '}';
    }
    return json + ']';
}

// One overload per kind of field. A field of a new kind has no overload here, and
// the build says so.
template <std::integral Number> void write_field(JsonObjectWriter& w, std::string_view name, Number value)
{
    // A bool field comes out as 0 or 1.
    w.number(name, static_cast<long long>(value));
}
void write_field(JsonObjectWriter& w, std::string_view name, GlyphSet value)
{
    w.text(name, value == GlyphSet::tile ? "tile" : "text");
}
template <size_t N>
void write_field(JsonObjectWriter& w, std::string_view name, const std::array<uint8_t, N>& bytes)
{
    w.bytes(name, bytes);
}
void write_field(JsonObjectWriter& w, std::string_view name,
                 const std::array<HighScoreEntry, high_score_count>& table)
{
    w.raw(name, format_high_scores(table));
}

} // namespace

std::string format_state_json(const GameState& s)
{
    std::string json;
    JsonObjectWriter w(json);
// #name makes the member's name its JSON key, so renaming a field changes the output.
#define GAME_STATE_WRITE_FIELD(name, ...) write_field(w, #name, s.name);
    GAME_STATE_FIELDS(GAME_STATE_WRITE_FIELD)
#undef GAME_STATE_WRITE_FIELD
    w.finish();
    return json;
}

std::string format_game_state_json()
{
    return format_state_json(game);
}

void register_state_writer()
{
    // The function is registered, not its text, so each call formats the game as it then stands.
    platform_set_state_formatter(format_game_state_json);
}
