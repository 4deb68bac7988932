// placecheck run as a process: one small file per kind of finding with the status and the
// report it must give, the bundled sample as a clean file, and the command-line and output
// failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record.h"
#include "support.h"

namespace {

// Writes each small place file to a temporary directory, runs placecheck on it and compares the
// exit status and the report with a table row. Faulty files are mostly a good header or line with
// one spot edited, so a finding can be traced to that edit. The first test also loads the same
// file through read_records, which ties status 1 to a refusal by the reader itself. The later
// tests cover the sample, and failures whose messages go to standard error instead of the report.
struct check_case {
    const char *title;
    // Built with an explicit length where it holds a zero byte: the "Ber\0lin" row passes 7,
    // without which the text would stop after "Ber".
    std::string text;                    // the whole file
    int status;                          // 0 clean, 1 refused, 3 loads with findings
    std::vector<std::string> fragments;  // each must appear in the report
};

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    // `from` must occur in `text`. Otherwise find gives npos and replace throws std::out_of_range,
    // so a row whose edit no longer fits fails loudly instead of testing an unedited file.
    text.replace(text.find(from), from.size(), to);
    return text;
}

std::string header_with(const std::string &from, const std::string &to) {
    return replaced(place_file_header, from, to);
}

std::string blank_lines(int count) {
    std::string text = place_file_header;
    for (int i = 0; i < count; ++i) text += "\n";
    return text;
}

// Rows edit this line by its content: they need a place rank of 16 between tabs, en:Berlin as
// wikipedia, and an empty last column, so that the line ends in a tab and a line feed. Dropping
// that tab leaves 22, and en:Berlin becomes the text after the last one.
const std::string good = place_line("Berlin", "240109189", "13.3888599", "52.5170365");

TEST(Placecheck, ReportsEachKindOfFindingWithItsLineAndStatus) {
    const std::vector<check_case> cases = {
        {"a clean file, numbers with white space around them",
         place_file({good, place_line("Rome", "41", " 12.48 ", "+41.89")}),
         0,
         {"2 records", "no findings"}},
        {"a byte-order mark",
         "\xEF\xBB\xBF" + place_file({good}),
         1,
         {":1: expected the place-file header", "'\\xEF\\xBB\\xBFname\\talternative_names",
          "byte-order mark (\\xEF\\xBB\\xBF)", "the programs refuse this file"}},
        {"a carriage return",
         header_with("\n", "\r\n") + good,
         1,
         {"housenumbers\\r\\n'", "carriage return (\\r) before the line feed"}},
        {"a trailing space",
         header_with("\n", " \n") + good,
         1,
         {"white space after the last name: ' '"}},
        {"a misspelt name",
         header_with("\tlon\t", "\tLon\t") + good,
         1,
         {"column 7: expected 'lon', found 'Lon'"}},
        {"a missing name",
         header_with("\tclass\t", "\t") + good,
         1,
         {"23 names, expected 24", "missing name 'class'"}},
        {"a header without its line feed", header_with("\n", ""), 1, {"no line feed"}},
        {"an empty file",
         "",
         3,
         {"found an empty file", "0 records", "empty file (no header line)"}},
        {"a blank line",
         place_file({good, "\n", good}),
         3,
         {":3: blank line", "without a name at 0,0",
          "blank lines (places without a name at 0,0): 1 line (3)"}},
        {"a short line",
         place_file({"Nowhere\t\t7\n"}),
         3,
         {":2: 2 tabs, expected 23: columns 3 (osm_type) to 24 (housenumbers) get no value",
          "osm_id, lon and lat as 0", "the text after the last tab, '7', is dropped"}},
        {"a last column without its tab",
         place_file({replaced(good, "\t\n", "\n")}),
         3,
         {"22 tabs, expected 23: columns 23 (wikipedia) to 24 (housenumbers) get no value",
          "'en:Berlin', is dropped"}},
        {"a long line",
         place_file({replaced(good, "\n", "\textra\n")}),
         3,
         {"24 tabs, expected 23: the text after the 24th tab, 'extra', is ignored"}},
        {"a carriage return at a line's end",
         place_file({replaced(good, "\n", "\r\n")}),
         3,
         {":2: the line ends with a carriage return"}},
        {"text that is not a number",
         place_file({place_line("A", "12abc", "east", "52.5")}),
         3,
         {"column 4 (osm_id): expected a number, found '12abc': read as 12, the text after",
          "column 7 (lon): expected a number, found 'east': read as 0"}},
        {"numbers beyond their range",
         place_file({place_line("A", "99999999999999999999", "13.4", "1e400")}),
         3,
         {"column 4 (osm_id): '99999999999999999999' is beyond the range of a 64-bit integer: "
          "read as 9223372036854775807",
          "column 8 (lat): '1e400' is beyond the range of a double: read as inf"}},
        {"a place rank beyond 32 bits",
         place_file({replaced(good, "\t16\t", "\t3000000000\t")}),
         3,
         {"column 9 (place_rank): '3000000000' is beyond the range of a 32-bit integer"}},
        {"a coordinate that is not finite",
         place_file({place_line("A", "1", "nan", "0")}),
         3,
         {"column 7 (lon): expected a finite coordinate, found 'nan'", "lon or lat not finite"}},
        {"coordinates outside the globe",
         place_file({place_line("A", "1", "180.5", "0"), place_line("B", "2", "0", "-90.01")}),
         3,
         {":2: column 7 (lon): expected -180..180, found '180.5'",
          ":3: column 8 (lat): expected -90..90, found '-90.01'"}},
        {"a repeated identifier",
         place_file({place_line("A", "5", "1", "1"), place_line("B", "0", "1", "1"),
                     place_line("C", "5", "1", "1"), place_line("D", "0", "1", "1")}),
         3,
         {":4: osm_id 5 is already on an earlier line", ":5: osm_id 0 is already",
          "osm_id already on an earlier line: 2 lines (4, 5)"}},
        {"identifiers that read as the same number",
         place_file({place_line("A", "", "1", "1"), place_line("B", "abc", "1", "1"),
                     place_line("C", "0", "1", "1"),
                     place_line("D", "99999999999999999999", "1", "1"),
                     place_line("E", "99999999999999999998", "1", "1"), "\n", "Short\n"}),
         3,
         {":3: osm_id 0 is already on an earlier line", ":4: osm_id 0 is already",
          ":6: osm_id 9223372036854775807 is already", ":7: osm_id 0 is already",
          ":8: osm_id 0 is already", "osm_id already on an earlier line: 5 lines (3, 4, 6, 7, 8)"}},
        {"invalid UTF-8",
         place_file({place_line("Caf\xC3(", "1", "1", "1")}),
         3,
         {":2: expected UTF-8, found '\\xC3' at byte 4 in column 1 (name)"}},
        {"a zero byte",
         place_file({replaced(good, "Berlin", std::string("Ber\0lin", 7))}),
         3,
         {":2: expected text, found a zero byte (\\x00) at byte 4 in column 1 (name)"}},
        {"many lines of one kind",
         blank_lines(12),
         3,
         {":11: blank line",
          ":12: blank lines (places without a name at 0,0): further lines are only counted",
          "12 lines (2, 3, 4, 5, 6, ...)"}},
    };
    temp_dir dir;
    for (const check_case &c : cases) {
        std::string path = dir.write("places.tsv", c.text);
        run_result r = run_program(program_path("placecheck"), {path});
        EXPECT_EQ(r.status, c.status) << c.title << "\n" << r.out << r.err;
        for (const std::string &fragment : c.fragments)
            EXPECT_NE(r.out.find(fragment), std::string::npos)
                << c.title << ": no '" << fragment << "' in\n"
                << r.out;
        // A refused file is a result too: its explanation belongs in the report on standard
        // output, and standard error stays empty even with status 1.
        EXPECT_EQ(r.err, "") << c.title;
        // Refused exactly when the reader refuses the file.
        int n = 0;
        record *rs = read_records(path.c_str(), &n);
        // Comparing the two truth values checks both directions: a null result needs status 1, and
        // status 1 needs a null result. The empty file has status 3, so it must load.
        EXPECT_EQ(rs == nullptr, c.status == 1) << c.title;
        if (rs) free_records(rs, n);
    }
}

