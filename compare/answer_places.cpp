// answer_places: what the comparison holds the programs' answers against, taken from the place
// file and the query files by the programs' own reader, query parsing, result-line printing and
// distance, so that the comparison keeps no second copy of any of them.
//
//   answer_places queries ID_QUERIES COORD_QUERIES
//   answer_places answers PLACES ID_QUERIES COORD_QUERIES < ANSWERS
//
// Each line of ANSWERS is one answer of a nearest-place program to look up:
//   NAME <tab> POSITION <tab> QUERIES
// NAME and POSITION ("(%f,%f)") as the answer's result line prints them; QUERIES, positions among
// the answered coordinate queries (0 for the first, separated by spaces, maybe none), the queries
// whose distances to the places printed so are wanted.
//
// Standard output: blocks, each opened by a line of its label and its count. `queries` prints
//   id queries N     each identifier query as the programs take it ("%ld")
//   coord queries N  for the N coordinate queries that the programs answer (the lines they skip
//                    left out): N lines of their longitudes, N of their latitudes, N of the
//                    result lines' echo of each ("(%f,%f): ")
// and `answers`, reading the place file one record at a time,
//   places N         the number of records
//   identifiers N    per distinct identifier query, in the order first asked: the count of the
//                    lines that follow, then each line that keyscan may print for it: one per
//                    record that carries it, in file order, or else its not-found line
//   answers N        per line of ANSWERS: how many records print as that answer, then per query
//                    asked a tab and the exact distances (separated by spaces, in file order)
//                    from that query to each of them; none for a position beyond the queries
// A number is written in the shortest form that reads back as the same double (or inf, -inf,
// nan, -nan), so that the comparison has every value exactly.
// Names and result lines never hold a tab or a line feed (the reader splits at both), so these
// separate fields and lines unambiguously.
//
// Status 0 after the whole output; 2 for a wrong command line, an input line that is no answer,
// or a file that cannot be read or does not start with the header line; 1 when the output
// cannot be written.
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "coord_query.h"
#include "euclidean_distance.h"
#include "id_query.h"
#include "record.h"

namespace {

const char usage[] =
    "Usage: answer_places queries ID_QUERIES COORD_QUERIES\n"
    "       answer_places answers PLACES ID_QUERIES COORD_QUERIES < ANSWERS\n"
    "\n"
    "Prints what the comparison holds the programs' answers against, read as the programs\n"
    "read it: the queries as they take them (queries); every line keyscan may print for each\n"
    "identifier asked, and for each answer on standard input (NAME, POSITION and query\n"
    "positions, separated by tabs) how many places print so and their exact distances from\n"
    "those queries (answers).\n";

// A failure the comparison reports as a problem of its input: the message, status 2.
int refuse(const std::string &message) {
    std::fprintf(stderr, "answer_places: %s\n", message.c_str());
    return 2;
}

std::string cannot_read(const char *path, int error) {
    return std::string("cannot read ") + path + ": " + std::strerror(error ? error : EIO);
}

// Calls take(line) for every line of `f` as the drivers read their standard input (one getline
// per line, the line feed kept); false, errno telling why, when a read fails before the end.
template <typename Take>
bool each_line(FILE *f, Take take) {
    char *line = nullptr;
    size_t size = 0;
    errno = 0;
    ssize_t length;
    while ((length = getline(&line, &size, f)) != -1) take(line, static_cast<size_t>(length));
    const int error = errno;
    std::free(line);
    errno = error;
    return !read_stopped_short(f);
}

// each_line over the file at `path`; an empty string, or the reason it could not be read.
template <typename Take>
std::string each_line_of(const char *path, Take take) {
    FILE *f = std::fopen(path, "r");
    if (!f) return cannot_read(path, errno);
    const bool ok = each_line(f, take);
    const int error = errno;
    std::fclose(f);
    return ok ? "" : cannot_read(path, error);
}

struct coord_point {
    double lon;
    double lat;
};

// One answer to look up, as standard input names it.
struct answer {
    std::string name;
    std::string position;         // "(%f,%f)" as printed
    std::vector<size_t> queries;  // positions of the queries whose distances are wanted
    std::vector<coord_point> at;  // each record that prints so, in file order
};

// Reads "NAME\tPOSITION\tQUERIES" (the line feed taken off); false for anything else.
bool parse_answer(std::string_view line, answer &a) {
    const size_t first = line.find('\t');
    const size_t second = first == line.npos ? line.npos : line.find('\t', first + 1);
    if (second == line.npos || line.find('\t', second + 1) != line.npos) return false;
    a.name.assign(line.substr(0, first));
    a.position.assign(line.substr(first + 1, second - first - 1));
    for (std::string_view rest = line.substr(second + 1); !rest.empty();) {
        const size_t space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        size_t value;
        auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (word.empty() || ec != std::errc() || ptr != word.data() + word.size()) return false;
        a.queries.push_back(value);
        if (space == rest.npos) break;
        rest.remove_prefix(space + 1);
        if (rest.empty()) return false;  // a space at the end
    }
    return true;
}

// The shortest text that reads back as `value` exactly (or inf, -inf, nan, -nan).
void put_exact(double value) {
    char text[32];
    const char *end = std::to_chars(text, text + sizeof(text), value).ptr;
    std::fwrite(text, 1, static_cast<size_t>(end - text), stdout);
}

struct inputs {
    std::vector<int64_t> id_queries;
    std::vector<coord_point> coord_queries;
    std::vector<answer> answers;
};

// The identifiers asked, each once, in the order first asked, with the records that carry them.
struct carriers {
    std::vector<int64_t> order;
    std::unordered_map<int64_t, std::vector<record>> of;

