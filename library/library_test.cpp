// The library-backed programs run as processes on small place files with ties, duplicates,
// places without a position, an empty file and a single place: the nearest-place ones answer at
// the smallest distance, keyhash and keyswiss print exactly what keyscan prints. Then their
// builds and lookups with the k-th allocation failing, which must end in the orderly
// out-of-memory exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "euclidean_distance.h"
#include "library_strategies.h"
#include "record.h"
#include "support.h"

namespace {

struct place {
    std::string name, osm_id, lon, lat;
};

struct place_file_case {
    const char *name;
    std::vector<place> places;
    std::string queries;
};

// Places with their identifiers and positions drawn from a few values, so that many share them
// and many queries tie; some places have no position.
place_file_case generated_case() {
    std::mt19937_64 random(20240917);
    std::uniform_int_distribution<int> cell(-8, 8), id(-300, 300), share(0, 99);
    std::uniform_real_distribution<double> anywhere(-10, 10);
    place_file_case c{"generated", {}, ""};
    for (int i = 0; i < 2000; ++i) {
        const int s = share(random);
        std::string lon = s < 5 ? "nan" : std::to_string(cell(random) * 0.5);
        std::string lat = s >= 3 && s < 8 ? "nan" : std::to_string(cell(random) * 0.5);
        if (s >= 90) lon = std::to_string(anywhere(random)), lat = std::to_string(anywhere(random));
        c.places.push_back({"P" + std::to_string(i), std::to_string(id(random)), lon, lat});
    }
    for (int i = 0; i < 300; ++i) {
        c.queries += std::to_string(id(random)) + "\n";
        // On the grid's lines, between them, or anywhere.
        const double lon = i % 3 ? cell(random) * 0.25 : anywhere(random),
                     lat = i % 3 ? cell(random) * 0.25 : anywhere(random);
        c.queries += std::to_string(lon) + " " + std::to_string(lat) + "\n";
    }
    return c;
}

// Each file with queries of both kinds: a coordinate program skips the identifier lines (they
// hold one number) and an identifier program reads only the leading integer of a coordinate
// line, so each kind gets its own queries and more of the other's.
std::vector<place_file_case> cases() {
    const std::string max = std::to_string(INT64_MAX), min = std::to_string(INT64_MIN);
    return {
        {"ties and duplicates",
         {{"A", "42", "1", "1"},
          {"A2", "42", "1", "1"},
          {"C", "7", "3", "1"},
          {"D", "0", "-1", "-1"},
          {"E", "4294967297", "5", "5"},
          {"F", "-5", "179.5", "10"},
          {"G", "7", "-179.5", "10"},
          {"Max", max, "0", "-90"},
          {"Min", min, "0", "90"}},
         // (0, 0): A, A2 and D tie; (2, 1): A, A2 and C tie; (2, 3): C and E tie.
         "0 0\n2 1\n1 1\n2 3\n180 10\n-180 10\n100 -80\n42\n7\n0\n1\n4294967297\n-5\n5\n" + max +
             "\n" + min + "\n99\nletters\n\n"},
        {"places without a position",
         {{"N", "1", "nan", "1"},
          {"A", "2", "1", "1"},
          {"M", "3", "nan", "nan"},
          {"I", "4", "inf", "0"},
          {"B", "5", "50", "50"},
          {"L", "6", "2", "nan"}},
         "1 1\n0 0\n60 60\nnan 0\n0 nan\ninf 0\n-inf inf\n1e300 1e300\n1\n4\n6\n9\n"},
        {"nothing has a position",
         {{"N", "1", "nan", "nan"}, {"I", "2", "inf", "-inf"}},
         "0 0\nnan nan\n2\n"},
        {"an empty file", {}, "1 2\n42\n"},
        {"one place", {{"A", "17", "5", "5"}}, "5 5\n-180 -90\n1e300 0\nnan 1\n17\n18\n-17\n"},
        generated_case(),
    };
}

std::string write_places(const temp_dir &dir, const place_file_case &c) {
    std::vector<std::string> lines;
    for (const place &p : c.places) lines.push_back(place_line(p.name, p.osm_id, p.lon, p.lat));
    return dir.write("places.tsv", place_file(lines));
}

// Checks a nearest-place program's result lines against nearscan's: the same query echoed, the
// not-found line where nearscan has one, and otherwise a place of the file at nearscan's
// distance from the query, measured from the file's own coordinates.
void expect_nearest(const place_file_case &c, const std::vector<std::string> &got,
                    const std::vector<std::string> &scanned) {
    std::map<std::string, std::vector<double>> position;
    for (const place &p : c.places)
        position[p.name] = {strtod(p.lon.c_str(), nullptr), strtod(p.lat.c_str(), nullptr)};
    // The query that a result line echoes, and the distance of its answer from it.
    auto answer = [&](const std::string &line, std::string *echo, double *distance) {
        const size_t colon = line.find("): ");
        if (colon == std::string::npos) return false;
        *echo = line.substr(0, colon);
        double query[2];
        if (sscanf(line.c_str(), "(%lf,%lf)", &query[0], &query[1]) != 2) return false;
        const std::string rest = line.substr(colon + 3);
        if (rest == "not found") {
            *distance = -1;
            return true;
        }
        auto it = position.find(rest.substr(0, rest.rfind(" (")));
        if (it == position.end()) return false;
        *distance = nan_as_infinity(calc_euclidean(query, it->second.data()));
        return true;
    };
    ASSERT_EQ(got.size(), scanned.size());
    for (size_t q = 0; q < got.size(); ++q) {
        std::string echo, scanned_echo;
        double distance, scanned_distance;
        ASSERT_TRUE(answer(got[q], &echo, &distance)) << got[q];
        ASSERT_TRUE(answer(scanned[q], &scanned_echo, &scanned_distance)) << scanned[q];
        EXPECT_EQ(echo, scanned_echo);
        // Exact: the programs measure with the same function from the same coordinates.
        EXPECT_EQ(distance, scanned_distance) << got[q] << " / nearscan: " << scanned[q];
    }
}

// The library programs are those of the one list of programs that were built (support.h).
TEST(LibraryPrograms, AnswerAsTheirLinearTwinsOnEveryPlaceFile) {
    for (const place_program &program : place_programs) {
        if (program.origin != program_origin::library) continue;
        SCOPED_TRACE(program.name);
        const char *twin = program.kind == coordinate ? "nearscan" : "keyscan";
        for (const place_file_case &c : cases()) {
            SCOPED_TRACE(c.name);
            temp_dir dir;
            const std::string places = write_places(dir, c);
            run_result run = run_program(program_path(program.name), {places}, c.queries);
            run_result reference = run_program(program_path(twin), {places}, c.queries);
            ASSERT_EQ(run.status, 0) << run.err;
            ASSERT_EQ(reference.status, 0) << reference.err;
            EXPECT_EQ(run.err, "");
            if (program.kind == identifier)
                EXPECT_EQ(result_lines(run.out), result_lines(reference.out));
            else
                expect_nearest(c, result_lines(run.out), result_lines(reference.out));
        }
    }
}

TEST(LibraryPrograms, RefuseAWrongCommandLineAndAnUnreadableFile) {
    temp_dir dir;
    const std::string missing = dir.path() + "/missing.tsv";
    for (const place_program &program : place_programs) {
        if (program.origin != program_origin::library) continue;
        SCOPED_TRACE(program.name);
        const std::string path = program_path(program.name);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{}, std::vector<std::string>{missing, missing}}) {
            run_result run = run_program(path, args, "1\n");
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "Usage: " + path + " FILE\n");
        }
        run_result run = run_program(path, {missing}, "1\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "Failed to read input from " + missing + " (errno: No such file or directory)\n");
    }
}

}  // namespace

