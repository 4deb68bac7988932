// Inputs a user may hand the programs without having written them: broken place files, odd
// query lines, a standard input that is closed or a directory, an output that cannot be written.
// Each case runs every program of its kind once as a process and ends in its documented outcome:
// a failure message and status 1, or a complete run with the right answers. Never a crash, a hang
// or a silent wrong result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "record.h"
#include "support.h"

namespace {

// What one case ends in: the read-failure line naming `reason`, or a complete run whose result
// lines are `id_results` for an identifier program and `coord_results` for a coordinate one.
struct outcome {
    const char *reason = nullptr;  // strerror text of the failure, or null for a complete run
    std::vector<std::string> id_results;
    std::vector<std::string> coord_results;
};

void expect_outcome(const run_result &run, const std::string &path, query_kind k,
                    const outcome &o) {
    if (o.reason) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Failed to read input from " + path + " (errno: " + o.reason + ")\n");
        return;
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(result_lines(run.out), k == identifier ? o.id_results : o.coord_results);
}

// The same queries for every place-file case: one identifier, one coordinate pair.
const char id_query[] = "777\n";
const char coord_query[] = "5 5\n";
const std::string header = place_file_header;
const std::string header_names = header.substr(0, header.size() - 1);
const std::string known = place_line("Known", "777", "5", "5");
const outcome known_found = {
    nullptr, {"777: Known 5.000000 5.000000"}, {"(5.000000,5.000000): Known (5.000000,5.000000)"}};
const outcome refused = {"Invalid argument", {}, {}};

std::string swapped_header() {
    std::string swapped = header;
    swapped.replace(swapped.find("lon\tlat"), 7, "lat\tlon");
    return swapped;
}

// Bytes from the whole range, without digits, signs or points, so that no column of the
// garbage reads as a number: every garbage record has identifier 0 and lies at (0, 0).
std::string binary_garbage() {
    std::mt19937 random(8);
    std::string garbage;
    while (garbage.size() < 64 * 1024) {
        char c = static_cast<char>(random() % 256);
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') continue;
        if (std::string_view("iInN").find(c) != std::string_view::npos) continue;  // inf, nan
        garbage += c;
    }
    return garbage + "\n";
}

TEST(BadInput, PlaceFilesEndInTheirDocumentedOutcome) {
    temp_dir dir;
    std::string not_a_folder = dir.write("plain", "") + "/places.tsv";
    struct {
        const char *name;
        std::string path;  // the place file, written from `content` when empty
        std::string content;
        outcome expected;
    } cases[] = {
        {"a directory", dir.path(), "", {"Is a directory", {}, {}}},
        {"a path that cannot be opened", not_a_folder, "", {"Not a directory", {}, {}}},
        {"an empty file",
         "",
         "",
         {nullptr, {"777: not found"}, {"(5.000000,5.000000): not found"}}},
        {"a header with CRLF", "", header_names + "\r\n" + known, refused},
        {"a header with a trailing tab", "", header_names + "\t\n" + known, refused},
        {"a header without its line feed", "", header_names, refused},
        {"a header with two names swapped", "", swapped_header() + known, refused},
        {"a header followed by binary garbage", "", header + binary_garbage() + known, known_found},
        {"NUL bytes inside a line",
         "",
         // "Nu", NUL, "l" as the name; "777", NUL, "1" as the identifier
         place_file({place_line(std::string("Nu\0l", 4), std::string("777\0001", 5), "5", "5")}),
         {nullptr, {"777: Nu 5.000000 5.000000"}, {"(5.000000,5.000000): Nu (5.000000,5.000000)"}}},
        {"a single line of 64 MiB", "",
         place_file({place_line("Known", "777", "5", "5").insert(6, std::string(64 << 20, 'x'))}),
         known_found},
        {"a line of 100,000 tabs",
         "",
         place_file({std::string(100000, '\t') + "\n"}),
         {nullptr, {"777: not found"}, {"(5.000000,5.000000):  (0.000000,0.000000)"}}},
        {"a last line without its line feed", "", place_file({known.substr(0, known.size() - 1)}),
         known_found},
    };
    for (const auto &c : cases) {
        std::string path = c.path.empty() ? dir.write("places.tsv", c.content) : c.path;
        for (const place_program &p : place_programs) {
            SCOPED_TRACE(std::string(c.name) + ", " + p.name);
            run_result run = run_program(program_path(p.name), {path},
                                         p.kind == identifier ? id_query : coord_query);
            expect_outcome(run, path, p.kind, c.expected);
        }
    }
}

TEST(BadInput, OddQueryLinesAreAnsweredOrSkipped) {
    temp_dir dir;
    std::string places =
        dir.write("places.tsv", place_file({
                                    place_line("One", "1", "1", "1"),
                                    place_line("Max", "9223372036854775807", "10", "10"),
                                    place_line("Min", "-9223372036854775808", "-10", "-10"),
                                }));
    // An identifier line always queries its leading integer (0 without one), saturated to the
    // 64-bit range. A coordinate line without two numbers is skipped (no result line); one with
    // a number that is not finite, or so large that the places' distances round to one value,
    // is answered by any place, since every place is then equally far (a distance that is not
    // a number counts as infinitely far).
    struct {
        const char *line;
        std::vector<std::string> id_results;
        std::vector<std::string> coord_results;  // patterns
    } cases[] = {
        {"", {"0: not found"}, {}},
        {"text only", {"0: not found"}, {}},
        {"1", {"1: One 1.000000 1.000000"}, {}},
        {"1,1", {"1: One 1.000000 1.000000"}, {}},
        {"1 1",
         {"1: One 1.000000 1.000000"},
         {R"(\(1.000000,1.000000\): One \(1.000000,1.000000\))"}},
        {"nan", {"0: not found"}, {}},
        {"inf", {"0: not found"}, {}},
        {"nan nan", {"0: not found"}, {R"(\(nan,nan\): (One|Max|Min) .*)"}},
        {"nan 1", {"0: not found"}, {R"(\(nan,1.000000\): (One|Max|Min) .*)"}},
        {"inf -inf", {"0: not found"}, {R"(\(inf,-inf\): (One|Max|Min) .*)"}},
        {"1e999 1", {"1: One 1.000000 1.000000"}, {R"(\(inf,1.000000\): (One|Max|Min) .*)"}},
        {"99999999999999999999", {"9223372036854775807: Max 10.000000 10.000000"}, {}},
        {"18446744073709551617 5",
         {"9223372036854775807: Max 10.000000 10.000000"},
         {R"(\(18446744073709551616.000000,5.000000\): (One|Max|Min) .*)"}},
        {"-99999999999999999999", {"-9223372036854775808: Min -10.000000 -10.000000"}, {}},
    };
    for (const auto &c : cases) {
        for (const place_program &p : place_programs) {
            SCOPED_TRACE(std::string("\"") + c.line + "\", " + p.name);
            run_result run =
                run_program(program_path(p.name), {places}, std::string(c.line) + "\n");
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            std::vector<std::string> results = result_lines(run.out);
            if (p.kind == identifier) {
                EXPECT_EQ(results, c.id_results);
                continue;
            }
            ASSERT_EQ(results.size(), c.coord_results.size());
            for (size_t i = 0; i < results.size(); ++i)
                EXPECT_TRUE(std::regex_match(results[i], std::regex(c.coord_results[i])))
                    << results[i];
        }
    }
}

// Where a run's standard input comes from and its standard output goes.
enum class source { queries, directory, closed };
enum class sink { file, full_disk, closed, gone_reader };

struct stream_run {
    int status;       // exit status, or 128 + signal number
    std::string out;  // standard output, when it went to a file
    std::string err;  // standard error
    off_t consumed;   // how far the program read into its standard input file
};

// Runs `program` on `places` with its standard streams set up as asked, under a limit on its
// address space when `memory_limit` is not 0. A gone reader is a pipe whose read end is closed
// before the program starts.
stream_run run_with_streams(const std::string &program, const std::string &places, source from,
                            const std::string &queries, sink to, bool sigpipe_ignored,
                            rlim_t memory_limit) {
    temp_dir io;
    int in_fd = from == source::queries     ? open(queries.c_str(), O_RDONLY)
                : from == source::directory ? open(io.path().c_str(), O_RDONLY | O_DIRECTORY)
                                            : -1;
    int out_fd = -1;
    if (to == sink::full_disk) out_fd = open("/dev/full", O_WRONLY);
    if (to == sink::gone_reader) {
        int ends[2];
        if (pipe(ends) != 0) return {-1, "", "pipe failed", 0};
        close(ends[0]);
        out_fd = ends[1];
    }
    process_setup setup;
    setup.in = in_fd >= 0 ? in_fd : process_setup::closed;
    setup.out = out_fd >= 0 ? out_fd : process_setup::closed;
    if (to == sink::file) setup.out = process_setup::read_back;
    setup.sigpipe_ignored = sigpipe_ignored;
    setup.memory = memory_limit;
    run_result run = run_process(program, {program, places}, "", setup);
    if (out_fd >= 0) close(out_fd);
    off_t consumed = in_fd >= 0 ? lseek(in_fd, 0, SEEK_CUR) : 0;
    if (in_fd >= 0) close(in_fd);
    return {run.status, run.out, run.err, consumed};
}

// Output that cannot be written and queries that cannot be read are failures: a message on
// standard error and status 1 (or the signal's end for a broken pipe with SIGPIPE at its default),
// after the output of the queries answered so far. Output that fails on the way stops the run
// before it has read all its queries.
TEST(BadInput, OutputAndInputFaultsEndInAFailure) {
    temp_dir dir;
    std::string places = dir.write("places.tsv", place_file({known}));
    const int many = 100000;       // answers for several blocks of output
    const size_t huge = 40 << 20;  // a query line beyond the memory limit below
    const rlim_t memory_limit = 32 << 20;
    const std::string lost = "Failed to write output (errno: ";
    const std::string unread = "Failed to read queries (errno: ";
    struct {
        const char *name;
        source from;
        int queries;     // lines of the known query, when reading from a file
        bool huge_line;  // then one line too long to be held under the memory limit
        sink to;
        bool sigpipe_ignored;
        int status;
        std::string err;
        int answered;  // found lines printed before the total, when output goes to a file
    } cases[] = {
        {"output to a full disk, one query", source::queries, 1, false, sink::full_disk, false, 1,
         lost + "No space left on device)\n", 0},
        {"output to a full disk", source::queries, many, false, sink::full_disk, false, 1,
         lost + "No space left on device)\n", 0},
        {"output closed", source::queries, many, false, sink::closed, false, 1,
         lost + "Bad file descriptor)\n", 0},
        {"output to a pipe without reader, SIGPIPE ignored", source::queries, many, false,
         sink::gone_reader, true, 1, lost + "Broken pipe)\n", 0},
        {"output to a pipe without reader", source::queries, many, false, sink::gone_reader, false,
         128 + SIGPIPE, "", 0},
        {"input a directory", source::directory, 0, false, sink::file, false, 1,
         unread + "Is a directory)\n", 0},
        {"input closed", source::closed, 0, false, sink::file, false, 1,
         unread + "Bad file descriptor)\n", 0},
        {"a query line that cannot be allocated", source::queries, 1, true, sink::file, false, 1,
         unread + "Cannot allocate memory)\n", 1},
        {"empty input", source::queries, 0, false, sink::file, false, 0, "", 0},
    };
    for (const auto &c : cases) {
        // The sanitizers reserve far more address space than any limit that would still let a
        // line be refused.
        if (c.huge_line && sanitized_build) continue;
        for (const place_program &p : place_programs) {
            SCOPED_TRACE(std::string(c.name) + ", " + p.name);
            const std::string query = p.kind == identifier ? id_query : coord_query;
            std::string input;
            for (int i = 0; i < c.queries; ++i) input += query;
            if (c.huge_line) input += std::string(huge, 'x') + "\n";
            std::string queries = dir.write("queries", input);
            stream_run run = run_with_streams(program_path(p.name), places, c.from, queries, c.to,
                                              c.sigpipe_ignored, c.huge_line ? memory_limit : 0);
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.err, c.err);
            if (c.to == sink::file) {
                const std::vector<std::string> &found =
                    p.kind == identifier ? known_found.id_results : known_found.coord_results;
                std::vector<std::string> expected;
                for (int i = 0; i < c.answered; ++i) expected.push_back(found[0]);
                EXPECT_EQ(result_lines(run.out), expected);
            } else if (c.queries == many) {
                EXPECT_LT(run.consumed, static_cast<off_t>(input.size() / 2))
                    << "answered queries after its output was lost";
            }
        }
    }
}

}  // namespace
