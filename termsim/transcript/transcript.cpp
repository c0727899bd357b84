#include "transcript/transcript.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <variant>

#include "base/input_error.h"
#include "lang/events.h"
#include "lang/text.h"
#include "transcript/port_texts.h"

namespace termsim {
namespace {

using Json = nlohmann::ordered_json;

// A display cell as one printable character in the text frame.
char Shown(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F ? c : '?';
}

// Appends the pieces of a step's text to one string, numbers without a
// stream or a format. The string is grown ahead and cut to what was written
// when the appender goes.
class Appender {
  public:
    explicit Appender(std::string& out) : out_(out), used_(out.size()) {}
    ~Appender() { out_.resize(used_); }
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    Appender& operator<<(std::string_view text) {
        if (text.empty()) return *this;
        std::memcpy(Room(text.size()), text.data(), text.size());
        used_ += text.size();
        return *this;
    }
    Appender& operator<<(char c) {
        *Room(1) = c;
        ++used_;
        return *this;
    }
    template <class Number, class = std::enable_if_t<std::is_integral_v<Number>>>
    Appender& operator<<(Number number) {
        constexpr size_t kDigits = 24;
        char* at = Room(kDigits);
        used_ = size_t(std::to_chars(at, at + kDigits, number).ptr - out_.data());
        return *this;
    }
    Appender& Repeat(size_t count, char c) {
        std::memset(Room(count), c, count);
        used_ += count;
        return *this;
    }
    // "12.345s", as FormatMs writes it.
    Appender& Ms(uint64_t ms) {
        auto thousandths = unsigned(ms % 1000);
        return *this << ms / 1000 << '.' << char('0' + thousandths / 100)
                     << char('0' + thousandths / 10 % 10) << char('0' + thousandths % 10) << 's';
    }

  private:
    // Where the next `count` characters go.
    char* Room(size_t count) {
        if (used_ + count > out_.size()) out_.resize(std::max(2 * out_.size(), used_ + count + 64));
        return out_.data() + used_;
    }

