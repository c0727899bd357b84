// What every run of termsim sets up from its options: the module, and the
// terminal with its first variables.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>

#include "module_api.h"
#include "options.h"
#include "termcmd/sim/terminal.h"

namespace termsim {

class RunSetup {
  public:
    // Throws ModuleLoadError for a module, sim::ConfigError for a device,
    // directory or variables file that cannot be used.
    explicit RunSetup(const Options& options);

    const ModuleApi& module() const { return module_->api(); }
    termcmd::sim::Terminal& terminal() { return *terminal_; }

  private:
    // The printer's paper when the transcript or the screen alone keeps
    // what was printed.
    class DiscardBuffer : public std::streambuf {
      protected:
        int overflow(int c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    };

    DiscardBuffer paper_;
    std::ostream discard_{&paper_};
    std::unique_ptr<LoadedModule> module_;
    std::unique_ptr<termcmd::sim::Terminal> terminal_;
};

}  // namespace termsim
