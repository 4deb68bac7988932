// Temporary place files and program runs for the tests.
#include "support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "record.h"

// Builds place files as text, writes them to folders that vanish with their object, and runs
// programs or functions in child processes, handing back status and output. Lines made by
// place_line pass through place_file and temp_dir::write to a path that loaded_records or a
// program can read. run_program and run_with_argv both end in run_process, which carries the
// streams in files of its own temp_dir, while run_in_child forks without exec and reads standard
// error from a pipe.
std::string place_line(const std::string &name, const std::string &osm_id, const std::string &lon,
                       const std::string &lat) {
    // The order is the file's column order. The 24 entries joined give 23 tabs, and the empty last
    // one leaves a tab just before the line feed.
    const std::vector<std::string> columns = {name,
                                              name + " Alt",
                                              "node",
                                              osm_id,
                                              "place",
                                              "town",
                                              lon,
                                              lat,
                                              "16",
                                              "0.5",
                                              "",
                                              name,
                                              "Kreis",
                                              "Land",
                                              "Country",
                                              "cc",
                                              name + ", Land, Country",
                                              lon,
                                              lat,
                                              lon,
                                              lat,
                                              "Q1",
                                              "en:" + name,
                                              ""};
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) line += (i ? "\t" : "") + columns[i];
    return line + "\n";
}

std::string place_file(const std::vector<std::string> &lines) {
    std::string text = place_file_header;
    for (const std::string &line : lines) text += line;
    return text;
}

// mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer.
temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "placetest.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
temp_dir::~temp_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// The stream is a temporary, so it is flushed and closed before the path is returned and a reader
// opens the file.
std::string temp_dir::write(const std::string &name, const std::string &content) const {
    std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

// errno is cleared first, because a successful call need not reset it, and saved at once, before
// another call can change it.
loaded_records::loaded_records(const std::string &path) {
    errno = 0;
    rs = read_records(path.c_str(), &n);
    error = errno;
}

loaded_records::~loaded_records() {
    if (rs) free_records(rs, n);
}

std::string write_allocation_fixture(const temp_dir &dir) {
    std::vector<std::string> lines;
    for (int i = 0; i < allocation_fixture_places; ++i)
        lines.push_back(place_line("Place " + std::to_string(i), std::to_string(1000 + i),
                                   std::to_string(i % 13), std::to_string(i / 13)));
    return dir.write("places.tsv", place_file(lines));
}

// The arithmetic must match write_allocation_fixture: place 40 is sought at (1, 3) or as 1040 and
// must be named "Place 40". The name is formatted on the stack to avoid a std::string.
bool strategy_under_test::finds(void *index, int i) const {
    const record *r = coord ? coord->lookup(index, i % 13, i / 13) : id->lookup(index, 1000 + i);
    char expected[32];
    snprintf(expected, sizeof(expected), "Place %d", i);
    return r && strcmp(r->name, expected) == 0;
}

std::string program_path(const std::string &name) { return std::string(PROGRAM_DIR) + "/" + name; }

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

run_result run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::string &input) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(program, argv, input);
}

run_result run_with_argv(const std::string &program, const std::vector<std::string> &argv,
                         const std::string &input) {
    return run_process(program, argv, input);
}

// Files rather than pipes hold the streams, so the child can write a lot while this process only
// waits, without either blocking the other.
run_result run_process(const std::string &program, const std::vector<std::string> &argv_text,
                       const std::string &input, const process_setup &setup) {
    temp_dir io;
    std::string in = io.write("stdin", input), out = io.path() + "/stdout",
                err = io.path() + "/stderr";
    int in_fd = setup.in == process_setup::use_input ? open(in.c_str(), O_RDONLY) : setup.in;
    int out_fd = setup.out == process_setup::read_back
                     ? open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                     : setup.out;
    int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A negative descriptor alone is no failure, since process_setup::closed is negative too; only
    // streams opened here are checked.
    if ((setup.in == process_setup::use_input && in_fd < 0) ||
        (setup.out == process_setup::read_back && out_fd < 0) || err_fd < 0)
        throw std::runtime_error("cannot set up the streams of " + program);

    // execv wants writable char pointers, so the texts are copied. The vector is complete before
    // the fork, because the child must not allocate, and args must stay unchanged while argv
    // points into it.
    std::vector<std::string> args = argv_text;
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    fflush(nullptr);  // the child must not write this process's buffered output a second time
    pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec.
        for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
        // This follows the loop that resets every signal; an ignored signal stays ignored across
        // exec.
        if (setup.sigpipe_ignored) signal(SIGPIPE, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        rlimit memory = {setup.memory, setup.memory};
        rlimit file_size = {setup.file_size, setup.file_size};
        // 0 stands for no limit, so it must not reach setrlimit, which would take it literally.
        if (setup.memory) setrlimit(RLIMIT_AS, &memory);
        if (setup.file_size) setrlimit(RLIMIT_FSIZE, &file_size);
        if (!setup.dir.empty() && chdir(setup.dir.c_str()) != 0) _exit(126);
        in_fd >= 0 ? dup2(in_fd, 0) : close(0);
        out_fd >= 0 ? dup2(out_fd, 1) : close(1);
        dup2(err_fd, 2);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffers inherited from
        // the parent.
        _exit(127);
    }
    // Only descriptors opened here are closed; shared ones remain the caller's.
    if (setup.in == process_setup::use_input) close(in_fd);
    if (setup.out == process_setup::read_back) close(out_fd);
    close(err_fd);
    if (pid < 0) throw std::runtime_error("cannot start " + program);
    // The child is not yet reaped, so its process id cannot have been reused, even if it has
    // already ended.
    if (setup.started) setup.started(pid);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    // If standard output was shared or closed, its file was never created and slurp gives "".
    return {status, slurp(out), slurp(err)};
}

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> result_lines(const std::string &out) {
    static const std::regex reading("Reading records: -?[0-9]+ms"),
        building("Building index: -?[0-9]+ms"), query_time("Query time: -?[0-9]+us"),
        total("Total query runtime: -?[0-9]+us");
    std::vector<std::string> lines = split_lines(out), results;
    // Two lines at the start, two per query and one total make an odd count: 7 for two queries, 3
    // for none. Returning here also keeps the indexing below in range.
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

run_result run_in_child(const std::function<int()> &body) {
    int err[2];
    if (pipe(err) != 0) return {-1, "", "pipe failed"};
    fflush(nullptr);  // the child must not write the parent's buffered output a second time
    pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        _exit(body());
    }
    // While this write end stayed open, read would never report the end and the loop below would
    // hang.
    close(err[1]);
    std::string text;
    char buffer[256];
    // The pipe is drained before waitpid, since a child blocked on a full pipe would never exit.
    for (ssize_t got; (got = read(err[0], buffer, sizeof(buffer))) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    close(err[0]);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status), "",
            text};
}