// Running out of memory inside a library: this binary replaces the global operator new with one
// that can make the k-th allocation throw std::bad_alloc, as a library meets it on a file too
// large for the machine. AddressSanitizer brings its own operator new, so the sanitizer build
// skips the test.
#define NEW_REPLACED (!SANITIZED_BUILD)

namespace {
bool watching = false;
long allocations = 0;
long fail_at = 0;  // 0: none fails
}  // namespace

#if NEW_REPLACED
// The standard library's operator new[] and operator delete are kept: they call this operator
// new and free.
void *operator new(size_t size) {
    if (watching && ++allocations == fail_at) throw std::bad_alloc();
    if (void *p = malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
#endif

// Every library program built, from the one list of programs.
#define LISTED_STRATEGY(name, kind)       \
    namespace name {                      \
    extern const kind##_query::trio trio; \
    }
#include "library_strategy_list.inc"
#undef LISTED_STRATEGY

namespace {

strategy_under_test under_test(const char *name, const coord_query::trio *trio) {
    return {name, trio, nullptr};
}
strategy_under_test under_test(const char *name, const id_query::trio *trio) {
    return {name, nullptr, trio};
}

const strategy_under_test strategies[] = {
#define LISTED_STRATEGY(name, kind) under_test(#name, &name::trio),
#include "library_strategy_list.inc"
#undef LISTED_STRATEGY
};

// Builds `s`, looks up every place and releases the index, with allocation k failing, in a child
// process, since the orderly end is the end of the process. Returns the child's exit status
// (0 after a complete run, 2 after a wrong answer) and its standard error.
std::pair<int, std::string> build_and_find_in_child(const strategy_under_test &s, record *rs, int n,
                                                    long k) {
    run_result child = run_in_child([&] {
        allocations = 0;
        fail_at = k;
        watching = true;
        void *index = s.build(rs, n);
        bool right = true;
        for (int i = 0; i < n; ++i) right = right && s.finds(index, i);
        s.release(index);
        watching = false;
        return right ? 0 : 2;
    });
    return {child.status, child.err};
}

TEST(LibraryStrategies, EndInAnOrderlyWayWhenAnAllocationThrows) {
    if (!NEW_REPLACED) GTEST_SKIP() << "needs the standard library's operator new";
    temp_dir dir;
    const loaded_records places(write_allocation_fixture(dir));
    ASSERT_NE(places.rs, nullptr);
    record *rs = places.rs;
    const int n = places.n;
    for (const strategy_under_test &s : strategies) {
        SCOPED_TRACE(s.name);
        // Counts the allocations of a whole run: none fails.
        auto [status, err] = build_and_find_in_child(s, rs, n, 0);
        ASSERT_EQ(status, 0) << err;
        allocations = 0;
        fail_at = 0;
        watching = true;
        void *index = s.build(rs, n);
        const long built = allocations;
        for (int i = 0; i < n; ++i) s.finds(index, i);
        s.release(index);
        watching = false;
        const long reached = allocations;
        EXPECT_GE(reached, 1);
        for (long k = 1; k <= reached; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(reached));
            std::tie(status, err) = build_and_find_in_child(s, rs, n, k);
            EXPECT_EQ(status, 1) << err;
            EXPECT_EQ(err, k <= built ? "Failed to build index: out of memory\n"
                                      : "Failed to look up a query: out of memory\n");
        }
    }
}

}  // namespace
