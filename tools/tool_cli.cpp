// Command lines of the data tools through CLI11, with the tools' own messages.
#include "tool_cli.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#ifndef PLACE_LOOKUP_VERSION
#error "PLACE_LOOKUP_VERSION must give the version that the build defines"
#endif

const char tool_version[] = PLACE_LOOKUP_VERSION;

namespace {

// The help: the tool's own opening, then one line per option (more where its text has more),
// laid out here rather than by CLI11, whose layout differs between its releases.
class tool_formatter : public CLI::FormatterBase {
   public:
    explicit tool_formatter(std::string opening) : opening_(std::move(opening)) {}
    std::string make_help(const CLI::App *app, std::string, CLI::AppFormatMode) const override;
    // The usage line without its "Usage: ", for messages.
    std::string usage() const {
        std::string line = opening_.substr(0, opening_.find('\n'));
        return line.compare(0, 7, "Usage: ") == 0 ? line.substr(7) : line;
    }

   private:
    std::string opening_;
};

constexpr size_t help_indent = 25;  // where the text of each option starts

std::string tool_formatter::make_help(const CLI::App *app, std::string, CLI::AppFormatMode) const {
    std::string help = opening_ + "\nOptions:\n";
    for (const CLI::Option *opt : app->get_options()) {
        if (!opt->nonpositional()) continue;
        std::string name = "  " + opt->get_name(false, true);
        if (!opt->get_option_text().empty()) name += " " + opt->get_option_text();
        name += name.size() + 2 > help_indent ? "\n" + std::string(help_indent, ' ')
                                              : std::string(help_indent - name.size(), ' ');
        std::string text = opt->get_description();
        for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += help_indent + 1)
            text.insert(at + 1, help_indent, ' ');
        help += name + text + "\n";
    }
    return help + "\n";
}

// Prints what --help or --version asked for and ends the process.
[[noreturn]] void print_and_exit(const CLI::App &app, const std::string &text) {
    if (fputs(text.c_str(), stdout) == EOF || fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "%s: cannot write standard output: %s\n", app.get_name().c_str(),
                strerror(errno));
        exit(1);
    }
    exit(0);
}

// The message of the last value that a check refused. CLI11 would say it in its own words,
// which change between its releases, so each check keeps the tools' words here.
std::string refused_value;

// A check of an option's text that may also rewrite it for CLI11's conversion; `check` returns
// the message of a refusal, or "".
CLI::Validator value_check(std::function<std::string(std::string &)> check) {
    return CLI::Validator(
        [check](std::string &text) {
            std::string message = check(text);
            if (!message.empty()) refused_value = message;
            return message;
        },
        "");
}

template <typename T>
CLI::Option *add_value_option(CLI::App &app, const char *flag, const char *value_name, T &value,
                              const char *help) {
    return app.add_option(flag, value, help)
        ->option_text(value_name)
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

bool is_option_like(const std::string &arg) { return arg.size() > 1 && arg[0] == '-'; }

// The message for what CLI11 left over once the options and the argument took theirs: an
// unknown option or an unexpected argument; "" when nothing was left.
std::string judge_leftovers(const CLI::App &app) {
    const std::string tool = app.get_name();
    const CLI::Option *file = nullptr;
    for (const CLI::Option *opt : app.get_options())
        if (!opt->nonpositional()) file = opt;
    bool options_end = false;
    for (const std::string &arg : app.remaining()) {
        if (!options_end && arg == "--") {
            options_end = true;
        } else if (!options_end && is_option_like(arg)) {
            return "unknown option " + arg + " (see " + tool + " --help)";
        } else if (file) {
            return "expected " + file->get_description() + ", found a second argument '" + arg +
                   "' (see " + tool + " --help)";
        } else {
            return "unexpected argument '" + arg + "' (see " + tool + " --help)";
        }
    }
    return "";
}

// The message for a required option or argument that is missing.
std::string judge_missing(const CLI::App &app) {
    for (const CLI::Option *opt : app.get_options()) {
        if (!opt->get_required() || opt->count() > 0) continue;
        if (opt->nonpositional())
            return opt->get_name() + " " + opt->get_option_text() + " is required (see " +
                   app.get_name() + " --help)";
        auto formatter = std::dynamic_pointer_cast<tool_formatter>(app.get_formatter());
        return "expected " + opt->get_description() +
               " (usage: " + (formatter ? formatter->usage() : app.get_name()) + ")";
    }
    return "";
}

}  // namespace

void describe_tool(CLI::App &app, const char *name, const char *opening) {
    app.name(name);
    // Left-over arguments are judged in the tools' words (judge_leftovers).
    app.allow_extras();
    app.formatter(std::make_shared<tool_formatter>(opening));
    app.set_help_flag("-h,--help", "Print this help message and exit");
    app.set_version_flag("--version", std::string(name) + " " + tool_version,
                         "Display program version information and exit");
}