    explicit carriers(const std::vector<int64_t> &ids) {
        of.reserve(ids.size());
        for (int64_t id : ids)
            if (of.try_emplace(id).second) order.push_back(id);
    }
    ~carriers() {
        for (auto &entry : of)
            for (record &r : entry.second) std::free(r.line);
    }
    carriers(const carriers &) = delete;
    carriers &operator=(const carriers &) = delete;
};

// Reads the place file one record at a time, keeping the carriers of the identifiers asked and
// the coordinates of the records that print as an answer asked. The count of records, or -1
// after a failure (said on standard error).
int64_t read_places(const char *path, carriers &ids, std::vector<answer> &answers) {
    // The answers by name; the views point into `answers`, which no longer grows.
    std::unordered_map<std::string_view, std::vector<size_t>> by_name;
    for (size_t i = 0; i < answers.size(); ++i) by_name[answers[i].name].push_back(i);

    FILE *f = std::fopen(path, "r");
    if (!f) {
        refuse(cannot_read(path, errno));
        return -1;
    }
    errno = 0;
    const int header = input_looks_ok(f);
    if (header < 0 && read_stopped_short(f)) {
        const int error = errno;
        std::fclose(f);
        refuse(cannot_read(path, error));
        return -1;
    }
    if (header <= 0) {  // another first line, or none at all
        std::fclose(f);
        refuse(std::string(path) + " does not start with the place file header line");
        return -1;
    }
    int64_t count = 0;
    record r;
    errno = 0;
    while (read_record(&r, f) == 0) {
        ++count;
        bool kept = false;
        if (auto carried = ids.of.find(r.osm_id); carried != ids.of.end()) {
            carried->second.push_back(r);
            kept = true;
        }
        if (auto named = by_name.find(r.name); named != by_name.end()) {
            char text[coord_pair_room];
            const std::string_view position(
                text, static_cast<size_t>(put_coord_pair(text, r.lon, r.lat) - text));
            for (size_t i : named->second)
                if (answers[i].position == position) answers[i].at.push_back({r.lon, r.lat});
        }
        if (!kept) std::free(r.line);
    }
    const int error = errno;
    const bool failed = read_stopped_short(f);
    std::fclose(f);
    if (failed) {
        refuse(cannot_read(path, error));
        return -1;
    }
    return count;
}

void print_block(const char *label, size_t count) { std::printf("%s %zu\n", label, count); }

void print_queries(const inputs &in) {
    print_block("id queries", in.id_queries.size());
    for (int64_t id : in.id_queries) std::printf("%lld\n", static_cast<long long>(id));
    // Column by column, which the comparison reads a whole column at a time.
    print_block("coord queries", in.coord_queries.size());
    for (const coord_point &q : in.coord_queries) {
        put_exact(q.lon);
        std::putchar('\n');
    }
    for (const coord_point &q : in.coord_queries) {
        put_exact(q.lat);
        std::putchar('\n');
    }
    for (const coord_point &q : in.coord_queries) {
        char echo[coord_pair_room + 3];
        char *end = put_coord_echo(echo, q.lon, q.lat);
        *end++ = '\n';
        std::fwrite(echo, 1, static_cast<size_t>(end - echo), stdout);
    }
}

void print_answers(const inputs &in, const carriers &ids, int64_t places) {
    std::printf("places %lld\n", static_cast<long long>(places));
    print_block("identifiers", ids.order.size());
    for (int64_t id : ids.order) {
        const std::vector<record> &records = ids.of.at(id);
        std::printf("%zu\n", records.empty() ? size_t{1} : records.size());
        if (records.empty()) print_id_answer(id, nullptr);
        for (const record &r : records) print_id_answer(id, &r);
    }
    print_block("answers", in.answers.size());
    for (const answer &a : in.answers) {
        std::printf("%zu", a.at.size());
        for (size_t q : a.queries) {
            std::putchar('\t');
            if (q >= in.coord_queries.size()) continue;
            const double query[2] = {in.coord_queries[q].lon, in.coord_queries[q].lat};
            for (size_t i = 0; i < a.at.size(); ++i) {
                const double place[2] = {a.at[i].lon, a.at[i].lat};
                if (i) std::putchar(' ');
                put_exact(calc_euclidean(query, place));
            }
        }
        std::putchar('\n');
    }
}

// Reads a query file as the drivers read their standard input; an empty string, or why it
// could not be read.
std::string read_id_queries(const char *path, inputs &in) {
    return each_line_of(
        path, [&](const char *line, size_t) { in.id_queries.push_back(parse_id_query(line)); });
}

std::string read_coord_queries(const char *path, inputs &in) {
    return each_line_of(path, [&](const char *line, size_t) {
        coord_point q;
        if (parse_coord_query(line, &q.lon, &q.lat)) in.coord_queries.push_back(q);
    });
}

// Reads the answers to look up from standard input; an empty string, or why it failed.
std::string read_wanted(inputs &in) {
    size_t line_number = 0;
    bool well_formed = true;
    const bool read = each_line(stdin, [&](const char *line, size_t length) {
        if (!well_formed) return;
        ++line_number;
        if (length > 0 && line[length - 1] == '\n') --length;
        in.answers.emplace_back();
        well_formed = parse_answer(std::string_view(line, length), in.answers.back());
    });
    if (!read) return cannot_read("standard input", errno);
    if (!well_formed)
        return "line " + std::to_string(line_number) +
               " of standard input is not NAME, POSITION and query positions separated by tabs";
    return "";
}

int run(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const bool queries = argc == 4 && std::strcmp(argv[1], "queries") == 0;
    if (!queries && !(argc == 5 && std::strcmp(argv[1], "answers") == 0))
        return refuse(
            "expected queries and two query files, or answers, a place file and two "
            "query files (see --help)");
    // A million queries print tens of megabytes: out in large blocks.
    static char out_buffer[1 << 20];
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof(out_buffer));

    inputs in;
    std::string failure = read_id_queries(argv[argc - 2], in);
    if (failure.empty() && !queries) failure = read_wanted(in);
    // The coordinate queries are needed again only for the distances asked.
    bool distances = queries;
    for (const answer &a : in.answers) distances = distances || !a.queries.empty();
    if (failure.empty() && distances) failure = read_coord_queries(argv[argc - 1], in);
    if (!failure.empty()) return refuse(failure);
    if (queries) {
        print_queries(in);
    } else {
        carriers ids(in.id_queries);
        const int64_t places = read_places(argv[2], ids, in.answers);
        if (places < 0) return 2;
        print_answers(in, ids, places);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "answer_places: cannot write the answers: %s\n",
                     std::strerror(errno ? errno : EIO));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) { return run(argc, argv); }
