/*
 * Turns the options into a configured terminal, a loaded module and the script and events of a
 * run, and holds the steps that close a run. PreparedRun reads the script and the events before it
 * builds RunSetup, so an error in either is thrown before a terminal exists. RunSetup passes the
 * result of TerminalConfigFor to the terminal it owns. FinishRun does the closing work, and
 * EndProcess adds the exit for callers that cannot unwind.
 */
#include "run/run_setup.h"

#include <cstdlib>
#include <iostream>
#include <variant>

#include "base/input_error.h"
#include "run/validation_lists.h"
#include "termcmd/sim/atomic_file.h"

namespace termsim {

sim::TerminalConfig TerminalConfigFor(const Options& options, std::ostream* printerStream) {
    sim::TerminalConfig config;
    config.display = options.narrowDisplay ? sim::DisplayKind::Narrow : sim::DisplayKind::Standard;
    config.model =
        options.directCursor ? sim::TerminalModel::DirectCursor : sim::TerminalModel::Standard;
    for (int port = 0; port < 2; ++port) {
        config.serial[port].kind = options.serial[port].kind;
        config.serial[port].devicePath = options.serial[port].device;
    }
    // Without a printer option the paper goes to the caller's stream, which RunSetup makes one
    // that swallows everything. "-" has the same kind but leaves config.printer.stream at its
    // default.
    if (options.printer.empty()) {
        config.printer.kind = sim::PrinterKind::Stdout;
        config.printer.stream = printerStream;
    } else if (options.printer == "-") {
        config.printer.kind = sim::PrinterKind::Stdout;
    } else if (options.printer == "none") {
        config.printer.kind = sim::PrinterKind::None;
    } else {
        config.printer.kind = sim::PrinterKind::File;
        config.printer.path = options.printer;
    }
    config.validationDir = options.validation;
    config.clock.kind = options.realClock ? sim::ClockKind::Real : sim::ClockKind::Virtual;
    const CivilTime& start = options.clockStart;
    config.clock.start = {start.year, start.month,  start.day,
                          start.hour, start.minute, start.second};
    config.delayUnitMs = options.delayUnitMs;
    config.starvationMs = kStarvationMs;
    config.keepRecords = false;  // the runner watches; a long run's memory stays flat
    config.trace = options.trace;
    return config;
}

void CheckSerialEvents(const EventList& events, const Options& options) {
    for (const TimedEvent& timed : events.events) {
        const auto* serial = std::get_if<sim::SerialEvent>(&timed.event);
        if (!serial) continue;
        // Ports are numbered from 1 in events and from 0 in the options' array, hence the
        // subtraction here.
        sim::SerialKind kind = options.serial[serial->port - 1].kind;
        if (kind != sim::SerialKind::Scripted)
            throw InputError(events.file, timed.line,
                             "serial " + std::to_string(serial->port) +
                                 " input comes from the events file only with --serial" +
                                 std::to_string(serial->port) + " scripted, not " +
                                 BackendName(kind));
    }
}

void FeedEvents(const EventList& events, sim::Terminal& terminal) {
    // The first gate's firstEvent doubles as the number of events before it: with 3, events 0, 1
    // and 2 are scheduled and the rest wait. With no gates the whole list is scheduled.
    const size_t held = events.gates.empty() ? events.events.size() : events.gates[0].firstEvent;
    for (size_t i = 0; i < held; ++i)
        terminal.schedule(events.events[i].releaseMs, events.events[i].event);
}

void ProtectRunInputs(const Options& options) {
    using termcmd::sim::ProtectInput;
    ProtectInput(options.script, "the script", "the script this run reads");
    ProtectInput(options.input, "events file", "the events file this run reads");
    ProtectInput(options.vars, "variables file", "the variables file this run reads");
    ProtectInput(options.module, "module", "the module this run loads");
    ProtectInput(options.validation, "validation folder", "the validation folder this run reads");
}

std::vector<std::pair<std::string, std::string>> DescribeSetup(const Options& options,
                                                               const sim::Terminal& terminal) {
    std::vector<std::pair<std::string, std::string>> setup;
    setup.emplace_back("display", options.narrowDisplay ? "narrow (2 x 16)" : "standard (2 x 40)");
    setup.emplace_back("model", options.directCursor ? "direct-cursor" : "standard");
    setup.emplace_back("clock", options.realClock
                                    ? std::string("real")
                                    : "virtual from " + FormatCivilTime(options.clockStart));
    for (int port = 1; port <= 2; ++port) {
        const SerialBackend& backend = options.serial[port - 1];
        std::string text = BackendName(backend.kind);
        // Only the terminal knows this path, so the setup can be described only after the terminal
        // has been built.
        if (backend.kind == sim::SerialKind::Pty) text += " " + terminal.ptyPath(port);
        if (backend.kind == sim::SerialKind::Device) text += " " + backend.device;
        setup.emplace_back("serial " + std::to_string(port), text);
    }
    // These cases have to stay in step with the printer choice in TerminalConfigFor, or the
    // transcript would describe another printer than the one in use.
    setup.emplace_back("printer", options.printer.empty()     ? "kept in the transcript"
                                  : options.printer == "-"    ? "standard output"
                                  : options.printer == "none" ? "none (prints answer 3)"
                                                              : "file " + options.printer);
    setup.emplace_back("validation", options.validation.empty() ? "none" : options.validation);
    setup.emplace_back("module", options.module.empty() ? "built in" : options.module);
    return setup;
}

// The module is loaded before the terminal is made, so a module that cannot be loaded throws
// first. The terminal is given a pointer to discard_, which is declared ahead of terminal_ and
// therefore is built before it and destroyed after it.
RunSetup::RunSetup(const Options& options)
    : module_(options.module.empty() ? std::make_unique<LoadedModule>()
                                     : std::make_unique<LoadedModule>(options.module)),
      terminal_(std::make_unique<sim::Terminal>(TerminalConfigFor(options, &discard_))) {
    if (!options.vars.empty()) terminal_->loadVariables(options.vars);
}

void ShowPtyPaths(const Options& options, const sim::Terminal& terminal) {
    for (int port = 1; port <= 2; ++port) {
        if (options.serial[port - 1].kind == sim::SerialKind::Pty)
            std::cerr << "termsim: serial " << port << " is the pty " << terminal.ptyPath(port)
                      << std::endl;
    }
}

namespace {

Script Told(LoadedScript loaded) {
    std::cerr << loaded.warnings;
    return std::move(loaded.script);
}

EventList RunEvents(const Options& options, const std::string* text) {
    EventList events;
    // Without an events file the list stays empty, even when a text was passed in.
    if (options.input.empty()) return events;
    events = text ? ParseEvents(*text, options.input) : LoadEvents(options.input);
    CheckSerialEvents(events, options);
    return events;
}

}  // namespace

// The members are built in the order of their declaration: script, events, setup. A script that is
// already loaded wins over a text, and a text over the file.
PreparedRun::PreparedRun(const Options& options, const std::string* scriptText,
                         const std::string* eventsText, std::optional<LoadedScript> loaded)
    : script(loaded       ? Told(std::move(*loaded))
             : scriptText ? ParseScript(*scriptText, options.script)
                          : LoadScript(options.script)),
      events(RunEvents(options, eventsText)),
      setup(options) {
    sim::Terminal& terminal = setup.terminal();
    ShowPtyPaths(options, terminal);
    header.script = options.script;
    header.events = options.input;
    header.setup = DescribeSetup(options, terminal);
    header.warnings = ValidationWarnings(script, options.validation);
}

int FinishRun(sim::Terminal& terminal, const std::string& saveVars, int status) {
    std::cout.flush();
    if (!saveVars.empty()) {
        try {
            terminal.saveVariables(saveVars);
        } catch (const sim::ConfigError& error) {
            // The failed save is told and replaces whatever status came in, so a run that would
            // have ended with 1 ends with 2. The devices still get their settings back below.
            std::cerr << "termsim: " << error.what() << "\n";
            status = 2;
        }
    }
    std::cerr.flush();
    terminal.restoreSerialDevices();
    return status;
}

void EndProcess(sim::Terminal& terminal, const std::string& saveVars, int status,
                const std::function<void()>& last) {
    status = FinishRun(terminal, saveVars, status);
    if (last) last();
    // No destructors or exit handlers run from here on, which is why FinishRun has flushed the
    // streams and restored the devices already. Whatever last writes it has to flush itself.
    std::_Exit(status);
}

}  // namespace termsim