CLI::Option *add_text_option(CLI::App &app, const char *flag, const char *value_name,
                             std::string &value, const char *help) {
    return add_value_option(app, flag, value_name, value, help);
}

CLI::Option *add_output_option(CLI::App &app, std::string &value) {
    return add_text_option(app, "--output", "FILE", value,
                           "write to FILE (complete or not at all) instead of standard output");
}

CLI::Option *add_count_option(CLI::App &app, const char *flag, const char *value_name,
                              uint64_t &value, uint64_t max, const char *help) {
    std::string expects =
        std::string(flag) + " expects a whole number from 0 to " + std::to_string(max);
    return add_value_option(app, flag, value_name, value, help)
        ->transform(value_check([expects, max](std::string &text) -> std::string {
            bool digits = !text.empty() && text.find_first_not_of("0123456789") == text.npos;
            errno = 0;
            unsigned long long number = digits ? strtoull(text.c_str(), nullptr, 10) : 0;
            if (!digits || errno == ERANGE || number > max)
                return expects + ", found " + shown(text);
            text = std::to_string(number);  // no leading zero for CLI11 to read as a base
            return "";
        }));
}

CLI::Option *add_fraction_option(CLI::App &app, const char *flag, const char *value_name,
                                 double &value, const char *help) {
    std::string expects = std::string(flag) + " expects a fraction from 0 to 1 (such as 0.25)";
    return add_value_option(app, flag, value_name, value, help)
        ->transform(value_check([expects](std::string &text) -> std::string {
            char *end = nullptr;
            errno = 0;
            double number = strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(number) ||
                number < 0 || number > 1)
                return expects + ", found " + shown(text);
            // Decimal text that reads back as exactly this number in every release of CLI11,
            // which differ in the forms they take (hexadecimal, white space).
            char exact[32];
            snprintf(exact, sizeof(exact), "%.17g", number);
            text = exact;
            return "";
        }));
}

CLI::Option *add_choice_option(CLI::App &app, const char *flag, const char *value_name,
                               size_t &value, const std::vector<std::string> &choices,
                               const char *help) {
    std::string expects = std::string(flag) + " expects ";
    for (size_t i = 0; i < choices.size(); ++i) expects += (i ? " or " : "") + choices[i];
    return add_value_option(app, flag, value_name, value, help)
        ->transform(value_check([expects, choices](std::string &text) -> std::string {
            auto found = std::find(choices.begin(), choices.end(), text);
            if (found == choices.end()) return expects + ", found " + shown(text);
            text = std::to_string(found - choices.begin());
            return "";
        }));
}

CLI::Option *add_file_argument(CLI::App &app, const char *name, std::string &value,
                               const char *what) {
    return app.add_option(name, value, what)->required();
}

std::string parse_command_line(CLI::App &app, int argc, char **argv) {
    // "--flag=value" is split here, so that an empty value after the sign is an empty value:
    // CLI11 would take the next argument as the value of "--flag=".
    std::vector<std::string> args;
    bool flags_end = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        flags_end = flags_end || arg == "--";
        size_t sign = arg.find('=');
        if (flags_end || arg.compare(0, 2, "--") != 0 || sign == std::string::npos) {
            args.push_back(arg);
        } else {
            args.push_back(arg.substr(0, sign));
            args.push_back(arg.substr(sign + 1));
        }
    }
    const std::string last = args.empty() ? "" : args.back();
    std::reverse(args.begin(), args.end());  // CLI11 takes the last argument first
    refused_value.clear();
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp &) {
        print_and_exit(app, app.help());
    } catch (const CLI::CallForVersion &) {
        print_and_exit(app, app.version() + "\n");
    } catch (const CLI::ArgumentMismatch &e) {
        // A flag given twice holds both values; otherwise the flag at the end lacks its value
        // (CLI11 takes whatever follows a flag as its value).
        for (const CLI::Option *opt : app.get_options())
            if (opt->count() > 1) return "option " + opt->get_name() + " given twice";
        if (app.get_option_no_throw(last))
            return "option " + last + " expects a value after it, found nothing";
        return e.what();
    } catch (const CLI::ValidationError &e) {
        return refused_value.empty() ? e.what() : refused_value;
    } catch (const CLI::RequiredError &) {
        // Thrown before the left-overs are judged, which come first in the tools' order.
        std::string leftover = judge_leftovers(app);
        return leftover.empty() ? judge_missing(app) : leftover;
    } catch (const CLI::ParseError &e) {
        return e.what();
    }
    return judge_leftovers(app);
}

std::string shown(std::string_view text, size_t limit) {
    std::string s = "'";
    s += text.substr(0, limit);
    s += text.size() > limit ? "...'" : "'";
    return s;
}
