// search_trace: the data behind the search pictures. It loads a place file with the programs'
// own reader and runs the real strategies with their observation hooks, then prints what it saw
// as JSON for the drawer (pictures.py):
//   near: nearsplit's tree as its build makes it (the split lines with their cells) and, per
//         query, the nodes that its descent examines, in order, beside the same tree searched on
//         the query's side of each split line first;
//   key:  per identifier, the pair indices that keyhalving's halving search probes, beside how
//         far keylist's and keyscan's scans go for the same identifier.
// Status 0 after a complete trace, 2 for a wrong command line or input that cannot be traced,
// 1 when the output cannot be written.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "euclidean_distance.h"
#include "indexed_data.h"
#include "keyhalving.h"
#include "keylist.h"
#include "keyscan.h"
#include "naive_data.h"
#include "nearsplit.h"
#include "nearsplit_oracles.h"
#include "record.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The strategies' observation hooks and the k-d tree's node type are named in this block and
// nowhere else in the file (their headers are keyhalving.h and nearsplit.h, included above), so
// that a change of their names or headers is a change here alone. The hooks exist only in the
// strategies library, which this tool links.
using kd_node = nearsplit::node;

std::vector<const kd_node *> *examined_into = nullptr;
std::vector<int> *probes_into = nullptr;

// nearsplit's lookup_kdtree, with every node that its descent examines appended to `seen`.
const record *watched_kdtree_lookup(kd_node *root, const double query[2],
                                    std::vector<const kd_node *> &seen) {
    examined_into = &seen;
    nearsplit::examine_hook = [](const kd_node *t) { examined_into->push_back(t); };
    const record *answer = nearsplit::lookup_kdtree(root, query[0], query[1]);
    nearsplit::examine_hook = nullptr;
    examined_into = nullptr;
    return answer;
}

// keyhalving's lookup_indexed, with every pair index that it probes appended to `seen`.
const record *watched_halving_lookup(indexed_data *sorted, int64_t needle, std::vector<int> &seen) {
    probes_into = &seen;
    keyhalving::probe_hook = [](int index) { probes_into->push_back(index); };
    const record *answer = keyhalving::lookup_indexed(sorted, needle);
    keyhalving::probe_hook = nullptr;
    probes_into = nullptr;
    return answer;
}
// ---------------------------------------------------------------------------------------------

// The near-side-first search of nearsplit_oracles.h, which no program uses, with every node it
// examines appended to `seen`.
const record *near_side_first_lookup(kd_node *root, const double query[2],
                                     std::vector<const kd_node *> &seen) {
    return nearsplit::near_side_first_search(root, query[0], query[1],
                                             [&seen](const kd_node *t) { seen.push_back(t); })
        .closest;
}

const char usage[] =
    "Usage: search_trace near PLACES [--depth D] [--dots N] LON LAT [LON LAT ...]\n"
    "       search_trace near PLACES --summary LON LAT [LON LAT ...]\n"
    "       search_trace key PLACES ID [ID ...]\n"
    "\n"
    "Runs the real strategies over the place file PLACES and prints, as JSON, what the search\n"
    "pictures show. A query argument \"-\" reads further queries from standard input, as\n"
    "numbers separated by white space.\n"
    "\n"
    "  near       nearsplit's split lines (each with its cell) down to depth D (default 6), a\n"
    "             sample of at most N places (default 20000), and per query the nodes that\n"
    "             nearsplit's descent examines, in order, beside the same tree searched near\n"
    "             side first; --summary prints only the counts and the answers per query\n"
    "  key        per identifier, the pair indices keyhalving's search probes, and how many\n"
    "             pairs and records keylist's and keyscan's scans look at\n"
    "\n"
    "Status 2 for a wrong command line or a place file that cannot be read or holds no places.\n";

// A wrong command line or input: the message on standard error, status 2.
int refuse(const std::string &message) {
    std::fprintf(stderr, "search_trace: %s\n", message.c_str());
    return 2;
}

