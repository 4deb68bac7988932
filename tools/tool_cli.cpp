// Command lines of the data tools through CLI11, with the tools' own messages.
#include "tool_cli.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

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
[[noreturn]] void print_and_exit(const std::string &text) {
    if (fputs(text.c_str(), stdout) == EOF || fflush(stdout) != 0 || ferror(stdout)) {
        perror("cannot write standard output");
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

std::string parse_command_line(CLI::App &app, int argc, char **argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        print_and_exit(app.help());
    } catch (const CLI::CallForVersion &) {
        print_and_exit(app.version() + "\n");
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
