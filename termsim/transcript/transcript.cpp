/*
 * Writes a transcript as text or as JSON, one step at a time. In both forms a sink's Step formats
 * the whole step into the sink's buffer and then calls StepWritten; the text form goes through
 * Appender, the JSON form through JsonWriter. The JSON document is written in pieces by separate
 * writers, so Begin, Step and End must run in that order and agree by hand on brackets, commas and
 * indents. anyStep_ is what Step and End share to get the steps array right. The text header and
 * footer go straight to the stream instead.
 */
#include "transcript/transcript.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <variant>

#include "base/input_error.h"
#include "lang/events.h"
#include "lang/text.h"
#include "transcript/json_writer.h"
#include "transcript/port_texts.h"

namespace termsim {
namespace {

// A display cell as one printable character in the text frame.
char Shown(char c) {
    // One cell gives exactly one character, which Cells relies on for its room and AppendFrame for
    // its padding.
    auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F ? c : '?';
}

// Appends the pieces of a step's text to a buffer, numbers without a
// stream or a format.
class Appender {
  public:
    // Only a reference is kept, so the buffer must outlive the Appender.
    explicit Appender(OutputBuffer& out) : out_(out) {}

    Appender& operator<<(std::string_view text) {
        out_.Append(text);
        return *this;
    }
    Appender& operator<<(char c) {
        out_.Append(c);
        return *this;
    }
    // A plain char takes the overload above, since a non-template is preferred on an equal match,
    // and is written as a character. Other integer types come here and are written as digits,
    // unsigned char among them.
    template <class Number, class = std::enable_if_t<std::is_integral_v<Number>>>
    Appender& operator<<(Number number) {
        if constexpr (std::is_signed_v<Number>)
            out_.Signed(number);
        else
            out_.Unsigned(number);
        return *this;
    }
    Appender& Repeat(size_t count, char c) {
        out_.Repeat(count, c);
        return *this;
    }
    // "12.345s", as FormatMs writes it.
    Appender& Ms(uint64_t ms) {
        // 3210 ms splits into 3 seconds and 210 thousandths, giving "3.210s"; 5 ms gives "0.005s",
        // because the three digits are written even when they are zeros.
        auto thousandths = unsigned(ms % 1000);
        out_.Unsigned(ms / 1000);
        // Room may move the storage, so the pointer is taken only after the seconds have been
        // appended.
        char* at = out_.Room(5);
        at[0] = '.';
        at[1] = char('0' + thousandths / 100);
        at[2] = char('0' + thousandths / 10 % 10);
        at[3] = char('0' + thousandths % 10);
        at[4] = 's';
        out_.Wrote(at + 5);
        return *this;
    }
    // Bytes as QuoteBytes shows them.
    Appender& Quoted(std::string_view bytes) {
        // The room allows two quotes and four characters for each byte, so QuoteBytesTo must not
        // write more than that. Its result is used as the number of characters written.
        char* at = out_.Room(2 + 4 * bytes.size());
        out_.Wrote(at + QuoteBytesTo(bytes, at));
        return *this;
    }
    // Display cells, each as one printable character.
    Appender& Cells(const std::string& text) {
        char* at = out_.Room(text.size());
        for (char c : text)
            *at++ = Shown(c);
        out_.Wrote(at);
        return *this;
    }