bool parse_double(std::string_view text, double &value) {
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

bool parse_int64(std::string_view text, int64_t &value) {
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// A whole number from min up; false for anything else, an overflow included.
bool parse_at_least(std::string_view text, int min, int &value) {
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= min;
}

// Appends every white-space separated word of standard input to `coordinates` (finite numbers)
// or to `identifiers` (64-bit whole numbers); false for any other word or a failed read.
bool read_stdin_words(std::vector<double> *coordinates, std::vector<int64_t> *identifiers) {
    std::string word;
    for (int c = std::getchar();; c = std::getchar()) {
        if (c != EOF && !std::isspace(c)) {
            word += static_cast<char>(c);
            continue;
        }
        if (!word.empty()) {
            double d;
            int64_t i;
            if (coordinates && parse_double(word, d))
                coordinates->push_back(d);
            else if (identifiers && parse_int64(word, i))
                identifiers->push_back(i);
            else
                return false;
            word.clear();
        }
        if (c == EOF) return !std::ferror(stdin);
    }
}

// The JSON text, built in memory and written once at the end.
struct json {
    std::string text;

    json &raw(std::string_view s) {
        text += s;
        return *this;
    }
    // The shortest form that reads back as the same double; null for a value that is not
    // finite, which JSON cannot hold.
    json &number(double v) {
        if (!std::isfinite(v)) return raw("null");
        char buffer[32];
        char *end = std::to_chars(buffer, buffer + sizeof(buffer), v).ptr;
        text.append(buffer, end);
        return *this;
    }
    json &integer(int64_t v) { return raw(std::to_string(v)); }
    // The bytes of s, with what JSON requires escaped; other bytes pass unchanged, so the
    // reader decides what to make of text that is not UTF-8.
    json &string(const char *s) {
        text += '"';
        for (; *s; ++s) {
            const unsigned char c = static_cast<unsigned char>(*s);
            if (c == '"' || c == '\\') {
                text += '\\';
                text += static_cast<char>(c);
            } else if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof(escape), "\\u%04x", c);
                text += escape;
            } else {
                text += static_cast<char>(c);
            }
        }
        text += '"';
        return *this;
    }
};

