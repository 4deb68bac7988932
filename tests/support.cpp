// Temporary place files and program runs for the tests.
#include "support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "record.h"

extern char **environ;

std::string place_line(const std::string &name, const std::string &osm_id, const std::string &lon,
                       const std::string &lat) {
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

temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "placetest.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string temp_dir::write(const std::string &name, const std::string &content) const {
    std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

std::string program_path(const std::string &name) { return std::string(PROGRAM_DIR) + "/" + name; }

namespace {
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

run_result run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::string &input) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_with_argv(program, argv, input);
}

run_result run_with_argv(const std::string &program, const std::vector<std::string> &argv_text,
                         const std::string &input) {
    temp_dir io;
    std::string in = io.write("stdin", input), out = io.path() + "/stdout",
                err = io.path() + "/stderr";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> args = argv_text;
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);

    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return {status, slurp(out), slurp(err)};
}

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
