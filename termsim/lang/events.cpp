/*
 * Reads an events file into an EventList, and puts a single event back into the words of such a
 * file. One EventParser goes through the lines in order, choosing by the first word, and stamps
 * each event with its line and the running time now_. A wait only moves that time forward; a when
 * records a gate and sets the time back to 0, so later releases count from the gate's opening.
 * Because time and printer faults carry over from line to line, the order of lines matters.
 * EventLine goes the other way, visiting the event's type.
 */
#include "lang/events.h"

#include <cstdio>
#include <stdexcept>
#include <utility>
#include <variant>

#include "base/input_error.h"
#include "base/lines.h"
#include "lang/keys.h"
#include "lang/text.h"

namespace termsim {
namespace {

// After "when": row R or serial P, an optional within=DURATION, the text.
EventGate ParseGate(std::string_view rest) {
    EventGate gate;
    std::string_view what = RequiredWord(rest, "row or serial");
    if (what == "row") {
        gate.kind = EventGate::Kind::Row;
        gate.which = int(ParseUnsigned(RequiredWord(rest, "display row"), 1, "display row"));
    } else if (what == "serial") {
        gate.kind = EventGate::Kind::Serial;
        gate.which = int(PortNumber(rest));
    } else {
        throw std::invalid_argument("when takes row R or serial P, not " + std::string(what));
    }
    gate.timeoutMs = kDefaultGateTimeoutMs;
    // Looks one word ahead on a copy; rest moves on only when the word is within=, otherwise the
    // word belongs to the text and must be left for TextArgument.
    std::string_view probe = rest;
    std::string_view word = NextWord(probe);
    if (StartsWith(word, "within=")) {
        gate.timeoutMs = ParseDuration(word.substr(7));
        rest = probe;
    }
    gate.text = TextArgument(rest);
    if (gate.text.empty()) throw std::invalid_argument("when needs the text to wait for");
    // These two limits hold for display rows only; a serial gate may wait for any bytes, zero
    // bytes included.
    if (gate.kind == EventGate::Kind::Row && gate.text.find('\0') != std::string::npos)
        throw std::invalid_argument("a display text cannot hold \\x00");
    if (gate.kind == EventGate::Kind::Row && gate.text.size() > 40)
        throw std::invalid_argument("a display row has at most 40 characters");
    return gate;
}

// Good for one file: Parse moves the list out at its end, while the time and the printer faults
// keep their last values.
class EventParser {
  public:
    explicit EventParser(std::string file) { list_.file = std::move(file); }

    EventList Parse(std::string_view text, std::ostream& warnings) {
        for (const Line& line : SplitLines(LinesOf(text, list_.file, warnings))) {
            if (IsSkipped(line.text)) continue;
            // Set before the line is parsed, because events, gates and the error below all take
            // their line number from it.
            line_ = line.number;
            try {
                Event(line.text);
            } catch (const std::invalid_argument& error) {
                // The helpers know nothing of files, so their std::invalid_argument gets its file
                // and line here. Other exceptions pass through unchanged.
                throw InputError(list_.file, line_, error.what());
            }
        }
        // Counts a wait at the end of the file, even though no event follows it. After a when it
        // is measured from that gate, not from the start of the run.
        list_.endMs = now_;
        return std::move(list_);
    }