    std::string& out_;
    size_t used_;
};

void AppendFrame(const DisplayFrame& frame, Appender& out) {
    size_t width = std::max(frame.rows[0].size(), frame.rows[1].size());
    auto border = [&] {
        out << "      +";
        out.Repeat(width, '-');
        out << "+\n";
    };
    border();
    for (int row = 0; row < 2; ++row) {
        const std::string& text = frame.rows[row];
        out << "    " << row << " |";
        for (char c : text)
            out << Shown(c);
        out.Repeat(width - text.size(), ' ');
        out << "|\n";
        const std::string& modes = frame.modes[row];
        if (modes.find('1') != std::string::npos) {
            out << "      |";
            for (size_t i = 0; i < width; ++i)
                out << (i < modes.size() && modes[i] == '1' ? '^' : ' ');
            out << "|  (^ highlighted)\n";
        }
    }
    border();
}

void AppendHappening(const Happening& happening, Appender& out) {
    switch (happening.kind) {
        case Happening::Kind::Display:
            out << "  display at ";
            out.Ms(happening.atMs) << ":\n";
            AppendFrame(happening.display, out);
            break;
        case Happening::Kind::Serial:
            out << "  serial " << happening.port << " sent " << QuoteBytes(happening.bytes) << '\n';
            break;
        case Happening::Kind::Printed:
            out << "  printed " << QuoteBytes(happening.bytes) << '\n';
            break;
        case Happening::Kind::Tone:
            out << "  tone " << happening.tone << ", duration " << happening.duration << '\n';
            break;
        case Happening::Kind::Line:
            out << "  " << LineNoticeText(happening.line) << '\n';
            break;
        case Happening::Kind::PrintFailed:
            out << "  print failed: " << EscapedForMessage(happening.bytes) << '\n';
            break;
        case Happening::Kind::Input:
            out << "  input at ";
            out.Ms(happening.atMs) << ": " << EventLine(happening.input) << '\n';
            break;
        case Happening::Kind::Discarded:
            out << "  discarded unread at ";
            out.Ms(happening.atMs) << ": " << EventLine(happening.input) << '\n';
            break;
    }
}

}  // namespace

void AppendTextStep(const TranscriptStep& step, std::string& text) {
    Appender out(text);
    out << "line " << step.line << ": " << step.text;
    switch (step.kind) {
        case TranscriptStep::Kind::Record:
        case TranscriptStep::Kind::Event:
        case TranscriptStep::Kind::Directive:
            out << '\n';
            break;
        case TranscriptStep::Kind::Expectation:
            out << (step.held ? "  held\n" : "  FAILED\n");
            if (!step.held) {
                out << "  expected " << QuoteBytes(step.expected) << '\n';
                out << "  actual   " << QuoteBytes(step.actual) << '\n';
            }
            return;
    }
    for (const Happening& happening : step.happenings)
        AppendHappening(happening, out);
    if (!step.finished) {
        out << "  => no result: still waiting at ";
        out.Ms(step.endMs) << '\n';
    } else if (step.kind != TranscriptStep::Kind::Directive) {
        out << "  => " << step.result << "  at ";
        out.Ms(step.endMs) << '\n';
    }
}

void WriteTextStep(const TranscriptStep& step, std::ostream& out) {
    std::string text;
    AppendTextStep(step, text);
    out << text;
}

void TextSink::Step(const TranscriptStep& step) {
    text_.clear();
    AppendTextStep(step, text_);
    out_.write(text_.data(), std::streamsize(text_.size()));
    StepWritten();
}

const char* KindName(TranscriptStep::Kind kind) {
    switch (kind) {
        case TranscriptStep::Kind::Record:
            return "record";
        case TranscriptStep::Kind::Event:
            return "event";
        case TranscriptStep::Kind::Directive:
            return "directive";
        case TranscriptStep::Kind::Expectation:
            return "expectation";
    }
    return "";
}

namespace {

// An object with room for its members, which Put adds in order without
// looking for a member of the same name: every key is written once.
Json Object(size_t members) {
    Json json = Json::object();
    json.get_ref<Json::object_t&>().reserve(members);
    return json;
}

void Put(Json& object, const char* key, Json value) {
    object.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
}

// An input event: its device, its fields, and the events file's line for it.
void PutInput(Json& json, const termcmd::sim::Event& event) {
    namespace sim = termcmd::sim;
    if (auto* key = std::get_if<sim::KeyEvent>(&event)) {
        Put(json, "device", "key");
        Put(json, "key_word", key->keyWord);
    } else if (auto* scan = std::get_if<sim::ScanEvent>(&event)) {
        Put(json, "device", "scan");
        Put(json, "type", scan->type);
        Put(json, "flag", scan->flag);
        Put(json, "data", Latin1(scan->data));
    } else if (auto* serial = std::get_if<sim::SerialEvent>(&event)) {
        Put(json, "device", "serial");
        Put(json, "port", serial->port);
        Put(json, "bytes", Latin1(serial->bytes));
    } else if (auto* set = std::get_if<sim::VariableSetEvent>(&event)) {
        Put(json, "device", "var");
        Put(json, "number", set->number);
        Put(json, "text", Latin1(set->text));
    } else if (auto* reset = std::get_if<sim::VariableResetEvent>(&event)) {
        Put(json, "device", "var");
        Put(json, "number", reset->number);
        Put(json, "text", "");
    } else if (auto* step = std::get_if<sim::CounterStepEvent>(&event)) {
        Put(json, "device", "counter");
        Put(json, "counter", step->counter);
        Put(json, "steps", step->steps);
    } else if (auto* value = std::get_if<sim::CounterSetEvent>(&event)) {
        Put(json, "device", "counter");
        Put(json, "counter", value->counter);
        Put(json, "value", value->value);
    } else if (std::holds_alternative<sim::PrinterFaultEvent>(event)) {
        Put(json, "device", "printer");
    } else {
        Put(json, "device", "port");
    }
    Put(json, "event", Latin1(EventLine(event)));
}

Json HappeningJson(const Happening& happening) {
    Json json = Object(4);
    Put(json, "at_ms", happening.atMs);
    switch (happening.kind) {
        case Happening::Kind::Display:
            Put(json, "kind", "display");
            Put(json, "rows",
                {Latin1(happening.display.rows[0]), Latin1(happening.display.rows[1])});
            Put(json, "modes", {happening.display.modes[0], happening.display.modes[1]});
            break;
        case Happening::Kind::Serial:
            Put(json, "kind", "serial");
            Put(json, "port", happening.port);
            Put(json, "bytes", Latin1(happening.bytes));
            break;
        case Happening::Kind::Printed:
            Put(json, "kind", "printed");
            Put(json, "text", Latin1(happening.bytes));
            break;
        case Happening::Kind::Tone:
            Put(json, "kind", "tone");
            Put(json, "tone", happening.tone);
            Put(json, "duration", happening.duration);
            break;
        case Happening::Kind::Line:
            Put(json, "kind", "line");
            Put(json, "port", happening.line.port);
            Put(json, "event", LineEventName(happening.line.kind));
            if (happening.line.kind == termcmd::sim::SerialLineNotice::Kind::Overflow)
                Put(json, "lost", happening.line.count);
            if (happening.line.kind == termcmd::sim::SerialLineNotice::Kind::NotTaken)
                Put(json, "settings", happening.line.detail);
            break;
        case Happening::Kind::PrintFailed:
            Put(json, "kind", "print-failed");
            Put(json, "reason", Latin1(happening.bytes));
            break;
        case Happening::Kind::Input:
        case Happening::Kind::Discarded:
            Put(json, "kind", happening.kind == Happening::Kind::Input ? "input" : "discarded");
            PutInput(json, happening.input);
            break;
    }
    return json;
}

// A step's object kept for the next step of its kind, which writes its
// values over the last step's in the members' order: the members, their
// names and the storage of their strings are made once.
class StepObject {
  public:
    explicit StepObject(std::initializer_list<const char*> names) : json_(Object(names.size())) {
        for (const char* name : names)
            Put(json_, name, Json());
    }
    const Json& json() const { return json_; }