// Writes the JSON on standard output; status 1 when the write fails.
int emit(const json &out) {
    std::fwrite(out.text.data(), 1, out.text.size(), stdout);
    if (std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "search_trace: cannot write the trace: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

// An answer record: its name, identifier, coordinates and distance from the query.
void write_answer(json &out, const record *r, const double query[2]) {
    const double point[2] = {r->lon, r->lat};
    out.raw("{\"name\": ").string(r->name).raw(", \"osm_id\": ").integer(r->osm_id);
    out.raw(", \"lon\": ").number(r->lon).raw(", \"lat\": ").number(r->lat);
    out.raw(", \"distance\": ").number(calc_euclidean(query, point)).raw("}");
}

// A node's place in the tree: its pre-order position (0 for the root) and its depth.
struct node_place {
    int id;
    int depth;
};

// Every node by its pre-order position, with the cell it splits: the box that its ancestors'
// split lines leave to it, each side NaN (written as null) where no ancestor bounds it.
struct tree_walk {
    std::unordered_map<const kd_node *, node_place> places;
    json *splits;  // receives the split lines of the nodes above max_depth that have a subtree
    int max_depth;
    int height = 0;
    bool first = true;

    void visit(const kd_node *t, int depth, double west, double south, double east, double north) {
        if (!t) return;
        const int id = static_cast<int>(places.size());
        places[t] = {id, depth};
        height = std::max(height, depth + 1);
        const double at = t->point[t->axis];
        if (depth < max_depth && (t->left || t->right)) {
            splits->raw(first ? "\n  " : ",\n  ");
            first = false;
            splits->raw("{\"node\": ").integer(id).raw(", \"depth\": ").integer(depth);
            splits->raw(", \"axis\": ").integer(t->axis).raw(", \"at\": ").number(at);
            splits->raw(", \"cell\": [").number(west).raw(", ").number(south).raw(", ");
            splits->number(east).raw(", ").number(north).raw("]}");
        }
        // A split coordinate that is not a number bounds neither side.
        const bool bounds = std::isfinite(at);
        if (t->axis == 0) {
            visit(t->left, depth + 1, west, south, bounds ? at : east, north);
            visit(t->right, depth + 1, bounds ? at : west, south, east, north);
        } else {
            visit(t->left, depth + 1, west, south, east, bounds ? at : north);
            visit(t->right, depth + 1, west, bounds ? at : south, east, north);
        }
    }
};

void write_examined(json &out, const std::vector<const kd_node *> &seen, const tree_walk &walk) {
    out.raw("[");
    for (size_t i = 0; i < seen.size(); ++i) {
        const node_place p = walk.places.at(seen[i]);
        out.raw(i ? ", [" : "[").integer(p.id).raw(", ").integer(p.depth).raw(", ");
        out.number(seen[i]->point[0]).raw(", ").number(seen[i]->point[1]).raw("]");
    }
    out.raw("]");
}

struct near_options {
    int depth = 6;
    int dots = 20000;
    bool summary = false;
    std::vector<double> queries;  // lon, lat, lon, lat, ...
};

int trace_near(record *rs, int n, const near_options &o) {
    json out;
    out.raw("{\"mode\": \"near\", \"places\": ").integer(n);

    // The extent and the sample come from the file's order, before the build reorders it.
    double west = INFINITY, south = INFINITY, east = -INFINITY, north = -INFINITY;
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(rs[i].lon) || !std::isfinite(rs[i].lat)) continue;
        west = std::min(west, rs[i].lon);
        east = std::max(east, rs[i].lon);
        south = std::min(south, rs[i].lat);
        north = std::max(north, rs[i].lat);
    }
    out.raw(", \"extent\": ");
    if (west <= east) {
        out.raw("[").number(west).raw(", ").number(south).raw(", ").number(east).raw(", ");
        out.number(north).raw("]");
    } else {
        out.raw("null");  // no place has two finite coordinates
    }
    if (!o.summary) {
        // Evenly spread over the file: record i * n / dots for the i-th dot.
        const int64_t dots = std::min<int64_t>(n, o.dots);
        out.raw(", \"dots_of\": ").integer(n).raw(", \"dots\": [");
        bool first = true;
        for (int64_t i = 0; i < dots; ++i) {
            const record &r = rs[i * n / dots];
            if (!std::isfinite(r.lon) || !std::isfinite(r.lat)) continue;
            out.raw(first ? "[" : ", [").number(r.lon).raw(", ").number(r.lat).raw("]");
            first = false;
        }
        out.raw("]");
    }

    kd_node *root = nearsplit::mk_kdtree(rs, n);
    json splits;
    tree_walk walk{{}, &splits, o.summary ? 0 : o.depth};
    walk.places.reserve(static_cast<size_t>(n));
    walk.visit(root, 0, NAN, NAN, NAN, NAN);
    out.raw(", \"height\": ").integer(walk.height);
    if (!o.summary) out.raw(", \"depth\": ").integer(o.depth).raw(", \"splits\": [");
    if (!o.summary) out.raw(splits.text).raw("]");

    out.raw(", \"queries\": [");
    std::vector<const kd_node *> seen;
    for (size_t q = 0; q < o.queries.size(); q += 2) {
        const double query[2] = {o.queries[q], o.queries[q + 1]};
        out.raw(q ? ",\n {" : "\n {").raw("\"query\": [").number(query[0]).raw(", ");
        out.number(query[1]).raw("]");
        struct {
            const char *name;
            const record *(*lookup)(kd_node *, const double *, std::vector<const kd_node *> &);
        } descents[] = {
            {"nearsplit", watched_kdtree_lookup},
            {"near_side_first", near_side_first_lookup},
        };
        for (const auto &d : descents) {
            seen.clear();
            const record *answer = d.lookup(root, query, seen);
            out.raw(", \"").raw(d.name).raw("\": {\"answer\": ");
            write_answer(out, answer, query);
            out.raw(", \"examined_count\": ").integer(static_cast<int64_t>(seen.size()));
            if (!o.summary) write_examined(out.raw(", \"examined\": "), seen, walk);
            out.raw("}");
        }
        out.raw("}");
    }
    out.raw("]}");
    nearsplit::free_kdtree(root);
    return emit(out);
}