  private:
    void Event(std::string_view rest) {
        // Kept before the first word is taken off, since a gate stores its whole line.
        const std::string_view source = rest;
        std::string_view kind = NextWord(rest);
        if (kind == "key") {
            Key(rest);
        } else if (kind == "type") {
            std::string typed = TextArgument(rest);
            if (typed.empty()) throw std::invalid_argument("type needs the text to type");
            if (typed.find('\0') != std::string::npos)
                throw std::invalid_argument("\\x00 is no character key; use key 0");
            // The time does not move between characters, so the whole text is released at one
            // moment, in order.
            for (char c : typed)
                Add(sim::KeyEvent{CharacterKey(c)});
        } else if (kind == "scan") {
            Scan(rest);
        } else if (kind == "serial") {
            uint64_t port = uint64_t(PortNumber(rest));
            std::string bytes = TextArgument(rest);
            if (bytes.empty()) throw std::invalid_argument("serial needs the bytes that arrive");
            Add(sim::SerialEvent{int(port), std::move(bytes)});
        } else if (kind == "var") {
            uint64_t variable = uint64_t(VariableNumber(rest));
            // An empty text is accepted here, unlike for type and serial.
            std::string value = TextArgument(rest);
            if (value.find('\0') != std::string::npos)
                throw std::invalid_argument("a variable text cannot hold \\x00");
            if (value.size() > HOST_VARIABLE_TEXT_MAX)
                throw std::invalid_argument("a variable holds at most " +
                                            std::to_string(HOST_VARIABLE_TEXT_MAX) + " characters");
            Add(sim::VariableSetEvent{uint16_t(variable), std::move(value)});
        } else if (kind == "counter") {
            Counter(rest);
        } else if (kind == "printer") {
            Printer(rest);
        } else if (kind == "wait") {
            now_ += ParseDuration(RequiredWord(rest, "duration"));
            NothingMore(rest);
        } else if (kind == "when") {
            EventGate gate = ParseGate(rest);
            gate.line = line_;
            gate.source = std::string(source);
            // startMs belongs to the part that ends here, and firstEvent is the index the next
            // event will get, equal to the number of events if none follows. Take wait 2s, key
            // ENTER, when row 0 "OK", wait 500ms, key F1: ENTER is released at 2000, the gate has
            // startMs 2000 and firstEvent 1, and F1 is released at 500 after the gate opens.
            gate.startMs = now_;
            gate.firstEvent = list_.events.size();
            list_.gates.push_back(std::move(gate));
            now_ = 0;
        } else {
            throw std::invalid_argument(
                "unknown event " + std::string(kind) +
                " (key, type, scan, serial, var, counter, printer, wait or when)");
        }
    }

    void Key(std::string_view rest) {
        std::string_view name = RequiredWord(rest, "key name");
        NothingMore(rest);
        std::optional<uint16_t> named = KeyByName(name);
        // A name is tried first. Only a word starting with a digit is read as a number, so that a
        // mistyped name gets the list of names instead of a number error.
        bool numeric = !name.empty() && name[0] >= '0' && name[0] <= '9';
        if (!named && !numeric)
            throw std::invalid_argument("unknown key " + std::string(name) +
                                        " (ENTER, CANCEL, F1, F2, F3, LEFT, RIGHT, BACKSPACE, "
                                        "SPACE or a key word number)");
        Add(sim::KeyEvent{named ? *named : uint16_t(ParseUnsigned(name, 0xFFFF, "key word"))});
    }

    void Scan(std::string_view rest) {
        uint8_t type = 0;
        uint8_t flag = 0;
        // Takes options in any order until a word is neither of them; that word stays in rest as
        // the start of the data. A repeated option overrides the earlier one, and one left out is
        // 0.
        for (;;) {
            std::string_view probe = rest;
            std::string_view word = NextWord(probe);
            if (StartsWith(word, "type="))
                type = uint8_t(ParseUnsigned(word.substr(5), 255, "scan type"));
            else if (StartsWith(word, "flag="))
                flag = uint8_t(ParseUnsigned(word.substr(5), 255, "scan flag"));
            else
                break;
            rest = probe;
        }
        std::string data = TextArgument(rest);
        if (data.size() > kLongestScanData)
            throw std::invalid_argument("a scanner packet holds at most " +
                                        std::to_string(kLongestScanData) + " data bytes");
        Add(sim::ScanEvent{type, flag, std::move(data)});
    }

