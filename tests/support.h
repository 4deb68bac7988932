// Helpers for the tests: place files written to a private temporary folder, and the programs
// run as processes the way a user runs them.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "coord_query.h"
#include "id_query.h"
#include "record.h"

// One place line: the given name, identifier and coordinates in their columns, the other
// columns filled with plausible text, 23 tabs, a final line feed.
std::string place_line(const std::string &name, const std::string &osm_id, const std::string &lon,
                       const std::string &lat);

// The header line followed by `lines`, each of which must carry its own line end.
std::string place_file(const std::vector<std::string> &lines);

// A folder under the system's temporary folder, removed with everything in it at the end.
class temp_dir {
   public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;

    // Writes `content` to a file called `name` in the folder and returns its path.
    std::string write(const std::string &name, const std::string &content) const;
    const std::string &path() const { return path_; }

   private:
    std::string path_;
};

// A place file loaded through read_records, released with free_records at the end of the scope.
// After a failed load `rs` is null, `n` is 0 and `error` holds the errno the reader left.
struct loaded_records {
    record *rs = nullptr;
    int n = -1;
    int error = 0;
    explicit loaded_records(const std::string &path);
    ~loaded_records();
    loaded_records(const loaded_records &) = delete;
    loaded_records &operator=(const loaded_records &) = delete;
};

// The place file of the allocation-failure tests (the five strategies' and the library
// programs'): "Place i", identifier 1000 + i, at (i % 13, i / 13) for i below
// allocation_fixture_places, so that every identifier and every position has one answer,
// loading grows the record array once, and every line outgrows getline's first buffer. Writes
// it into `dir` and returns its path.
inline constexpr int allocation_fixture_places = 150;
std::string write_allocation_fixture(const temp_dir &dir);

// A strategy under the allocation-failure tests, through the trio its program runs: one of the
// two trios is set.
struct strategy_under_test {
    const char *name;
    const coord_query::trio *coord;
    const id_query::trio *id;

    void *build(record *rs, int n) const { return coord ? coord->mk(rs, n) : id->mk(rs, n); }
    void release(void *index) const { coord ? coord->release(index) : id->release(index); }
    // Whether the lookup of place i of the allocation fixture (its position, or its identifier)
    // answers with that place. It allocates nothing, since it runs while allocations are made
    // to fail.
    bool finds(void *index, int i) const;
};

struct run_result {
    int status;       // exit status, or 128 + signal number when a signal ended the process
    std::string out;  // standard output
    std::string err;  // standard error
};

// The path of a built program or tool.
std::string program_path(const std::string &name);

// Every program of this build in the one list of programs (cmake/program_list.cmake), in its
// order: the five, the library programs that were built, the strategies added in one file.
enum query_kind { identifier, coordinate };
enum class program_origin { own, library, added };
struct place_program {
    const char *name;
    query_kind kind;
    program_origin origin;
    const char *check;  // how the comparison checks its answers: a function of agreement.py
};
// The list's words for the kinds, as the rows give them.
inline constexpr query_kind id_kind = identifier, coord_kind = coordinate;
// Constant data, so that tests instantiated at static initialization can read it.
inline constexpr place_program place_programs[] = {
#define PLACE_PROGRAM(name, kind, origin, check) \
    {#name, kind##_kind, program_origin::origin, #check},
#include "program_list.inc"
#undef PLACE_PROGRAM
};
// Names a program in the tests' output.
inline void PrintTo(const place_program &p, std::ostream *out) { *out << p.name; }

// How run_process sets up the child before it starts the program. The child's signals are at
// their defaults and unblocked, as a user's shell leaves them, and it writes no core file.
struct process_setup {
    int in = use_input;    // descriptor for standard input: use_input, closed or one to share
    int out = read_back;   // descriptor for standard output: read_back, closed or one to share
    std::string dir;       // working folder; empty for this process's own
    rlim_t memory = 0;     // limit of the address space in bytes, 0 for none
    rlim_t file_size = 0;  // limit of a file's size in bytes, 0 for none
    bool sigpipe_ignored = false;
    // Called with the child's process id once it is started, before it is waited for.
    std::function<void(pid_t)> started;

    static constexpr int use_input = -1;  // standard input: the `input` text of run_process
    static constexpr int read_back = -1;  // standard output: read back into run_result.out
    static constexpr int closed = -2;     // the stream is closed when the program starts
};

// Runs the program `argv[0]` with exactly the argument vector `argv` (which may even be empty,
// with `program` naming it), set up as `setup` says; standard error is read back.
run_result run_process(const std::string &program, const std::vector<std::string> &argv,
                       const std::string &input = "", const process_setup &setup = {});

// Runs `program` with `args` (argv[0] is the program path), feeding `input` on standard input.
run_result run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::string &input = "");

// Runs `program` with exactly the argument vector `argv`, which may even be empty.
run_result run_with_argv(const std::string &program, const std::vector<std::string> &argv,
                         const std::string &input = "");

// Whether this build carries AddressSanitizer, whose programs cannot run under valgrind or a
// limit on their address space, and which brings its own operator new: SANITIZED_BUILD (1 or
// 0) for the preprocessor, sanitized_build for code.
#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif
#ifndef SANITIZED_BUILD
#define SANITIZED_BUILD 0
#endif
inline constexpr bool sanitized_build = SANITIZED_BUILD;

// Runs `body` in a forked child with its standard error captured, for code whose orderly end
// is the end of the process (an allocation failure). The child exits with what `body` returns.
// Gives the child's status (as run_result's) and its standard error; `out` stays empty.
run_result run_in_child(const std::function<int()> &body);

// Splits text into lines, without their line feeds.
std::vector<std::string> split_lines(const std::string &text);

// The whole content of the file at `path` ("" when it cannot be read).
std::string slurp(const std::string &path);

// The result lines of a complete run's output, after checking the timing lines around them:
// reading, building, a query-time line after every result line, and the total at the end.
// Output that is no complete run is a test failure.
std::vector<std::string> result_lines(const std::string &out);
