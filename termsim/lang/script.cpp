#include "lang/script.h"

#include <map>
#include <stdexcept>

#include "base/input_error.h"
#include "base/lines.h"
#include "lang/directive_args.h"
#include "lang/layout.h"
#include "lang/text.h"
#include "termcmd/host_protocol.h"

namespace termsim {
namespace {

constexpr int kLongestRecordBody = 99;  // two length digits
constexpr size_t kLongestVariable = HOST_VARIABLE_TEXT_MAX;
constexpr size_t kWidestRow = 40;

struct PendingGoto {
    size_t step;
    std::string label;
};

class ScriptParser {
  public:
    ScriptParser(std::string text, std::string file, std::ostream& warnings)
        : text_(std::make_shared<ScriptText>()), warnings_(warnings) {
        script_.file = std::move(file);
        text_->lines = std::move(text);
        // Past the last line's end, room for the NUL that ends its record.
        text_->lines.push_back('\0');
    }

    Script Parse() {
        std::string_view all(text_->lines);
        all.remove_suffix(1);
        all = LinesOf(all, script_.file, warnings_);
        // Room for a step per line that is not skipped, so that the steps
        // are never moved to a larger block while the script is read.
        size_t counted = 0;
        ForEachLine(all, [&counted](const Line& line) { counted += !IsSkipped(line.text); });
        script_.steps.reserve(counted);
        ForEachLine(all, [this](const Line& line) {
            line_ = line.number;
            source_ = line.text;
            if (IsSkipped(line.text)) return;
            try {
                if (line.text.find('\0') != std::string_view::npos)
                    throw std::invalid_argument("the line holds a NUL byte");
                if (line.text.front() == '@')
                    Directive(line.text.substr(1));
                else
                    Record(line.text);
            } catch (const std::invalid_argument& error) {
                throw InputError(script_.file, line_, error.what());
            }
        });
        ResolveGotos();
        script_.text = std::move(text_);
        return std::move(script_);
    }

  private:
    // The record stays where the file's text holds it: the length digits
    // go over "**", and a NUL over the line's end.
    void Record(std::string_view text) {
        char* record = &text_->lines[size_t(text.data() - text_->lines.data())];
        if (text.compare(0, 2, "**") == 0) {
            size_t body = text.size() - 2;
            if (body > size_t(kLongestRecordBody))
                throw std::invalid_argument("the record has " + std::to_string(body) +
                                            " characters after its length digits; "
                                            "** can stand for at most 99");
            record[0] = char('0' + body / 10);
            record[1] = char('0' + body % 10);
        }
        record[text.size()] = '\0';
        resultBefore_ = true;
        Step& step = Add(Step::Kind::Record);
        step.source = {};
        step.text = text;
    }

    void Directive(std::string_view rest) {
        std::string_view name = NextWord(rest);
        if (name == "event") {
            resultBefore_ = true;
            Add(Step::Kind::Event).number =
                ParseSigned(RequiredWord(rest, "event code"), -32768, 32767, "event code");
        } else if (name == "label") {
            std::string label(RequiredWord(rest, "label name"));
            if (!labels_.emplace(label, script_.steps.size()).second)
                throw std::invalid_argument("label " + label + " is defined twice");
            script_.labels.push_back({label, line_, uint32_t(script_.steps.size())});
        } else if (name == "goto") {
            Add(Step::Kind::Goto);
            Goto(rest);
        } else if (name == "on") {
            int64_t result = Unsigned(RequiredWord(rest, "result"), 65535, "result");
            if (NextWord(rest) != "goto") throw std::invalid_argument("@on needs: @on R goto NAME");
            Add(Step::Kind::OnGoto).number = result;
            Goto(rest);
            return;
        } else if (name == "set") {
            int64_t variable = VariableNumber(rest);
            Add(Step::Kind::Set, variable, VariableText(rest));
            return;
        } else if (name == "reset") {
            Add(Step::Kind::Reset).number = VariableNumber(rest);
        } else if (name == "expect") {
            Expect(rest);
            return;
        } else if (name == "fail" || name == "copy") {
            Add(name == "fail" ? ParseFail(rest) : ParseCopy(rest));
            return;
        } else if (name == "record") {
            // Laid out once here; it then runs as the record it stands for.
            resultBefore_ = true;
            Add(Step::Kind::Record, 0, LayRecordDirective(rest));
            return;
        } else if (name == "stop") {
            Add(Step::Kind::Stop);
        } else {
            throw std::invalid_argument("unknown directive @" + std::string(name));
        }
        NothingMore(rest);
    }