    void Counter(std::string_view rest) {
        uint64_t counter =
            ParseUnsigned(RequiredWord(rest, "counter number"), 255, "counter number");
        if (!HostCounterExists(long(counter)))
            throw std::invalid_argument("counter " + std::to_string(counter) +
                                        " does not exist (0 to 7 and 100 to 107)");
        std::string_view change = RequiredWord(rest, "+K or =K");
        NothingMore(rest);
        // The sign is required because it alone separates a step from a new value: "+2" adds two
        // counts, "=2" sets the counter to 2.
        if (change[0] != '+' && change[0] != '=')
            throw std::invalid_argument("a counter changes by +K or to =K, not " +
                                        std::string(change));
        uint32_t value = uint32_t(ParseUnsigned(change.substr(1), 0xFFFFFFFFu, "count"));
        if (change[0] == '+')
            Add(sim::CounterStepEvent{int(counter), value});
        else
            Add(sim::CounterSetEvent{int(counter), value});
    }

    void Printer(std::string_view rest) {
        std::string_view fault = RequiredWord(rest, "printer state");
        NothingMore(rest);
        using sim::PrinterFaultEvent;
        // Ends every standing status fault. The buffer-full and result= forms below leave
        // statusBits_ alone, so a status fault after them still carries the earlier ones.
        if (fault == "ok") {
            statusBits_ = 0;
            Add(PrinterFaultEvent::Ok());
        } else if (fault == "out-of-paper") {
            // The assignment's value is the sum so far: after out-of-paper, a device-error line
            // sends both bits.
            Add(PrinterFaultEvent::Status(statusBits_ |= HOST_PRINTER_OUT_OF_PAPER));
        } else if (fault == "device-error") {
            Add(PrinterFaultEvent::Status(statusBits_ |= HOST_PRINTER_DEVICE_ERROR));
        } else if (fault == "not-printer") {
            Add(PrinterFaultEvent::Status(statusBits_ |= HOST_PRINTER_NOT_PRINTER));
        } else if (fault == "buffer-full") {
            // Zero attempts stands for a buffer-full without a count, which is why an explicit =0
            // is rejected below.
            Add(PrinterFaultEvent::BufferFullFor(0));
        } else if (StartsWith(fault, "buffer-full=")) {
            std::string_view amount = fault.substr(12);
            // The last character decides: "buffer-full=3" is three attempts, "buffer-full=3s" a
            // span of 3000 ms. With nothing after the equals sign it is read as a count.
            bool span = !amount.empty() && (amount.back() < '0' || amount.back() > '9');
            if (span) {
                uint64_t spanMs = ParseDuration(amount);
                if (spanMs == 0) throw std::invalid_argument("buffer-full needs a span above 0");
                Add(PrinterFaultEvent::BufferFullDuring(spanMs));
            } else {
                uint32_t attempts =
                    uint32_t(ParseUnsigned(amount, 0xFFFFFFFFu, "number of attempts"));
                if (attempts == 0)
                    throw std::invalid_argument("buffer-full needs at least 1 attempt");
                Add(PrinterFaultEvent::BufferFullFor(attempts));
            }
        } else if (StartsWith(fault, "result=")) {
            Add(PrinterFaultEvent::Result(
                uint16_t(ParseUnsigned(fault.substr(7), 65535, "print result"))));
        } else {
            throw std::invalid_argument("unknown printer state " + std::string(fault) +
                                        " (out-of-paper, device-error, not-printer, "
                                        "buffer-full[=N|=DURATION], result=N or ok)");
        }
    }

    // Events are only ever appended, which keeps them in the file's order and keeps each gate's
    // firstEvent valid.
    void Add(sim::Event event) { list_.events.push_back({line_, now_, std::move(event)}); }

