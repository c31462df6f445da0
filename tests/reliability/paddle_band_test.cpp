// The paddle band redrawn by what a move changed: through whole games both layers are, after every
// draw of the paddle, what rewriting the whole band gives; and nothing draws into the band unsaid.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ball/ball.h"
#include "ball/paddle.h"
#include "ball_follower.h"
#include "core/game_state.h"
#include "fake_backend.h"
#include "game_run.h"
#include "hosts/headless/headless_backend.h"
#include "level/tile_effects.h"
#include "pc/machine.h"
#include "pc/pc_keyboard.h"
#include "pc/virtual_clock.h"
#include "screen/codecs.h"
#include "screen/glyphs.h"
#include "screen/layers.h"
#include "screen/panel.h"
#include "screen/pictures.h"
#include "temp_folder.h"

namespace {

constexpr int band_top = 185;
constexpr int band_bottom = 187;
constexpr int band_left = 10;
constexpr int band_right = 189;
constexpr int paddle_span = 40;
constexpr std::array<uint8_t, 3> paddle_colours{16, 23, 28};

uint64_t units_of_ms(uint64_t ms)
{
    return ns_to_clock_units(ms * 1'000'000);
}

// The band as the game always drew it: the backdrop (nothing, in the collision layer) from the
// left wall to the paddle, the paddle's 40 pixels, the backdrop again to the right wall.
void rewrite_whole_band(Layer& on_screen, Layer& solid, int paddle_x)
{
    for (int y = band_top; y <= band_bottom; ++y) {
        const uint8_t colour = paddle_colours[static_cast<size_t>(y - band_top)];
        for (int x = band_left; x <= band_right; ++x) {
            const size_t i = pixel_offset(x, y);
            const bool paddle = x >= paddle_x && x < paddle_x + paddle_span;
            on_screen[i] = paddle ? colour : backdrop_buffer[i];
            solid[i] = paddle ? colour : 0;
        }
    }
}

// The band of the three layers, to see whether anything drew there.
struct BandRows {
    static constexpr size_t width = band_right - band_left + 1;
    static constexpr size_t rows = band_bottom - band_top + 1;
    static constexpr size_t bytes = width * rows;
    std::array<uint8_t, 3 * bytes> pixels{};

    static BandRows now()
    {
        BandRows band;
        uint8_t* to = band.pixels.data();
        for (const Layer* layer : {&screen, &collision_layer, &backdrop_buffer}) {
            for (size_t row = 0; row < rows; ++row, to += width)
                std::memcpy(to, layer->data() + pixel_offset(band_left, band_top + static_cast<int>(row)),
                            width);
        }
        return band;
    }
    bool operator==(const BandRows&) const = default;
};

// Watches every draw of the paddle: before it, whether the band changed since the last draw
// with no drawing saying so; after it, whether both layers are whole what the whole rewrite
// makes of the layers as they were before.
struct DrawWatch {
    Layer screen_before{};
    Layer solid_before{};
    BandRows after_last_draw{};
    bool drawn_once = false;
    uint64_t partial_draws = 0;
    uint64_t whole_draws = 0;
    std::vector<std::string> faults;

    void fault(const std::string& what)
    {
        if (faults.size() < 8)
            faults.push_back(what + " (virtual " +
                             std::to_string(clock_units_to_ns(machine().now_units) / 1'000'000) +
                             " ms, paddle at " + std::to_string(game.paddle_x) + ", ball at (" +
                             std::to_string(game.ball_x) + ", " + std::to_string(game.ball_y) + "))");
    }

    void before()
    {
        const BandRows rows = BandRows::now();
        if (drawn_once && !paddle_band_drawn_over && !(rows == after_last_draw)) {
            size_t i = 0;
            while (rows.pixels[i] == after_last_draw.pixels[i])
                ++i;
            constexpr const char* layers[] = {"screen", "collision layer", "backdrop"};
            const size_t at = i % BandRows::bytes;
            fault(std::string("the ") + layers[i / BandRows::bytes] + " changed at (" +
                  std::to_string(band_left + at % BandRows::width) + ", " +
                  std::to_string(band_top + at / BandRows::width) +
                  ") since the paddle's last draw, and no drawing said so");
        }
        screen_before = screen;
        solid_before = collision_layer;
    }

    void after(bool partial)
    {
        (partial ? partial_draws : whole_draws) += 1;
        rewrite_whole_band(screen_before, solid_before, game.paddle_x);
        for (const auto& [layer, wanted, name] :
             {std::tuple{&screen, &screen_before, "screen"},
              std::tuple{&collision_layer, &solid_before, "collision layer"}}) {
            if (*layer == *wanted)
                continue;
            size_t i = 0;
            while ((*layer)[i] == (*wanted)[i])
                ++i;
            fault(std::string(partial ? "a partial" : "a whole") + " draw left the " + name + " at (" +
                  std::to_string(i % 320) + ", " + std::to_string(i / 320) + ") " +
                  std::to_string((*layer)[i]) + " where the whole rewrite puts " +
                  std::to_string((*wanted)[i]));
        }
        after_last_draw = BandRows::now();
        drawn_once = true;
    }
};

DrawWatch* the_watch = nullptr;

void watch_draw(PaddleDraw when)
{
    if (when == PaddleDraw::before)
        the_watch->before();
    else
        the_watch->after(when == PaddleDraw::partial);
}

enum class Hand : uint8_t { none, follower, storm, losing_with_extra_balls, unannounced_writer };

struct GameCase {
    const char* name;
    Hand hand;
    uint64_t minutes_ms;
};

// The player of each case, and the keys that lead through the title, the legend and the name entry.
class PlayerBackend : public FakeBackend {
  public:
    PlayerBackend(Hand hand, uint64_t end_ms)
        : hand_(hand), end_units_(units_of_ms(end_ms)), follower_(0x5EED)
    {
    }

