// The command line of every data tool, read by CLI11 into typed values: the tool's own usage line
// and text in --help, --version, and command-line errors in the tools' wording whatever the
// release of CLI11. Also how a found value is quoted in a message.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The system's version, as every tool prints it after its name with --version.
extern const char tool_version[];

// Sets `app` up for the tool `name`: --help prints `opening` (the usage line and what the
// tool does, ending with a line feed), then the options, on standard output; --version prints
// "<name> <version>".
void describe_tool(CLI::App &app, const char *name, const char *opening);

// Each add_*_option adds `--flag VALUE` to `app`, shown as `value_name` in --help; a value
// that does not fit is refused with "FLAG expects ..., found 'TEXT'". Given twice, an option is
// refused. Mark one ->required() for "FLAG VALUE is required".
//
// Any text.
CLI::Option *add_text_option(CLI::App &app, const char *flag, const char *value_name,
                             std::string &value, const char *help);
// The `--output FILE` option that every writing tool takes.
CLI::Option *add_output_option(CLI::App &app, std::string &value);
// A whole number from 0 to `max` in decimal digits alone (no sign, space or prefix).
CLI::Option *add_count_option(CLI::App &app, const char *flag, const char *value_name,
                              uint64_t &value, uint64_t max, const char *help);
// A decimal fraction from 0 to 1, as strtod reads it.
CLI::Option *add_fraction_option(CLI::App &app, const char *flag, const char *value_name,
                                 double &value, const char *help);
// One of `choices`, exactly; `value` is set to its index.
CLI::Option *add_choice_option(CLI::App &app, const char *flag, const char *value_name,
                               size_t &value, const std::vector<std::string> &choices,
                               const char *help);

// Adds the one argument that is no option, required, named `name` in the usage line and `what`
// in messages ("a place file"). After "--" it may begin with "-".
CLI::Option *add_file_argument(CLI::App &app, const char *name, std::string &value,
                               const char *what);

// Parses argv into the values of the options; a flag's value follows it as the next argument
// or after "=" ("--count=5"), and "--" ends the options. --help and --version print their text
// and end the process with status 0 (1 when standard output cannot be written). Returns the
// message of a wrong command line (a flag without its value or given twice, a value that does
// not fit, an unknown option, a missing or unexpected argument), without the tool's name, or ""
// when none.
std::string parse_command_line(CLI::App &app, int argc, char **argv);

// The exit status of every tool for a wrong command line: one that the tool refuses whatever the
// files hold (an unknown option, a flag without its value or given twice, a value that does not
// fit, options that do not go together, a missing or extra argument, an output that is one of
// the inputs). A failure with the files themselves (one that cannot be read or written, or whose
// content cannot give what was asked) is status 1.
constexpr int usage_status = 2;

// `text` for a message: in single quotes, cut short after `limit` bytes.
std::string shown(std::string_view text, size_t limit = 60);