TEST(Placecheck, FindsNothingInTheBundledSample) {
    run_result r =
        run_program(program_path("placecheck"), {std::string(SOURCE_DIR) + "/sample/places.tsv"});
    EXPECT_EQ(r.status, 0) << r.out;
    // The colon and space before the number keep a larger count such as 13356 from matching.
    // Adding or removing a record in the sample means changing the number here.
    EXPECT_NE(r.out.find(": 3356 records\nno findings\n"), std::string::npos) << r.out;
}

TEST(Placecheck, WrongCommandLinesUnreadableFilesAndLostOutputFail) {
    temp_dir dir;
    std::string file = dir.write("places.tsv", place_file({good}));
    const std::string tool = program_path("placecheck");
    struct failure {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 2 stands for a wrong command line, 1 for a file that can't be read. After "--" a
    // leading dash no longer marks an option: "-x.tsv" is looked up as a file, and a second "--"
    // counts as an extra argument.
    const std::vector<failure> failures = {
        {{}, 2, "expected a place file (usage: placecheck FILE)"},
        {{file, file}, 2, "expected a place file, found a second argument"},
        {{"--places", file}, 2, "unknown option --places"},
        {{dir.path() + "/absent.tsv"}, 1, "absent.tsv (errno: No such file or directory)"},
        {{dir.path()}, 1, ":1: Failed to read the line (errno: Is a directory)"},
        {{"--", "-x.tsv"}, 1, "-x.tsv (errno: No such file or directory)"},
        {{"--", file, "--"}, 2, "found a second argument '--'"},
    };
    for (const failure &f : failures) {
        run_result r = run_program(tool, f.args);
        EXPECT_EQ(r.status, f.status) << r.err;
        EXPECT_NE(r.err.find(f.message), std::string::npos) << r.err;
    }
    run_result after_options_end = run_program(tool, {"--", file});
    EXPECT_EQ(after_options_end.status, 0) << after_options_end.err;
    run_result help = run_program(tool, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: placecheck FILE\n", 0), 0u) << help.out;

    // Writes to /dev/full fail for lack of space, and >&- starts the program with standard output
    // closed. The causes differ, so the expected message stops after "(errno: ". The file is
    // clean, so status 1 can't come from its content.
    for (std::string redirect : {"> /dev/full", ">&-"}) {
        // With sh -c the arguments after the command text become $0 and $1, so paths with spaces
        // stay whole inside the quotes; only the redirection is spliced into the shell text.
        run_result r = run_program("/bin/sh", {"-c", "exec \"$0\" \"$1\" " + redirect, tool, file});
        EXPECT_EQ(r.status, 1) << redirect;
        EXPECT_NE(r.err.find("placecheck: Failed to write output (errno: "), std::string::npos)
            << redirect << ": " << r.err;
    }
}

}  // namespace
