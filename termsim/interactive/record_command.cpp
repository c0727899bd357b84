// termsim record: the interactive terminal, its session kept as a test.
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "base/input_error.h"
#include "interactive/interactive.h"
#include "run/module_api.h"
#include "run/options.h"
#include "run/run_setup.h"

namespace termsim {

// Takes --output out of the arguments and leaves the rest to ParseOptions. The options, the
// terminal and the output name are all checked before the session starts, as a clash found only at
// the quit would cost the user everything typed. Usage errors give 2, --help gives 0.
int RunRecord(int argc, const char* const* argv) {
    auto usage = [](const std::string& problem) {
        std::cerr << "termsim record: " << problem << "\nRun with --help for more information.\n";
        return 2;
    };
    std::string output;
    // Takes the place of argv[0], so that ParseOptions gets the usual layout with the arguments
    // from index 1.
    std::vector<const char*> run = {"termsim record"};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << "termsim record SCRIPT [run options] --output NAME\n"
                         "    runs the script at the interactive terminal and, when it quits\n"
                         "    after the script's end, writes the session as a test: NAME.tsim\n"
                         "    (the script with what the run did as expectations), NAME.events\n"
                         "    (the keys and scans as they came) and NAME.args (the options)\n"
                         "  --output NAME  where the test goes (none of its files may be there)\n"
                         "The run options are those of a run (termsim --help) but --input, "
                         "--json and --coverage.\n";
            return 0;
        }
        if (arg == "--output" || arg.rfind("--output=", 0) == 0) {
            // "--output=t1" has 11 characters, and the name is what follows the first nine, "t1".
            // A bare "--output" has 8 and takes the next argument, or an empty name at the end of
            // the list, which is refused.
            output = arg.size() > 8 ? arg.substr(9) : i + 1 < argc ? argv[++i] : "";
            if (output.empty()) return usage("--output takes the test's NAME");
        } else {
            run.push_back(argv[i]);
        }
    }
    ParsedOptions parsed = ParseOptions(int(run.size()), run.data(), std::cout, std::cerr);
    if (!parsed.options) return parsed.exitStatus;
    const Options& options = *parsed.options;
    if (output.empty()) return usage("--output NAME is required: where the test goes");
    if (!options.input.empty() || options.json || !options.coverage.empty())
        return usage("--input, --json and --coverage are for a batch run; record takes a session");
    if (!WantsInteractive(options))
        return usage(
            "the session is typed at the interactive terminal: run it in a terminal "
            "window (standard input and output a terminal)");
    std::string problem = InteractiveProblem(options);
    if (!problem.empty()) return usage(problem);
    for (const char* ending : {".tsim", ".events", ".args"}) {
        struct stat info {};
        // lstat also finds a symbolic link whose target is gone, so such a name counts as taken.
        if (lstat((output + ending).c_str(), &info) == 0)
            return usage(output + ending + " is there already; give another --output");
    }
    size_t slash = output.rfind('/');
    struct stat folder {};
    // For "tests/a" the folder checked is "tests"; for "/a" the slash is at 0, and the length of 1
    // keeps the root "/". A name without a slash means the current folder and needs no check.
    if (slash != std::string::npos &&
        (stat(output.substr(0, slash ? slash : 1).c_str(), &folder) != 0 ||
         !S_ISDIR(folder.st_mode)))
        return usage("no folder " + output.substr(0, slash) + " for --output");
    try {
        ProtectRunInputs(options);
        RunInteractive(options, output);
    } catch (const InputError& error) {
        std::cerr << error.what() << "\n";
    } catch (const ModuleLoadError& error) {
        std::cerr << "termsim: " << InputError(options.module, 0, error.what()).message() << "\n";
    } catch (const sim::ConfigError& error) {
        std::cerr << "termsim: " << EscapedForMessage(error.what()) << "\n";
    }
    // Reached only after one of the exceptions above, since RunInteractive does not return.
    return 2;
}

}  // namespace termsim