  private:
    OutputBuffer& out_;
};

void AppendFrame(const DisplayFrame& frame, Appender& out) {
    // The frame is as wide as the longer row, so the subtraction that pads each row below cannot
    // go under zero. Rows of 2 and 4 cells give a width of 4, and the first row gets 2 spaces.
    size_t width = std::max(frame.rows[0].size(), frame.rows[1].size());
    auto border = [&] {
        out << "      +";
        out.Repeat(width, '-');
        out << "+\n";
    };
    border();
    for (int row = 0; row < 2; ++row) {
        const std::string& text = frame.rows[row];
        // Four spaces, the row's digit and a space make six characters before the bar, the same as
        // in the border and the highlight line, so the bars and the carets line up with the cells.
        out << "    " << row << " |";
        out.Cells(text);
        out.Repeat(width - text.size(), ' ');
        out << "|\n";
        const std::string& modes = frame.modes[row];
        // The line of carets appears only when some cell of the row has mode '1'. The modes may be
        // shorter than the width: cells past their end count as not highlighted.
        if (modes.find('1') != std::string::npos) {
            out << "      |";
            for (size_t i = 0; i < width; ++i)
                out << (i < modes.size() && modes[i] == '1' ? '^' : ' ');
            out << "|  (^ highlighted)\n";
        }
    }
    border();
}

// Each case reads only the fields that belong to its kind and must end its own line, as AppendStep
// adds no line end between happenings.
void AppendHappening(const Happening& happening, Appender& out) {
    switch (happening.kind) {
        case Happening::Kind::Display:
            out << "  display at ";
            out.Ms(happening.atMs) << ":\n";
            AppendFrame(happening.display, out);
            break;
        case Happening::Kind::Serial:
            out << "  serial " << happening.port << " sent ";
            out.Quoted(happening.bytes) << '\n';
            break;
        case Happening::Kind::Printed:
            out << "  printed ";
            out.Quoted(happening.bytes) << '\n';
            break;
        case Happening::Kind::Tone:
            out << "  tone " << happening.tone << ", duration " << happening.duration << '\n';
            break;
        case Happening::Kind::Line:
            out << "  " << LineNoticeText(happening.line) << '\n';
            break;
        case Happening::Kind::PrintFailed:
            // For this kind, bytes holds the reason of the failure, not printed data.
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

// The first line is left open after the step's text, because an expectation adds its verdict to
// that line while the other kinds just end it.
void AppendStep(const TranscriptStep& step, OutputBuffer& buffer) {
    Appender out(buffer);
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
                out << "  expected ";
                out.Quoted(step.expected) << "\n  actual   ";
                out.Quoted(step.actual) << '\n';
            }
            // An expectation is complete here: its happenings, result and end time are not written
            // in this form.
            return;
    }
    for (const Happening& happening : step.happenings)
        AppendHappening(happening, out);
    // Whether the step finished is asked first, so an unfinished directive still gets the waiting
    // line, while a finished one gets no result line at all.
    if (!step.finished) {
        out << "  => no result: still waiting at ";
        out.Ms(step.endMs) << '\n';
    } else if (step.kind != TranscriptStep::Kind::Directive) {
        out << "  => " << step.result << "  at ";
        out.Ms(step.endMs) << '\n';
    }
}

}  // namespace

// Formats through a buffer of its own and adds to the end of text, leaving what the string already
// holds.
void AppendTextStep(const TranscriptStep& step, std::string& text) {
    OutputBuffer buffer;
    AppendStep(step, buffer);
    text.append(buffer.View());
}

void WriteTextStep(const TranscriptStep& step, std::ostream& out) {
    OutputBuffer buffer;
    AppendStep(step, buffer);
    out.write(buffer.View().data(), std::streamsize(buffer.View().size()));
}

void TextSink::Step(const TranscriptStep& step) {
    // The step is added after whatever the buffer still holds; StepWritten is called only once the
    // step is whole.
    AppendStep(step, Buffer());
    StepWritten();
}

// The names are the "kind" values of the JSON steps, so a change here changes that format.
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

// An input event: its device, its fields, and the events file's line for it.
void WriteInput(const termcmd::sim::Event& event, JsonWriter& json) {
    namespace sim = termcmd::sim;
    // The members go into the object that WriteHappening has open. This name is written once for
    // all the branches, so each of them must begin with a string as its value.
    json.Key("device");
    if (auto* key = std::get_if<sim::KeyEvent>(&event)) {
        json.String("key").Key("key_word").Unsigned(key->keyWord);
    } else if (auto* scan = std::get_if<sim::ScanEvent>(&event)) {
        json.String("scan").Key("type").Unsigned(scan->type).Key("flag").Unsigned(scan->flag);
        json.Key("data").String(scan->data);
    } else if (auto* serial = std::get_if<sim::SerialEvent>(&event)) {
        json.String("serial").Key("port").Signed(serial->port).Key("bytes").String(serial->bytes);
    } else if (auto* set = std::get_if<sim::VariableSetEvent>(&event)) {
        json.String("var").Key("number").Unsigned(set->number).Key("text").String(set->text);
    } else if (auto* reset = std::get_if<sim::VariableResetEvent>(&event)) {
        // A reset carries no text and is written with an empty one, so it has the same device,
        // number and text members as a variable set to an empty text.
        json.String("var").Key("number").Unsigned(reset->number).Key("text").String("");
    } else if (auto* step = std::get_if<sim::CounterStepEvent>(&event)) {
        // Both counter events share the device name; the member "steps" or "value" tells them
        // apart.
        json.String("counter").Key("counter").Signed(step->counter);
        json.Key("steps").Unsigned(step->steps);
    } else if (auto* value = std::get_if<sim::CounterSetEvent>(&event)) {
        json.String("counter").Key("counter").Signed(value->counter);
        json.Key("value").Unsigned(value->value);
    } else if (std::holds_alternative<sim::PrinterFaultEvent>(event)) {
        json.String("printer");
    } else {
        // Every alternative not tested above lands here, so a new event type would be written as
        // "port" until it gets a branch of its own.
        json.String("port");
    }
    json.Key("event").String(EventLine(event));
}

void WriteHappening(const Happening& happening, JsonWriter& json) {
    // The "kind" name is left waiting for its value, so each case must write a string first and
    // then its own members; the object is closed once, after the switch. The time is written for
    // every kind, while the text form shows it only for some.
    json.Open('{').Key("at_ms").Unsigned(happening.atMs).Key("kind");
    switch (happening.kind) {
        case Happening::Kind::Display: {
            const DisplayFrame& frame = happening.display;
            json.String("display").Key("rows").Open('[');
            json.Item().String(frame.rows[0]).Item().String(frame.rows[1]).Close(']');
            json.Key("modes").Open('[');
            json.Item().String(frame.modes[0]).Item().String(frame.modes[1]).Close(']');
            break;
        }
        case Happening::Kind::Serial:
            json.String("serial").Key("port").Signed(happening.port);
            json.Key("bytes").String(happening.bytes);
            break;
        case Happening::Kind::Printed:
            json.String("printed").Key("text").String(happening.bytes);
            break;
        case Happening::Kind::Tone:
            json.String("tone").Key("tone").Signed(happening.tone);
            json.Key("duration").Signed(happening.duration);
            break;
        case Happening::Kind::Line:
            json.String("line").Key("port").Signed(happening.line.port);
            json.Key("event").String(LineEventName(happening.line.kind));
            // The count and the detail have a meaning for one kind of notice each, so the members
            // that carry them are left out for the other kinds.
            if (happening.line.kind == termcmd::sim::SerialLineNotice::Kind::Overflow)
                json.Key("lost").Unsigned(happening.line.count);
            if (happening.line.kind == termcmd::sim::SerialLineNotice::Kind::NotTaken)
                json.Key("settings").String(happening.line.detail);
            break;
        case Happening::Kind::PrintFailed:
            json.String("print-failed").Key("reason").String(happening.bytes);
            break;
        // Both kinds hold an input event and differ only in the name written here.
        case Happening::Kind::Input:
        case Happening::Kind::Discarded:
            json.String(happening.kind == Happening::Kind::Input ? "input" : "discarded");
            WriteInput(happening.input, json);
            break;
    }
    json.Close('}');
}

// A step's object, indented as an element of the steps array.
void WriteStep(const TranscriptStep& step, JsonWriter& json) {
    json.Open('{').Key("line").Signed(step.line);
    json.Key("kind").String(KindName(step.kind)).Key("text").String(step.text);
    if (step.kind == TranscriptStep::Kind::Expectation) {
        // An expectation's object ends here, without times or happenings, so a reader of the
        // document must look at "kind" before expecting them.
        json.Key("held").Bool(step.held).Key("expected").String(step.expected);
        json.Key("actual").String(step.actual).Close('}');
        return;
    }
    // A directive has no "result" member at all, whereas an unfinished record or event has one
    // that is null.
    if (step.kind != TranscriptStep::Kind::Directive) {
        json.Key("result");
        if (step.finished)
            json.Unsigned(step.result);
        else
            json.Null();
    }
    json.Key("start_ms").Unsigned(step.startMs).Key("end_ms").Unsigned(step.endMs);
    json.Key("happenings").Open('[');
    // Item writes the separator and the indent and returns the writer, so they are in place before
    // WriteHappening opens the object.
    for (const Happening& happening : step.happenings)
        WriteHappening(happening, json.Item());
    json.Close(']').Close('}');
}

// A text that may be absent: null when empty.
void StringOrNull(JsonWriter& json, const std::string& text) {
    // An empty text and an absent one therefore look the same in the document.
    if (text.empty())
        json.Null();
    else
        json.String(text);
}

}  // namespace

