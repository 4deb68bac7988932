// Inputs a user may hand the programs without having written them: broken place files, odd
// query lines, a standard input that is closed or a directory. Each case runs every program of
// its kind once as a process and ends in its documented outcome: the read-failure line and
// status 1, or a complete run with the right answers. Never a crash, a hang or a silent wrong
// result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "record.h"
#include "support.h"

extern char **environ;

namespace {

enum query_kind { identifier, coordinate };

struct program {
    const char *name;
    query_kind kind;
};

const program programs[] = {
    {"keyscan", identifier},  {"keylist", identifier},   {"keyhalving", identifier},
    {"nearscan", coordinate}, {"nearsplit", coordinate},
};

// The result lines of a complete run, after checking the timing lines around them: reading,
// building, a query-time line after every result line, and the total at the end.
std::vector<std::string> result_lines(const std::string &out) {
    static const std::regex reading("Reading records: -?[0-9]+ms"),
        building("Building index: -?[0-9]+ms"), query_time("Query time: -?[0-9]+us"),
        total("Total query runtime: -?[0-9]+us");
    std::vector<std::string> lines = split_lines(out), results;
    if (lines.size() < 3 || lines.size() % 2 == 0) {
        ADD_FAILURE() << "not a complete run:\n" << out.substr(0, 2000);
        return results;
    }
    EXPECT_TRUE(std::regex_match(lines[0], reading)) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], building)) << lines[1];
    EXPECT_TRUE(std::regex_match(lines.back(), total)) << lines.back();
    for (size_t i = 2; i + 1 < lines.size(); i += 2) {
        results.push_back(lines[i]);
        EXPECT_TRUE(std::regex_match(lines[i + 1], query_time)) << lines[i + 1];
    }
    return results;
}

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
        for (const program &p : programs) {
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
        for (const program &p : programs) {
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

// Runs `program` on `places` with standard input closed (`input` null) or opened on `input`.
run_result run_with_stdin(const std::string &program, const std::string &places,
                          const char *input) {
    temp_dir io;
    std::string out = io.path() + "/stdout", err = io.path() + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input)
        posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
    else
        posix_spawn_file_actions_addclose(&actions, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string arg0 = program, arg1 = places;
    char *argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {-1, "", "cannot start " + program};
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    auto slurp = [](const std::string &path) {
        std::string text;
        if (FILE *f = fopen(path.c_str(), "rb")) {
            for (int c; (c = fgetc(f)) != EOF;) text += static_cast<char>(c);
            fclose(f);
        }
        return text;
    };
    int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return {status, slurp(out), slurp(err)};
}

TEST(BadInput, StandardInputClosedOrADirectoryEndsTheQueriesAtOnce) {
    temp_dir dir;
    std::string places = dir.write("places.tsv", place_file({known}));
    for (const char *input : {static_cast<const char *>(nullptr), dir.path().c_str()}) {
        for (const program &p : programs) {
            SCOPED_TRACE(std::string(input ? "a directory" : "closed") + ", " + p.name);
            run_result run = run_with_stdin(program_path(p.name), places, input);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(result_lines(run.out), std::vector<std::string>{});
            EXPECT_NE(run.out.find("Total query runtime: 0us\n"), std::string::npos);
        }
    }
}

}  // namespace