    // Starts again at the first member.
    StepObject& Begin() {
        next_ = json_.get_ref<Json::object_t&>().begin();
        return *this;
    }
    template <class Value>
    StepObject& Set(const Value& value) {
        Next() = value;
        return *this;
    }
    StepObject& Text(std::string_view bytes) {
        Json& value = Next();
        if (!value.is_string()) value = std::string();
        Latin1Into(bytes, value.get_ref<std::string&>());
        return *this;
    }
    StepObject& Happenings(const std::vector<Happening>& happenings) {
        Json& value = Next();
        if (!value.is_array()) value = Json::array();
        auto& list = value.get_ref<Json::array_t&>();
        list.clear();
        for (const Happening& happening : happenings)
            list.push_back(HappeningJson(happening));
        return *this;
    }

  private:
    Json& Next() { return (next_++)->second; }

    Json json_;
    Json::object_t::iterator next_;
};

}  // namespace

std::string FormatMs(uint64_t ms) {
    std::string text;
    Appender(text).Ms(ms);
    return text;
}

void WriteTextHeader(const Transcript& transcript, std::ostream& out) {
    out << "termsim " << transcript.script;
    if (!transcript.events.empty()) out << " with events " << transcript.events;
    out << "\n";
    for (const auto& [name, value] : transcript.setup)
        out << "  " << name << ": " << value << "\n";
    for (const std::string& warning : transcript.warnings)
        out << "  warning: " << EscapedForMessage(warning) << "\n";
}

void WriteTextFooter(const Transcript& transcript, std::ostream& out) {
    if (!transcript.changedVariables.empty()) {
        out << "variables changed:\n";
        for (const auto& [number, value] : transcript.changedVariables)
            out << "  " << number << " = " << QuoteBytes(value) << "\n";
    }
    out << "expectations: " << transcript.Held() << " held, " << transcript.Failed() << " failed\n";
    out << StatusName(transcript.outcome.status) << " at " << FormatMs(transcript.outcome.endMs);
    if (!transcript.outcome.message.empty()) out << ": " << transcript.outcome.message;
    out << "\n";
}

// Where the library's serializer writes a step's object: a buffer that
// keeps its storage from step to step and takes each piece without the
// checks and calls of a string's append.
class StepOutput : public nlohmann::detail::output_adapter_protocol<char> {
  public:
    void Clear() { used_ = 0; }
    std::string_view Written() const { return {buffer_.data(), used_}; }

    void write_character(char c) override { *Room(1) = c; }
    void write_characters(const char* text, size_t length) override {
        char* to = Room(length);
        // Most pieces are indents, quotes and separators, too short to be
        // worth a call: copied as two words that overlap where they meet.
        if (length >= 8 && length <= 16) {
            std::memcpy(to, text, 8);
            std::memcpy(to + length - 8, text + length - 8, 8);
        } else if (length >= 4 && length < 8) {
            std::memcpy(to, text, 4);
            std::memcpy(to + length - 4, text + length - 4, 4);
        } else if (length < 4) {
            for (size_t i = 0; i < length; ++i)
                to[i] = text[i];
        } else {
            std::memcpy(to, text, length);
        }
    }

  private:
    // Where the next `count` characters go, which are counted as written.
    char* Room(size_t count) {
        if (used_ + count > buffer_.size())
            buffer_.resize(std::max(2 * buffer_.size(), used_ + count + 4096));
        char* at = buffer_.data() + used_;
        used_ += count;
        return at;
    }

