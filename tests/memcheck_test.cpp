// Each of the five programs under valgrind's memcheck, on the bundled sample with its queries
// and on a place file it must refuse: no invalid read or write, no block released twice (the
// k-d tree reorders the records before they are released), no block left at the end.
//
// Skipped where valgrind is missing, and in the sanitizer build, whose programs carry their
// own checker and cannot run under valgrind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "support.h"

namespace {

std::string valgrind_path() {
    const char *path = getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = dir + "/valgrind";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

constexpr int memcheck_error = 99;  // valgrind's exit status when it found an error or a leak

// The sample's query file for the program's kind.
std::string sample_queries(const place_program &p) {
    return p.kind == identifier ? "id_queries.txt" : "coord_queries.txt";
}

class Memcheck : public ::testing::TestWithParam<place_program> {
   protected:
    void SetUp() override {
        if (sanitized_build) GTEST_SKIP() << "the sanitizer build checks memory itself";
        valgrind = valgrind_path();
        if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed";
    }

    run_result memcheck(const std::string &places, const std::string &input) {
        return run_program(
            valgrind,
            {"--tool=memcheck", "--leak-check=full", "--show-leak-kinds=all",
             "--errors-for-leak-kinds=all", "--error-exitcode=" + std::to_string(memcheck_error),
             "--quiet", program_path(GetParam().name), places},
            input);
    }

    std::string valgrind;
};

TEST_P(Memcheck, CompleteRunReleasesEveryBlockOnce) {
    std::string sample = std::string(SOURCE_DIR) + "/sample/";
    run_result run = memcheck(sample + "places.tsv", slurp(sample + sample_queries(GetParam())));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("Total query runtime: "), std::string::npos);
}

TEST_P(Memcheck, RefusedPlaceFileLeavesNothing) {
    temp_dir dir;
    std::string bad = dir.write("bad.tsv", "name\tosm_id\n" + place_line("A", "1", "2", "3"));
    run_result run = memcheck(bad, "1\n");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "Failed to read input from " + bad + " (errno: Invalid argument)\n");
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, Memcheck, ::testing::ValuesIn(place_programs),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