std::string FormatMs(uint64_t ms) {
    OutputBuffer buffer;
    Appender(buffer).Ms(ms);
    // The view points into the local buffer, so its characters are copied into a string before the
    // buffer goes.
    return std::string(buffer.View());
}

void WriteTextHeader(const Transcript& transcript, std::ostream& out) {
    out << "termsim " << transcript.script;
    // An empty events name means the run had none, and the words are left out.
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
    // The tally and the outcome are written even when no expectation was met and no variable
    // changed.
    out << "expectations: " << transcript.Held() << " held, " << transcript.Failed() << " failed\n";
    out << StatusName(transcript.outcome.status) << " at " << FormatMs(transcript.outcome.endMs);
    if (!transcript.outcome.message.empty()) out << ": " << transcript.outcome.message;
    out << "\n";
}

void StreamSink::WriteHeld() {
    std::string_view text = buffer_.View();
    // A buffer that has never grown has a null data pointer and an empty view, so nothing is
    // written then. Clearing afterwards keeps the same text from going out twice, and the storage
    // stays for the next step.
    if (!text.empty()) out_.write(text.data(), std::streamsize(text.size()));
    buffer_.Clear();
}

// The document is the one the JSON library's dump with an indent of 2
// writes of an object of the header, the steps and the summary, written in
// pieces: the header's members and "steps": [ at the start, each step's
// object as an element of the array as the step ends, the array's end and
// the summary's members at the end.
void JsonSink::Begin(const Transcript& transcript) {
    JsonWriter json(Buffer());
    // The outermost object opened here is not closed by this writer, whose nesting is forgotten
    // when Begin returns; End appends the last brace itself.
    json.Open('{').Key("script").String(transcript.script).Key("events");
    StringOrNull(json, transcript.events);
    json.Key("setup").Open('{');
    for (const auto& [name, value] : transcript.setup)
        json.Key(name).String(value);
    json.Close('}').Key("warnings").Open('[');
    for (const std::string& warning : transcript.warnings)
        json.Item().String(warning);
    json.Close(']').Key("steps");
    // The bracket is appended directly, not by Open, because the steps and the array's end come
    // from later calls with writers of their own. No line end follows it yet, so that an array
    // without steps can be closed as "[]".
    Buffer().Append('[');
    WriteHeld();
}