    void Expect(std::string_view rest) {
        std::string_view what = NextWord(rest);
        if (what == "result") {
            // Only a record or @event earlier in the file can have left a
            // result; a jump back to one further down does not count here.
            if (!resultBefore_)
                throw std::invalid_argument(
                    "@expect result before any record or @event: no result to check yet");
            Add(Step::Kind::ExpectResult).number =
                Unsigned(RequiredWord(rest, "result"), 65535, "result");
            NothingMore(rest);
            return;
        }
        if (what == "var") {
            int64_t variable = VariableNumber(rest);
            Add(Step::Kind::ExpectVar, variable, VariableText(rest));
        } else if (what == "row") {
            int64_t row = Unsigned(RequiredWord(rest, "display row"), 1, "display row");
            std::string text = VariableText(rest);
            if (text.size() > kWidestRow)
                throw std::invalid_argument("a display row has at most 40 characters");
            Add(Step::Kind::ExpectRow, row, std::move(text));
        } else if (what == "serial") {
            int64_t port = PortNumber(rest);
            Add(Step::Kind::ExpectSerial, port, TextArgument(rest));
        } else if (what == "printed") {
            Add(Step::Kind::ExpectPrinted, 0, TextArgument(rest));
        } else if (StepArgs args; ParseRecordExpect(what, rest, args)) {
            if (args.needsRecord && !resultBefore_)
                throw std::invalid_argument("@expect " + std::string(what) +
                                            " before any record or @event: nothing ran yet");
            Add(std::move(args));
        } else {
            throw std::invalid_argument(
                "@expect takes result, var, row, serial, printed, tone, shown, box, time, took "
                "or settings, not " +
                std::string(what.empty() ? "nothing" : what));
        }
    }

    void Add(StepArgs&& args) {
        Step& step = Add(args.kind, args.number, std::move(args.text));
        step.second = args.second;
        step.third = args.third;
    }

    Step& Add(Step::Kind kind, int64_t number = 0, std::string text = {}) {
        Step step;
        step.kind = kind;
        step.line = line_;
        step.source = source_;
        step.number = int32_t(number);  // every number a step takes fits
        if (!text.empty()) step.text = text_->values.emplace_back(std::move(text));
        script_.steps.push_back(step);
        return script_.steps.back();
    }

    // The label of the step just added; resolved once every label is known.
    void Goto(std::string_view& rest) {
        gotos_.push_back({script_.steps.size() - 1, std::string(RequiredWord(rest, "label name"))});
        NothingMore(rest);
    }

    void ResolveGotos() {
        for (const PendingGoto& pending : gotos_) {
            Step& step = script_.steps[pending.step];
            auto found = labels_.find(pending.label);
            if (found == labels_.end())
                throw InputError(script_.file, step.line, "no label " + pending.label);
            step.target = uint32_t(found->second);
        }
    }

    static int64_t Unsigned(std::string_view word, uint64_t max, const char* what) {
        return int64_t(ParseUnsigned(word, max, what));
    }

    // Variable and display texts are NUL-terminated on the terminal.
    static std::string VariableText(std::string_view rest) {
        std::string text = TextArgument(rest);
        if (text.find('\0') != std::string::npos)
            throw std::invalid_argument("a variable or display text cannot hold \\x00");
        if (text.size() > kLongestVariable)
            throw std::invalid_argument("a variable holds at most 255 characters");
        return text;
    }

    std::shared_ptr<ScriptText> text_;
    std::ostream& warnings_;
    Script script_;
    int line_ = 0;
    std::string_view source_;
    std::map<std::string, size_t> labels_;
    std::vector<PendingGoto> gotos_;
    bool resultBefore_ = false;  // a record or @event is among the steps so far
};

}  // namespace

Script ParseScript(std::string_view text, const std::string& file, std::ostream& warnings) {
    return ScriptParser(std::string(text), file, warnings).Parse();
}

Script LoadScript(const std::string& path) {
    return ScriptParser(ReadWholeFile(path), path, std::cerr).Parse();
}

}  // namespace termsim
