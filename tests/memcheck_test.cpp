// Each of the five programs under valgrind's memcheck, on the bundled sample with its queries
// and on a place file it must refuse: no invalid read or write, no block released twice (the
// k-d tree reorders the records before they are released), no block left at the end.
//
// Skipped where valgrind is missing, and in the sanitizer build, whose programs carry their
// own checker and cannot run under valgrind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED 1
#endif
#endif
#if !defined(SANITIZED) && defined(__SANITIZE_ADDRESS__)
#define SANITIZED 1
#endif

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

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr int memcheck_error = 99;  // valgrind's exit status when it found an error or a leak

struct program {
    const char *name;
    const char *queries;  // the sample's query file of the program's kind
};

void PrintTo(const program &p, std::ostream *out) { *out << p.name; }

class Memcheck : public ::testing::TestWithParam<program> {
   protected:
    void SetUp() override {
#ifdef SANITIZED
        GTEST_SKIP() << "the sanitizer build checks memory itself";
#endif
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
    run_result run = memcheck(sample + "places.tsv", slurp(sample + GetParam().queries));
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

INSTANTIATE_TEST_SUITE_P(EveryProgram, Memcheck,
                         ::testing::Values(program{"keyscan", "id_queries.txt"},
                                           program{"keylist", "id_queries.txt"},
                                           program{"keyhalving", "id_queries.txt"},
                                           program{"nearscan", "coord_queries.txt"},
                                           program{"nearsplit", "coord_queries.txt"}),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