void JsonSink::Step(const TranscriptStep& step) {
    // The separator is written by hand, since each step's writer is new and does not know of the
    // steps before it. The four spaces are the indent of level 2, the depth given to the writer
    // below; the step's members then stand at six spaces and its closing brace at four.
    Buffer().Append(anyStep_ ? std::string_view(",\n    ") : std::string_view("\n    "));
    anyStep_ = true;
    JsonWriter json(Buffer(), 2);
    WriteStep(step, json);
    StepWritten();
}

void JsonSink::End(const Transcript& transcript) {
    // With steps, the array's bracket gets a line of its own at two spaces; without any, it
    // follows the opening one directly. The comma belongs here because the new writer takes its
    // first member for the first of its object and puts no separator before it.
    Buffer().Append(anyStep_ ? std::string_view("\n  ],") : std::string_view("],"));
    JsonWriter json(Buffer(), 1);
    json.Key("variables_changed").Open('{');
    for (const auto& [number, value] : transcript.changedVariables)
        json.Key(std::to_string(number)).String(value);
    json.Close('}').Key("expectations").Open('{');
    json.Key("held").Signed(transcript.Held()).Key("failed").Signed(transcript.Failed());
    json.Close('}').Key("outcome").Open('{');
    json.Key("status").String(StatusName(transcript.outcome.status));
    json.Key("message").String(transcript.outcome.message);
    json.Key("end_ms").Unsigned(transcript.outcome.endMs);
    json.Key("exit_status").Signed(transcript.ExitStatus()).Close('}');
    // Closes the object that Begin opened: this writer started inside it at level 1 and cannot
    // close it with the right line end, so the brace is written by hand.
    Buffer().Append(std::string_view("\n}\n"));
    WriteHeld();
    out_.flush();
}

void WriteJsonInputError(const std::string& script, const std::string& events,
                         const std::string& file, int line, const std::string& message,
                         std::ostream& out) {
    // This document stands alone, with no steps or summary, so one writer opens and closes all of
    // it. Unlike in JsonSink::Begin, an empty script name becomes null here.
    OutputBuffer buffer;
    JsonWriter json(buffer);
    json.Open('{').Key("script");
    StringOrNull(json, script);
    json.Key("events");
    StringOrNull(json, events);
    json.Key("outcome").Open('{').Key("status").String("input error").Key("file");
    StringOrNull(json, file);
    json.Key("line");
    // Only a line above 0 is a place in the file; 0 or less is written as null.
    if (line > 0)
        json.Signed(line);
    else
        json.Null();
    // The exit status is fixed at 2, the value ExitStatus gives for a failed save or print. The
    // first Close ends the outcome, the second the whole document.
    json.Key("message").String(message).Key("exit_status").Signed(2).Close('}').Close('}');
    buffer.Append('\n');
    out.write(buffer.View().data(), std::streamsize(buffer.View().size()));
    out.flush();
}

}  // namespace termsim