    void after_time_advance(uint64_t now_units, bool is_poll) override
    {
        Machine& m = machine();
        if (now_units >= end_units_) {
            m.quit_requested = true;
            return;
        }
        if (!is_poll || hand_ == Hand::none)
            return;
        if (now_units >= next_menu_key_units_) {
            // 'x' past the title and the legend (and a letter of a name), Enter to end a name.
            m.push_key(menu_keys_++ % 3 == 2 ? keystroke_for_named_key("enter")
                                             : us_keystroke_for_character('x'));
            next_menu_key_units_ = now_units + units_of_ms(1'500);
        }
        switch (hand_) {
        case Hand::follower:
        case Hand::unannounced_writer:
            m.shift_flags = follower_.choose_shift(m.shift_flags);
            if (hand_ == Hand::unannounced_writer && game.demo_mode == 0)
                draw_into_the_band_unsaid();
            break;
        case Hand::storm:
            storm(now_units);
            break;
        case Hand::losing_with_extra_balls:
            lose_with_extra_balls(now_units);
            break;
        default:
            break;
        }
    }

  private:
    // Random keys (the debug keys among them), clicks, mouse motion small and flung, shift keys.
    void storm(uint64_t now_units)
    {
        Machine& m = machine();
        while (now_units >= next_event_units_) {
            next_event_units_ += units_of_ms(1 + random_() % 40);
            switch (random_() % 8) {
            case 0: {
                static constexpr std::array<uint8_t, 14> keys{0x17, 0xB9, 'b',  0xC8, 0xC9, 0xFA, 0xFB,
                                                              0xFC, 0xFF, 0xD2, 0xD3, 0xDC, 0xDD, 's'};
                const uint8_t key = keys[random_() % keys.size()];
                m.push_key(key == 0x17  ? uint16_t{0x1117}
                           : key == 's' ? us_keystroke_for_character('s')
                                        : keystroke_for_alt_code(key));
                break;
            }
            case 1:
                ++m.mouse_presses;
                break;
            case 2:
            case 3:
            case 4: {
                const int32_t span = random_() % 6 == 0 ? 4000 : 60;
                m.mouse_motion +=
                    static_cast<int32_t>(random_() % static_cast<uint64_t>(2 * span + 1)) - span;
                break;
            }
            default:
                m.shift_flags = static_cast<uint8_t>(random_() % 4);
                break;
            }
        }
    }

    // The debug unlock, then an extra ball now and then, with the paddle kept away from the ball:
    // many balls fall past the paddle, beside it and through its rows.
    void lose_with_extra_balls(uint64_t now_units)
    {
        Machine& m = machine();
        if (game.demo_mode != 0)
            return;
        if (!unlocked_) {
            m.push_key(0x1117);
            m.push_key(keystroke_for_alt_code(0xB9));
            unlocked_ = true;
        }
        if (now_units >= next_extra_ball_units_) {
            m.push_key(keystroke_for_alt_code('b'));
            next_extra_ball_units_ = now_units + units_of_ms(4'000);
        }
        const bool ball_right = game.paddle_x + 20 < game.ball_x;
        m.shift_flags = ball_right ? BallFollower::shift_left_held : BallFollower::shift_right_held;
    }

    // A writer the band does not hear of: a pixel beside the paddle, in play.
    static void draw_into_the_band_unsaid()
    {
        if (game.paddle_x < 60)
            return;
        const size_t i = pixel_offset(game.paddle_x - 30, band_top + 1);
        screen[i] = static_cast<uint8_t>(screen[i] ^ 0x5A);
    }

    Hand hand_;
    uint64_t end_units_;
    BallFollower follower_;
    std::mt19937_64 random_{0xBA2D};
    uint64_t next_menu_key_units_ = 0;
    uint64_t next_event_units_ = 0;
    uint64_t next_extra_ball_units_ = 0;
    unsigned menu_keys_ = 0;
    bool unlocked_ = false;
};

class PaddleBandTest : public ::testing::TestWithParam<GameCase> {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
        ASSERT_TRUE(folder_.ok());
        the_watch = &watch_;
        watch_paddle_draws(watch_draw);
    }
    void TearDown() override
    {
        watch_paddle_draws(nullptr);
        the_watch = nullptr;
    }

    TempFolder folder_;
    DrawWatch watch_;
};

TEST_P(PaddleBandTest, EveryDrawLeavesBothLayersAsTheWholeRewriteDoes)
{
    const GameCase& c = GetParam();
    install_backend(new PlayerBackend(c.hand, c.minutes_ms));
    run_game_until_quit({.load_high_scores = false});

    if (c.hand == Hand::unannounced_writer) {
        // The watch must see a drawing the band was not told of; otherwise it proves nothing.
        EXPECT_FALSE(watch_.faults.empty()) << "a pixel drawn into the band unsaid went unseen";
        return;
    }
    std::cout << c.name << ": " << watch_.partial_draws << " partial draws, " << watch_.whole_draws
              << " whole, score " << game.score << ", level " << int{game.level_number} << "\n";
    for (const std::string& fault : watch_.faults)
        ADD_FAILURE() << fault;
    EXPECT_GT(watch_.partial_draws, 10'000u) << "the partial redraw hardly ran";
    EXPECT_GT(watch_.whole_draws, 0u);
}

const GameCase game_cases[] = {
    {"DemoTwoAttractCycles", Hand::none, 2 * 110'200},
    {"BotPlayersGames", Hand::follower, 8 * 60'000},
    {"InputStormWithDebugKeysAndMouse", Hand::storm, 8 * 60'000},
    {"ExtraBallsLostBesideThePaddle", Hand::losing_with_extra_balls, 4 * 60'000},
    {"AWriterTheBandIsNotToldOfIsSeen", Hand::unannounced_writer, 60'000},
};

INSTANTIATE_TEST_SUITE_P(Games, PaddleBandTest, ::testing::ValuesIn(game_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Each drawing routine that can reach the band, drawn once into it and once beside it: a drawing
// that changed the band on any layer must have said so, or the paddle's next partial draw would
// leave it there.
struct WriterCase {
    const char* name;
    void (*draw)();
    bool reaches_band;
};

class BandWriterTest : public ::testing::TestWithParam<WriterCase> {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
        // Three layers that differ everywhere from what any drawing puts there.
        for (size_t i = 0; i < screen.size(); ++i) {
            backdrop_buffer[i] = static_cast<uint8_t>(200 + i % 7);
            screen[i] = static_cast<uint8_t>(100 + i % 11);
            collision_layer[i] = static_cast<uint8_t>(60 + i % 13);
        }
        game.paddle_x = 80;
        draw_paddle();
    }
};

void put_ball_at(uint16_t x, uint16_t y)
{
    game.ball_x = game.ball_drawn_x = x;
    game.ball_y = game.ball_drawn_y = y;
    draw_ball();
}

const std::array<uint8_t, 3> run_of_sevens{0xFF, 200, 7};

TEST_P(BandWriterTest, ADrawingThatChangesTheBandSaysSo)
{
    const WriterCase& c = GetParam();
    ASSERT_FALSE(paddle_band_drawn_over) << "the paddle's own draw says nothing";
    const BandRows before = BandRows::now();
    c.draw();
    const bool changed = !(BandRows::now() == before);
    EXPECT_EQ(changed, c.reaches_band) << "the case does not draw where it means to";
    EXPECT_EQ(paddle_band_drawn_over, changed);
}

const WriterCase writer_cases[] = {
    {"BrickGlyphOnTheBandsCellRow",
     [] {
         draw_glyph('G', {100, 180});
     },
     true},
    {"BrickGlyphAboveTheBand",
     [] {
         draw_glyph('G', {100, 170});
     },
     false},
    {"PanelGlyphBesideTheBand",
     [] {
         draw_glyph('G', {250, 180});
     },
     false},
    {"BallBesideThePaddle", [] { put_ball_at(50, 184); }, true},
    {"BallAtThePaddleLine", [] { put_ball_at(50, 181); }, false},
    {"BallFallingFromThePaddleLine",
     [] {
         put_ball_at(50, 181);
         game.ball_y = 183;
         draw_ball();
     },
     true},
    {"CellErasedUnderThePaddle", [] { erase_cell(18, 9); }, true},
    {"PairErasedUnderThePaddle", [] { erase_pair(18, 8); }, true},
    {"BlockErasedDownToThePaddle", [] { erase_block(17, 8); }, true},
    {"BlockErasedAboveTheBand", [] { erase_block(16, 5); }, false},
    {"BackdropShown", show_backdrop, true},
    {"ScreenCleared", clear_screen, true},
    {"CollisionLayerCleared", clear_collision_layer, true},
    {"PanelDrawn", draw_panel, true},
    {"NewBackdropUnpacked", [] { unpack_backdrop(1); }, true},
    {"TitleDecoded", show_title, true},
    {"RunOnTheCollisionLayersBandRows",
     [] { decode_rle(run_of_sevens, collision_layer, pixel_offset(0, 186), 200); }, true},
    {"RunOnTheCollisionLayerAboveTheBand",
     [] { decode_rle(run_of_sevens, collision_layer, pixel_offset(0, 50), 200); }, false},
    {"GetReadyBox", show_get_ready, false},
    {"GameOverBox", show_game_over, false},
};

INSTANTIATE_TEST_SUITE_P(Writers, BandWriterTest, ::testing::ValuesIn(writer_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
