// korvantis-assets: encodes assets/ (palette, pictures, glyph sheets, the level set) into C++ sources.
//
//   korvantis-assets encode <assets folder> <output folder>
//
// Writes stored_assets.cpp and level_set_data.cpp. Any broken input stops the
// build with a message naming the file and the line or pixel.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "level/level_file.h"
#include "tools/assets/asset_encoding.h"

namespace {

namespace fs = std::filesystem;

// The game and its tests know the built-in set by its 22 levels.
constexpr size_t builtin_level_count = 22;
// Pixel counts of title, panel and header in the order of picture_rules: 320x200, 120x200 and
// 320x49. They go only into the comments of the generated source. Another run-length picture needs
// an entry here and in stream_names, since both are indexed by stream number.
constexpr size_t rle_requested_counts[] = {64000, 24000, 15680};

// The stream buffer iterators copy every byte, blanks and line ends included, which formatted
// reading would skip. An empty file gives an empty string and is left to the parsers to judge.
std::string read_text_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw AssetError(path.string() + ": cannot be read");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turns the reader's false result into an AssetError, with the reader's own text as the whole
// message.
IndexedImage read_png(const fs::path& path)
{
    IndexedImage image;
    std::string error;
    if (!read_indexed_png(path.string(), image, error))
        throw AssetError(error);
    return image;
}

// Comma-separated bytes, 24 to a line.
void write_bytes(std::ostream& out, std::span<const uint8_t> bytes)
{
    // A line break comes before bytes 0, 24, 48 and so on. The comma after the last byte is
    // allowed in a C++ initialiser list.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0)
            out << "\n    ";
        // Without the cast the stream would write a uint8_t as a character, not as a number.
        out << static_cast<int>(bytes[i]) << ',';
    }
    out << '\n';
}

// Through a temporary file, so that an interrupted build leaves no half-written source.
void write_file(const fs::path& path, const std::string& content)
{
    // The temporary file stands in the same folder as the target, so the rename stays within one
    // file system and replaces the old file in a single step.
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        // Buffered bytes may fail only when they reach the disk, so the flush has to come before
        // the state is tested. The closing brace then closes the file ahead of the rename.
        out.flush();
        if (!out)
            throw AssetError(temporary.string() + ": cannot be written");
    }
    fs::rename(temporary, path);
}

// Reads and checks all the art before composing any text, then returns the whole source as one
// string. Nothing is written to disk here, so a throw midway leaves no output behind.
std::string encode_stored_assets(const fs::path& assets)
{
    const fs::path palette_file = assets / "vga-palette.txt";
    const std::array<uint8_t, 768> palette =
        parse_palette(read_text_file(palette_file), palette_file.string());

    std::vector<std::vector<uint8_t>> streams;
    std::vector<std::vector<uint8_t>> backdrops;
    for (const PictureRule& rule : picture_rules()) {
        const fs::path file = assets / "pictures" / rule.name;
        const IndexedImage image = read_png(file);
        // Has to come before the encoding: encode_rle accepts any colours and any size, so this is
        // where a wrong title, panel or header is stopped.
        check_picture(image, rule, file.string());
        if (rule.name.starts_with("backdrop"))
            backdrops.push_back(pack_backdrop(image.pixels, file.string()));
        else
            streams.push_back(encode_rle(image.pixels));
    }

    const fs::path text_file = assets / "glyphs" / "text_glyphs.png";
    // Both sheets share the same cell layout and the limit on values, but each has its own rules
    // for the content, hence the separate checks.
    const GlyphBytes text = read_glyph_sheet(read_png(text_file), text_file.string());
    check_text_glyphs(text, text_file.string());
    const fs::path tile_file = assets / "glyphs" / "tile_glyphs.png";
    const GlyphBytes tiles = read_glyph_sheet(read_png(tile_file), tile_file.string());
    check_tile_glyphs(tiles, tile_file.string());

    std::ostringstream out;
    out << "// The built-in pictures, glyph sets and palette, written by korvantis-assets from assets/.\n"
        << "// Generated at build time: edit the sources in assets/ instead.\n"
        << "#include \"screen/stored_assets.h\"\n\nnamespace {\n";
    // Names go by position, so they must follow the order of the pictures in picture_rules that
    // are not backdrops: title, panel, header.
    const char* stream_names[] = {"title_stream", "side_panel_stream", "high_score_header_stream"};
    for (size_t i = 0; i < streams.size(); ++i) {
        out << "// Decodes to " << rle_requested_counts[i] << " pixels.\n";
        // The array length is taken from the encoded stream, because it changes with the art. The
        // spans written further down give the streams one common type whatever their length.
        out << "constexpr std::array<uint8_t, " << streams[i].size() << "> " << stream_names[i] << " = {";
        write_bytes(out, streams[i]);
        out << "};\n";
    }
    out << "} // namespace\n\n"
        << "constinit const std::span<const uint8_t> title_picture{title_stream};\n"
        << "constinit const std::span<const uint8_t> side_panel_picture{side_panel_stream};\n"
        << "constinit const std::span<const uint8_t> high_score_header{high_score_header_stream};\n\n"
        << "constinit const std::array<std::array<uint8_t, packed_backdrop_bytes>, 4> backdrop_pictures = "
           "{{\n";
    // Backdrops keep the order of picture_rules, so backdrop1.png becomes element 0 and
    // backdrop4.png element 3. Each has 180x190 = 34200 pixels, which pack into 25650 bytes.
    for (const std::vector<uint8_t>& backdrop : backdrops) {
        out << "{";
        write_bytes(out, backdrop);
        out << "},\n";
    }
    out << "}};\n\nconstinit const std::array<uint8_t, glyph_set_bytes> text_glyphs = {";
    write_bytes(out, text);
    out << "};\n\nconstinit const std::array<uint8_t, glyph_set_bytes> tile_glyphs = {";
    write_bytes(out, tiles);
    out << "};\n\nconstinit const std::array<uint8_t, 768> master_palette = {";
    write_bytes(out, palette);
    out << "};\n";
    return out.str();
}

