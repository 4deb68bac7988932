// The command line of every data tool, read by CLI11: the tool's own usage line and text in
// --help, --version, and command-line errors in the tools' wording. Also how a found value is
// quoted in a message.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>
#include <string_view>

// The system's version, as every tool prints it after its name with --version.
extern const char tool_version[];

// Sets `app` up for the tool `name`: --help prints `opening` (the usage line and what the
// tool does, ending with a line feed), then the options, on standard output; --version prints
// "<name> <version>". Arguments that are no known option are kept in app.remaining() for the
// tool to judge.
void describe_tool(CLI::App &app, const char *name, const char *opening);

// Adds `--flag VALUE` to `app`, its text kept in `value` for the tool's own strict reading.
// Given twice, it is refused.
CLI::Option *add_text_option(CLI::App &app, const char *flag, const char *value_name,
                             std::string &value, const char *help);

// Adds the `--output FILE` option that every writing tool takes, its text kept in `value`.
CLI::Option *add_output_option(CLI::App &app, std::string &value);

// Parses argv; a flag's value follows it as the next argument or after "=" ("--count=5").
// --help and --version print their text and end the process with status 0 (1 when
// standard output cannot be written). Returns the message of a wrong command line (a flag
// without its value, a flag given twice), without the tool's name, or "" when none.
std::string parse_command_line(CLI::App &app, int argc, char **argv);

// `text` for a message: in single quotes, cut short after `limit` bytes.
std::string shown(std::string_view text, size_t limit = 60);