    EventList list_;
    int line_ = 0;
    uint64_t now_ = 0;
    // The printer status faults standing since the last "printer ok".
    uint16_t statusBits_ = 0;
};

}  // namespace

EventList ParseEvents(std::string_view text, const std::string& file, std::ostream& warnings) {
    return EventParser(file).Parse(text, warnings);
}

namespace {

std::string PrinterLine(const sim::PrinterFaultEvent& fault) {
    using Kind = sim::PrinterFaultEvent::Kind;
    if (fault.kind == Kind::Clear) return "printer ok";
    if (fault.kind == Kind::StatusBits) {
        std::string line = "printer";
        const std::pair<uint16_t, const char*> kBits[] = {
            {HOST_PRINTER_OUT_OF_PAPER, "out-of-paper"},
            {HOST_PRINTER_DEVICE_ERROR, "device-error"},
            {HOST_PRINTER_NOT_PRINTER, "not-printer"}};
        // Names every standing fault in this fixed order, whatever order they came in, so one line
        // can carry several names although an events line takes one.
        for (const auto& [bit, name] : kBits)
            if (fault.statusBits & bit) line += std::string(" ") + name;
        // Reached when none of the three known bits is set, so that the line does not end at the
        // bare word.
        return line == "printer" ? "printer status 0" : line;
    }
    // Anything the buffer-full forms cannot express is written as a result: another status, or a
    // count and a span together. Result 7 for 2 attempts gives "printer result=7 (2 prints)".
    // Below this, at most one of the two is above 0.
    if (fault.result != HOST_STATUS_BUFFER_FULL || (fault.attempts > 0 && fault.spanMs > 0))
        return "printer result=" + std::to_string(fault.result) +
               (fault.attempts > 0 ? " (" + std::to_string(fault.attempts) + " prints)" : "");
    if (fault.attempts > 0) return "printer buffer-full=" + std::to_string(fault.attempts);
    // Spans come back in milliseconds whatever unit was written: 2s is told as 2000ms.
    if (fault.spanMs > 0) return "printer buffer-full=" + std::to_string(fault.spanMs) + "ms";
    return "printer buffer-full";
}

}  // namespace

std::string EventLine(const sim::Event& event) {
    // std::visit needs a call for every alternative of sim::Event, so a new kind of event that
    // none of these accepts stops the build here.
    struct Visitor {
        std::string operator()(const sim::KeyEvent& e) const {
            // Names come before characters, so a key that has both is told by its name.
            for (const NamedKey& key : kNamedKeys)
                if (key.keyWord == e.keyWord) return std::string("key ") + key.name;
            // The character is taken from the high byte, then the whole key word is compared with
            // CharacterKey, because a different low byte means another key. Keys that fail this,
            // and a space without a name, are given in hexadecimal.
            const unsigned char c = static_cast<unsigned char>(e.keyWord >> 8);
            if (c > ' ' && c < 0x7F && CharacterKey(c) == e.keyWord)
                return "type " + QuoteBytes(std::string(1, char(c)));
            char number[16];
            std::snprintf(number, sizeof number, "key 0x%04X", unsigned(e.keyWord));
            return number;
        }
        std::string operator()(const sim::ScanEvent& e) const {
            std::string line = "scan";
            // Left out when 0, matching what Scan assumes for a missing option.
            if (e.type != 0) line += " type=" + std::to_string(e.type);
            if (e.flag != 0) line += " flag=" + std::to_string(e.flag);
            return line + " " + QuoteBytes(e.data);
        }
        std::string operator()(const sim::SerialEvent& e) const {
            return "serial " + std::to_string(e.port) + " " + QuoteBytes(e.bytes);
        }
        std::string operator()(const sim::VariableSetEvent& e) const {
            return "var " + std::to_string(e.number) + " " + QuoteBytes(e.text);
        }
        std::string operator()(const sim::VariableResetEvent& e) const {
            return "var " + std::to_string(e.number) + " reset";
        }
        std::string operator()(const sim::CounterStepEvent& e) const {
            return "counter " + std::to_string(e.counter) + " +" + std::to_string(e.steps);
        }
        std::string operator()(const sim::CounterSetEvent& e) const {
            return "counter " + std::to_string(e.counter) + " =" + std::to_string(e.value);
        }
        std::string operator()(const sim::PrinterFaultEvent& e) const { return PrinterLine(e); }
        std::string operator()(const sim::PortFaultEvent& e) const {
            return "port " + std::to_string(e.port) + (e.failed ? " failed" : " ok");
        }
    };
    return std::visit(Visitor{}, event);
}

EventList LoadEvents(const std::string& path) {
    // The path also serves as the file name in errors, and warnings go to std::cerr by default.
    return ParseEvents(ReadWholeFile(path), path);
}

}  // namespace termsim