int trace_key(record *rs, int n, const std::vector<int64_t> &ids) {
    json out;
    out.raw("{\"mode\": \"key\", \"places\": ").integer(n);
    indexed_data *sorted = keyhalving::mk_indexed(rs, n);
    indexed_data *in_file_order = keylist::mk_indexed(rs, n);
    naive_data *records = mk_naive(rs, n);
    out.raw(", \"first_id\": ").integer(sorted->irs[0].osm_id);
    out.raw(", \"last_id\": ").integer(sorted->irs[n - 1].osm_id);
    out.raw(", \"queries\": [");
    std::vector<int> probes;
    for (size_t q = 0; q < ids.size(); ++q) {
        const int64_t needle = ids[q];
        probes.clear();
        const record *answer = watched_halving_lookup(sorted, needle, probes);
        // Where the identifier stands, or would stand, among the sorted identifiers.
        const index_record *at =
            std::partition_point(sorted->irs, sorted->irs + n,
                                 [needle](const index_record &p) { return p.osm_id < needle; });
        out.raw(q ? ",\n {" : "\n {").raw("\"id\": ").integer(needle);
        out.raw(", \"position\": ").integer(at - sorted->irs).raw(", \"answer\": ");
        if (answer) {
            out.raw("{\"name\": ").string(answer->name).raw(", \"lon\": ").number(answer->lon);
            out.raw(", \"lat\": ").number(answer->lat).raw("}");
        } else {
            out.raw("null");
        }
        out.raw(", \"keyhalving\": {\"probes\": [");
        for (size_t i = 0; i < probes.size(); ++i) {
            out.raw(i ? ", [" : "[").integer(probes[i]).raw(", ");
            out.integer(sorted->irs[probes[i]].osm_id).raw("]");
        }
        out.raw("]}");
        // Both scans stop at their first match in file order and look at everything when there
        // is none, so the record each returns tells how far it went.
        const record *listed = keylist::lookup_indexed(in_file_order, needle);
        const record *scanned = keyscan::lookup_naive(records, needle);
        out.raw(", \"keylist\": {\"scanned\": ").integer(listed ? listed - rs + 1 : n);
        out.raw("}, \"keyscan\": {\"scanned\": ").integer(scanned ? scanned - rs + 1 : n);
        out.raw("}}");
    }
    out.raw("]}");
    free_naive(records);
    free_indexed(in_file_order);
    free_indexed(sorted);
    return emit(out);
}

int run(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc < 4 || (std::strcmp(argv[1], "near") != 0 && std::strcmp(argv[1], "key") != 0))
        return refuse("expected near or key, a place file and queries (see search_trace --help)");
    const bool near = std::strcmp(argv[1], "near") == 0;
    const char *path = argv[2];

    near_options options;
    std::vector<int64_t> ids;
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (near && (arg == "--depth" || arg == "--dots")) {
            int &value = arg == "--depth" ? options.depth : options.dots;
            if (i + 1 == argc || !parse_at_least(argv[i + 1], 1, value))
                return refuse(std::string(arg) + " takes a whole number of 1 or more, not '" +
                              (i + 1 < argc ? argv[i + 1] : "") + "'");
            ++i;
        } else if (near && arg == "--summary") {
            options.summary = true;
        } else if (arg == "-") {
            // Standard input: numbers separated by white space, for query sets longer than a
            // command line may be.
            if (!read_stdin_words(near ? &options.queries : nullptr, near ? nullptr : &ids))
                return refuse(
                    "standard input holds something other than numbers, or cannot "
                    "be read");
        } else if (near) {
            double value;
            if (!parse_double(arg, value))
                return refuse("a query coordinate must be a finite number, not '" +
                              std::string(arg) + "'");
            options.queries.push_back(value);
        } else {
            int64_t value;
            if (!parse_int64(arg, value))
                return refuse("an identifier must be a whole number in the 64-bit range, not '" +
                              std::string(arg) + "'");
            ids.push_back(value);
        }
    }
    if (near && (options.queries.empty() || options.queries.size() % 2 != 0))
        return refuse("queries come as pairs of numbers, LON LAT");
    if (!near && ids.empty()) return refuse("expected at least one identifier");

    int n = 0;
    record *rs = read_records(path, &n);
    if (!rs)
        return refuse(std::string("cannot read ") + path + ": " +
                      (errno == EINVAL ? "its first line is not the place-file header"
                                       : std::strerror(errno)));
    int status;
    if (n == 0)
        status = refuse(std::string(path) + " holds no places: nothing to draw");
    else
        status = near ? trace_near(rs, n, options) : trace_key(rs, n, ids);
    free_records(rs, n);
    return status;
}

}  // namespace

int main(int argc, char **argv) { return run(argc, argv); }
