// Helpers for the tests: place files written to a private temporary folder, and the programs
// run as processes the way a user runs them.
#pragma once

#include <string>
#include <vector>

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

struct run_result {
    int status;       // exit status, or 128 + signal number when a signal ended the process
    std::string out;  // standard output
    std::string err;  // standard error
};

// The path of a built program or tool.
std::string program_path(const std::string &name);

// Runs `program` with `args` (argv[0] is the program path), feeding `input` on standard input.
run_result run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::string &input = "");

// Runs `program` with exactly the argument vector `argv`, which may even be empty.
run_result run_with_argv(const std::string &program, const std::vector<std::string> &argv,
                         const std::string &input = "");

// Whether this build carries AddressSanitizer, whose programs cannot run under valgrind or a
// limit on their address space.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized_build = true;
#elif defined(__has_feature)
inline constexpr bool sanitized_build = __has_feature(address_sanitizer);
#else
inline constexpr bool sanitized_build = false;
#endif

// Splits text into lines, without their line feeds.
std::vector<std::string> split_lines(const std::string &text);
