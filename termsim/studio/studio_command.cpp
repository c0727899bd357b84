/*
 * Turns a studio command line into a served run. The studio's own options are picked out, the
 * remainder goes through the parser of a normal run, and run options that do not fit a page are
 * refused before ServeStudio is called. Usage errors and the three exception types caught around
 * that call give exit status 2. The loopback test decides only whether a warning is printed.
 */
#include <arpa/inet.h>

#include <cstdlib>
#include <iostream>
#include <vector>

#include "base/input_error.h"
#include "run/module_api.h"
#include "studio/studio.h"
#include "transcript/transcript.h"

namespace termsim {

bool ParseListenAddress(const std::string& text, StudioListen& listen) {
    // The last colon separates the port, so "[::1]:8080" gives host "[::1]" and port "8080".
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    std::string host = text.substr(0, colon);
    std::string port = text.substr(colon + 1);
    if (host.front() == '[') {
        if (host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
        // Parsed only to check it; what gets stored is the text without its brackets.
        in6_addr address{};
        if (inet_pton(AF_INET6, host.c_str(), &address) != 1) return false;
    } else if (host.find(':') != std::string::npos) {
        return false;  // an IPv6 address goes in brackets
    }
    // Five digits at most keep strtoul from overflowing, while 99999 still reaches the range
    // check. The digit test keeps out signs and spaces, which strtoul would accept.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long number = std::strtoul(port.c_str(), nullptr, 10);
    if (number > 65535 || host.empty()) return false;
    // Written only after each check has passed, so a refused text leaves listen as it was.
    listen.host = host;
    listen.port = uint16_t(number);
    return true;
}

bool IsLoopbackHost(const std::string& host) {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return host == "::1" || host == "localhost";
}

int RunStudioCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    auto usage = [&err](const std::string& problem) {
        err << "termsim studio: " << problem << "\nRun with --help for more information.\n";
        return 2;
    };
    StudioListen listen;
    // The studio's own options come out; the rest are a run's, parsed as a
    // normal run parses them.
    std::vector<const char*> run = {"termsim studio"};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Answered before the run's options are parsed, so help needs no SCRIPT.
        if (arg == "--help" || arg == "-h") {
            out << "termsim studio SCRIPT [run options] [--listen ADDR:PORT] [--open]\n"
                   "    serves a page that shows the terminal and drives the run\n"
                   "  --listen ADDR:PORT  the address to serve on (default 127.0.0.1:0, a free "
                   "port)\n"
                   "  --open              open the page with xdg-open\n"
                   "The run options are those of a run (termsim --help) but --json and "
                   "--coverage.\n";
            return 0;
        }
        if (arg == "--open") {
            listen.open = true;
        } else if (arg == "--listen" || arg.rfind("--listen=", 0) == 0) {
            // "--listen" has 8 characters, so a longer argument is "--listen=VALUE" with its value
            // at index 9. Otherwise the next argument is consumed by moving i.
            std::string value = arg.size() > 8 ? arg.substr(9) : i + 1 < argc ? argv[++i] : "";
            if (!ParseListenAddress(value, listen))
                return usage("--listen takes ADDR:PORT ([ADDR]:PORT for IPv6), not " + value);
        } else {
            run.push_back(argv[i]);
        }
    }
    ParsedOptions parsed = ParseOptions(int(run.size()), run.data(), out, err);
    if (!parsed.options) return parsed.exitStatus;
    // Refers into parsed, which has to outlive the call to ServeStudio.
    const Options& options = *parsed.options;
    if (options.json)
        return usage("--json is for a transcript on standard output; the page downloads it");
    if (!options.coverage.empty())
        return usage("--coverage counts a whole batch run; the page pauses and steps through one");
    if (options.timeoutSeconds > 0 || !options.serialLog[0].empty() ||
        !options.serialLog[1].empty())
        return usage(
            "--timeout and --serial-log are for a run on its own; the page shows each port");
    if (!IsLoopbackHost(listen.host))
        err << "termsim studio: anyone who can reach " << listen.host
            << " and has the address with its token can drive this terminal\n";
    try {
        return ServeStudio(options, listen);
    } catch (const InputError& error) {
        err << error.what() << "\n";
    } catch (const ModuleLoadError& error) {
        err << "termsim: " << InputError(options.module, 0, error.what()).message() << "\n";
    } catch (const sim::ConfigError& error) {
        err << "termsim: " << EscapedForMessage(error.what()) << "\n";
    }
    return 2;
}

int RunStudio(int argc, const char* const* argv) {
    return RunStudioCommand(argc, argv, std::cout, std::cerr);
}

}  // namespace termsim