    std::string buffer_;
    size_t used_ = 0;
};

struct JsonSink::StepObjects {
    std::shared_ptr<StepOutput> output = std::make_shared<StepOutput>();
    // Kept for the whole run, so that its buffers are made once.
    nlohmann::detail::serializer<Json> serializer{output, ' '};

    // The step's object as dump(2) writes it, after `before` and indented as
    // a member of the steps array (4 spaces), in one pass.
    std::string_view Dump(std::string_view before, const TranscriptStep& step) {
        output->Clear();
        output->write_characters(before.data(), before.size());
        serializer.dump(Of(step), true, false, 2, 4);
        return output->Written();
    }

    StepObject entered{"line", "kind", "text", "result", "start_ms", "end_ms", "happenings"};
    StepObject directive{"line", "kind", "text", "start_ms", "end_ms", "happenings"};
    StepObject expectation{"line", "kind", "text", "held", "expected", "actual"};

    const Json& Of(const TranscriptStep& step) {
        StepObject& object = step.kind == TranscriptStep::Kind::Expectation ? expectation
                             : step.kind == TranscriptStep::Kind::Directive ? directive
                                                                            : entered;
        object.Begin().Set(step.line).Text(KindName(step.kind)).Text(step.text);
        if (step.kind == TranscriptStep::Kind::Expectation)
            return object.Set(step.held).Text(step.expected).Text(step.actual).json();
        if (step.kind != TranscriptStep::Kind::Directive)
            object.Set(step.finished ? Json(step.result) : Json());
        return object.Set(step.startMs).Set(step.endMs).Happenings(step.happenings).json();
    }
};

JsonSink::JsonSink(std::ostream& out, bool flushEachStep)
    : StreamSink(out, flushEachStep), objects_(std::make_unique<StepObjects>()) {}

JsonSink::~JsonSink() = default;

// The document is the one an object of the header, the steps and the
// summary dumps with an indent of 2, written in pieces: the header's members
// and the summary's are dumped as objects of their own and lose their outer
// braces, each step's object is dumped on its own and indented as a member of
// the steps array.
void JsonSink::Begin(const Transcript& transcript) {
    Json json;
    json["script"] = Latin1(transcript.script);
    json["events"] = transcript.events.empty() ? Json() : Json(Latin1(transcript.events));
    json["setup"] = Json::object();
    for (const auto& [name, value] : transcript.setup)
        json["setup"][name] = Latin1(value);
    json["warnings"] = Json::array();
    for (const std::string& warning : transcript.warnings)
        json["warnings"].push_back(Latin1(warning));
    std::string head = json.dump(2);
    head.resize(head.size() - 2);  // "\n}"
    out_ << head << ",\n  \"steps\": [";
}

void JsonSink::Step(const TranscriptStep& step) {
    std::string_view text = objects_->Dump(anyStep_ ? ",\n    " : "\n    ", step);
    anyStep_ = true;
    out_.write(text.data(), std::streamsize(text.size()));
    StepWritten();
}

void JsonSink::End(const Transcript& transcript) {
    Json json;
    json["variables_changed"] = Json::object();
    for (const auto& [number, value] : transcript.changedVariables)
        json["variables_changed"][std::to_string(number)] = Latin1(value);
    json["expectations"] = {{"held", transcript.Held()}, {"failed", transcript.Failed()}};
    json["outcome"] = {{"status", StatusName(transcript.outcome.status)},
                       {"message", Latin1(transcript.outcome.message)},
                       {"end_ms", transcript.outcome.endMs},
                       {"exit_status", transcript.ExitStatus()}};
    std::string tail = json.dump(2);
    out_ << (anyStep_ ? "\n  ]," : "],") << tail.substr(1) << "\n";
    out_.flush();
}

void WriteJsonInputError(const std::string& script, const std::string& events,
                         const std::string& file, int line, const std::string& message,
                         std::ostream& out) {
    Json json;
    json["script"] = script.empty() ? Json() : Json(Latin1(script));
    json["events"] = events.empty() ? Json() : Json(Latin1(events));
    json["outcome"] = {{"status", "input error"},
                       {"file", file.empty() ? Json() : Json(Latin1(file))},
                       {"line", line > 0 ? Json(line) : Json()},
                       {"message", Latin1(message)},
                       {"exit_status", 2}};
    out << json.dump(2) << "\n";
    out.flush();
}

}  // namespace termsim