// Reads the level text, refuses it on any problem or a wrong number of levels, and turns the set
// into the bytes of one generated array.
std::string encode_level_set(const fs::path& assets)
{
    // The built-in set is a set file like any player's, read and checked by the game's own reader.
    const fs::path file = assets / "levels.txt";
    const LevelSetReading reading = read_level_set(read_text_file(file));
    // All problems are gathered into one message, a line for each, so that a level file can be
    // mended in one go. The set itself is used only once this list is empty.
    if (!reading.problems.empty()) {
        std::string message;
        for (const LevelFileProblem& problem : reading.problems) {
            if (!message.empty())
                message += '\n';
            message += describe_level_file_problem(file.string(), problem);
        }
        throw AssetError(message);
    }
    if (reading.set.levels.size() != builtin_level_count)
        throw AssetError(file.string() + ": the built-in set has " + std::to_string(builtin_level_count) +
                         " levels, this file " + std::to_string(reading.set.levels.size()));
    const std::vector<uint8_t> set = level_set_records(reading.set);

    std::ostringstream out;
    out << "// The built-in level set, written by korvantis-assets from assets/levels.txt.\n"
        << "// Generated at build time: edit the level file instead.\n"
        << "#include \"level/level_set.h\"\n\n"
        << "constinit const std::array<uint8_t, builtin_level_set_bytes> builtin_level_set = {";
    write_bytes(out, set);
    out << "};\n";
    return out.str();
}

// Both sources are composed in memory before the output folder is touched, so an error in the art
// or the levels leaves the results of an earlier build as they were. Errors travel up to main as
// exceptions, and the only value returned is 0.
int encode(const fs::path& assets, const fs::path& output)
{
    const std::string stored_assets = encode_stored_assets(assets);
    const std::string level_set = encode_level_set(assets);
    fs::create_directories(output);
    write_file(output / "stored_assets.cpp", stored_assets);
    write_file(output / "level_set_data.cpp", level_set);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The program name is left out, so three arguments mean the command and the two folders.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() != 3 || args[0] != "encode") {
        std::fprintf(stderr, "usage: korvantis-assets encode <assets folder> <output folder>\n");
        // A wrong command line exits with 2, which a build script can tell from the 1 given for
        // broken input or a failed file operation.
        return 2;
    }
    try {
        return encode(args[1], args[2]);
    } catch (const AssetError& error) {
        std::fprintf(stderr, "korvantis-assets: %s\n", error.what());
    } catch (const fs::filesystem_error& error) {
        // Creating the output folder and renaming the finished files report failure through this
        // type, not as AssetError.
        std::fprintf(stderr, "korvantis-assets: %s\n", error.what());
    }
    // Reached only after one of the handlers has printed its message, so that the build stops.
    return 1;
}
