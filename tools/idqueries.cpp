// idqueries: identifier queries for a place file, one decimal identifier per line, a chosen
// share of them present in the file and the rest absent from it, in shuffled order.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>

#include "place_keys.h"
#include "random.h"
#include "tool_common.h"

namespace {

// Writes a shuffled list of identifiers, some drawn from a place file and the rest found absent by
// search. One random stream feeds the present draws, the absent draws and the shuffle in turn, so
// reordering these steps changes the output for a given seed. The present draws use the
// identifiers as read; the absent draws need them sorted and without repeats.
const char opening[] =
    "Usage: idqueries --places FILE --count N [--present FRACTION] [--seed S] [--output FILE]\n"
    "\n"
    "Writes N identifier queries for the place file FILE, one decimal identifier per line, in\n"
    "the form the identifier programs read on standard input.\n";

// An identifier that no place has: drawn from a range at least twice as large as the number of
// distinct identifiers and reaching past the largest one, so that a draw is absent with
// probability one half or more.
int64_t absent_id(random_state &r, const std::vector<int64_t> &sorted_ids) {
    // Negative identifiers count as 0 here, so the unsigned conversion below cannot wrap.
    int64_t largest = sorted_ids.empty() ? 0 : std::max<int64_t>(sorted_ids.back(), 0);
    uint64_t span = std::max<uint64_t>(static_cast<uint64_t>(largest) + 1, 1000);
    // With three identifiers up to 50, the span goes from 51 to 1000 to 1012, so at most 3 of 1012
    // candidates are taken and the loop soon ends.
    span = std::max<uint64_t>(span, 4 * static_cast<uint64_t>(sorted_ids.size()) + 1000);
    if (span > (uint64_t(1) << 62)) span = uint64_t(1) << 62;
    for (;;) {
        int64_t candidate = static_cast<int64_t>(1 + next_below(r, span));
        if (!std::binary_search(sorted_ids.begin(), sorted_ids.end(), candidate)) return candidate;
    }
}

}  // namespace

int main(int argc, char **argv) {
    set_tool_name("idqueries");
    CLI::App app;
    describe_tool(app, "idqueries", opening);
    std::string places, output;
    uint64_t count = 0, seed = 1;
    double present = 0.5;
    add_text_option(app, "--places", "FILE", places,
                    "the place file the queries are for (required)")
        ->required();
    add_count_option(app, "--count", "N", count, 1000000000, "number of queries (required)")
        ->required();
    add_fraction_option(app, "--present", "FRACTION", present,
                        "share of queries whose identifier is in FILE (default 0.5); the\n"
                        "others are identifiers that no place of FILE has");
    add_count_option(app, "--seed", "S", seed, UINT64_MAX,
                     "seed of the pseudo-random choices (default 1); the same seed and\n"
                     "file give the same queries");
    add_output_option(app, output);
    parse_tool_args(app, argc, argv);
    random_state r = seed_random(seed);

    tool_output out;
    open_output(out, app.count("--output") ? output.c_str() : nullptr, places.c_str());
    std::vector<int64_t> ids = read_place_keys(places.c_str(), true, false).ids;
    // Halves round away from zero: 5 queries at 0.5 give 3 present and 2 absent.
    uint64_t present_count =
        static_cast<uint64_t>(std::llround(present * static_cast<double>(count)));
    if (present_count > 0 && ids.empty())
        fail("%s holds no places, so no query can be present (use --present 0)", places.c_str());

    std::vector<int64_t> queries;
    // With no handler installed, a failed reserve throws std::bad_alloc and reaches the catch
    // below; the previous handler returns afterwards.
    std::new_handler failing = std::set_new_handler(nullptr);
    try {
        queries.reserve(count);
    } catch (const std::bad_alloc &) {
        fail("cannot hold %llu queries in memory (8 bytes each): ask for fewer",
             static_cast<unsigned long long>(count));
    }
    std::set_new_handler(failing);
    // Drawn before repeats are removed, so an identifier held three times in ids is three times as
    // likely to be picked.
    for (uint64_t i = 0; i < present_count; ++i) queries.push_back(ids[next_below(r, ids.size())]);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (uint64_t i = present_count; i < count; ++i) queries.push_back(absent_id(r, ids));
    // Fisher-Yates from the end: position i - 1 swaps with any of 0 to i - 1, itself included.
    // Without it, all present queries would come first.
    for (uint64_t i = queries.size(); i > 1; --i)
        std::swap(queries[i - 1], queries[next_below(r, i)]);

    for (int64_t q : queries) {
        // The longest 64-bit value takes 20 characters with its sign; the byte held back is for
        // the newline.
        char number[24];
        char *end = std::to_chars(number, number + sizeof(number) - 1, q).ptr;
        *end++ = '\n';
        write_output(out, number, static_cast<size_t>(end - number));
    }
    finish_output(out);
    return 0;
}
