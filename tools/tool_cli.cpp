// Command lines of the data tools through CLI11, with the tools' own messages.
#include "tool_cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#ifndef PLACE_LOOKUP_VERSION
#error "PLACE_LOOKUP_VERSION must give the version that the build defines"
#endif

const char tool_version[] = PLACE_LOOKUP_VERSION;

namespace {

// The generated help with the tool's own usage line and text in place of CLI11's
// "Usage: tool [OPTIONS]" line.
class tool_formatter : public CLI::Formatter {
   public:
    explicit tool_formatter(std::string opening) : opening_(std::move(opening)) {}
    std::string make_usage(const CLI::App *, std::string) const override { return opening_; }

   private:
    std::string opening_;
};

// Prints what --help or --version asked for and ends the process.
[[noreturn]] void print_and_exit(const CLI::App &app, const std::string &text) {
    if (fputs(text.c_str(), stdout) == EOF || fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "%s: cannot write standard output: %s\n", app.get_name().c_str(),
                strerror(errno));
        exit(1);
    }
    exit(0);
}

}  // namespace

void describe_tool(CLI::App &app, const char *name, const char *opening) {
    app.name(name);
    app.allow_extras();
    app.formatter(std::make_shared<tool_formatter>(opening));
    app.get_formatter()->column_width(25);
    app.set_version_flag("--version", std::string(name) + " " + tool_version);
}

CLI::Option *add_text_option(CLI::App &app, const char *flag, const char *value_name,
                             std::string &value, const char *help) {
    return app.add_option(flag, value, help)
        ->option_text(value_name)
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

CLI::Option *add_output_option(CLI::App &app, std::string &value) {
    return add_text_option(app, "--output", "FILE", value,
                           "write to FILE (complete or not at all) instead of standard output");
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
    std::reverse(args.begin(), args.end());  // CLI11 takes the last argument first
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp &) {
        print_and_exit(app, app.help());
    } catch (const CLI::CallForVersion &) {
        print_and_exit(app, app.version() + "\n");
    } catch (const CLI::ArgumentMismatch &e) {
        // CLI11 names the flag before a colon: "--count: 1 required TEXT missing".
        std::string what = e.what();
        std::string flag = what.substr(0, what.find(':'));
        if (what.find("At Most") != std::string::npos) return "option " + flag + " given twice";
        return "option " + flag + " expects a value after it, found nothing";
    } catch (const CLI::ParseError &e) {
        return e.what();
    }
    return "";
}

std::string shown(std::string_view text, size_t limit) {
    std::string s = "'";
    s += text.substr(0, limit);
    s += text.size() > limit ? "...'" : "'";
    return s;
}
