// placegen: writes a synthetic place file of any size, reproducibly from a seed. Places are
// made one at a time and written straight out, so memory use does not grow with the count.
#include <cstdint>
#include <cstring>
#include <string>

#include "place_generator.h"
#include "record.h"
#include "tool_common.h"

namespace {

// tool_formatter::make_help puts this text before the option list and adds a newline and
// "Options:" itself, so the closing newline here is what leaves a blank line between the two.
const char opening[] =
    "Usage: placegen --count N [--seed S] [--layout clustered|uniform|gazetteer|duplicates]\n"
    "                [--duplicates FRACTION] [--output FILE]\n"
    "\n"
    "Writes a place file of N made-up places (the header line, then one place per line in 24\n"
    "tab-separated columns) to standard output or FILE. Names and the other text columns are\n"
    "UTF-8 in several scripts; a line averages about 254 bytes.\n";

}  // namespace

// The add_* calls bind the locals by reference, so their values are final only after
// parse_tool_args, and the generator and the output are set up after it.
int main(int argc, char **argv) {
    set_tool_name("placegen");
    CLI::App app;
    describe_tool(app, "placegen", opening);
    uint64_t count = 0, seed = 1;
    // Holds an index, not a word: add_choice_option rewrites the given word to its position in the
    // choice list, so "gazetteer" arrives as 2.
    size_t layout = 0;  // clustered
    double duplicate_share = 0;
    std::string output;
    // Zero is accepted and gives a file with the header line alone.
    add_count_option(app, "--count", "N", count, 10000000000ULL, "number of places (required)")
        ->required();
    add_count_option(app, "--seed", "S", seed, UINT64_MAX,
                     "seed of the pseudo-random choices (default 1); the same seed and\n"
                     "options give the same file, byte for byte");
    add_choice_option(app, "--layout", "L", layout,
                      {"clustered", "uniform", "gazetteer", "duplicates"},
                      "clustered (default): places gather around 300 cities, and some\n"
                      "share a city centre's exact coordinates; uniform: longitude\n"
                      "uniform in -180..180 and latitude in -90..90; gazetteer: as real\n"
                      "place files lie (continents with deserts, 4,000 settlements of\n"
                      "Zipf-like sizes, places along coasts, rivers and roads, some at\n"
                      "repeated coordinates or with common names, identifiers sparse and\n"
                      "in order within runs); duplicates: 3,000 distinct points, each\n"
                      "carried by many places, half of them under the point's identifier");
    add_fraction_option(app, "--duplicates", "FRACTION", duplicate_share,
                        "share of places whose osm_id repeats that of an earlier place\n"
                        "(default 0); other identifiers are unique, up to 2^34");
    CLI::Option *output_given = add_output_option(app, output);
    parse_tool_args(app, argc, argv);
    // Must keep the order of the --layout choices above, since the parsed index picks from both: 2
    // is "gazetteer" there and place_layout::gazetteer here.
    const place_layout layouts[] = {place_layout::clustered, place_layout::uniform,
                                    place_layout::gazetteer, place_layout::duplicates};
    place_generator g = make_place_generator(seed, layouts[layout], duplicate_share);

    tool_output out;
    // Asks whether --output was given rather than whether the text is empty, so an empty name is
    // passed on as a name and not taken for standard output.
    open_output(out, output_given->count() ? output.c_str() : nullptr, nullptr);
    write_output(out, place_file_header, strlen(place_file_header));
    // The index needs 64 bits, as --count may reach 10,000,000,000, past the 32-bit limit of
    // 4,294,967,295.
    for (uint64_t i = 0; i < count; ++i) {
        append_place(g, i, out.pending);  // made in the output's buffer, not copied there
        // Checked after every place, so the buffer gains at most one place between checks.
        flush_if_full(out);
    }
    finish_output(out);
    return 0;
}
