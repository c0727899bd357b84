/*
 * Turns descriptions of a program's subcommands and options into completion scripts for bash and
 * zsh, returned as text. CompletionOf reduces an option's type to words and a kind of file, and
 * both shells' writers build on that result, so a new kind of value starts there. Each script gets
 * one shell function per command, named by FunctionOf, and a _termsim function that picks among
 * them by the first argument. An argument that matches no subcommand goes to the first command of
 * the list, so the list must not be empty. OptionsOfHelp works the other way round, reading option
 * descriptions out of printed help.
 */
#include "cli/completion.h"

#include <cctype>
#include <sstream>

namespace termsim {
namespace {

// What a value is completed with: words, and files of a kind.
enum class Files { None, Any, Folders, Scripts, Events, Modules, PortFile };

// Words and a file kind can both be set: "on|off|FILE" gives on, off and any file. With no words
// and Files::None, nothing is offered for the value.
struct ValueCompletion {
    std::vector<std::string> words;
    Files files = Files::None;
};

// From the value's type name as --help shows it: the words of a checked
// set, the lower-case words of "a|b|KIND", and the files a KIND names
// (SCRIPT, EVENTS, FILE, DEVICE, DIR, PATH, MODULE, PORT=FILE); a number,
// a glob or free text has none.
ValueCompletion CompletionOf(const OptionDescription& option) {
    ValueCompletion value;
    value.words = option.choices;
    std::string type = option.type;
    // The bound is <= so that an empty type still takes one harmless pass; at then moves past the
    // bar, or past the end after the last part, which ends the loop.
    for (size_t at = 0; at <= type.size();) {
        size_t bar = std::min(type.find('|', at), type.size());
        const std::string word = type.substr(at, bar - at);
        at = bar + 1;
        bool upper = !word.empty() && std::isupper(static_cast<unsigned char>(word[0]));
        if (!upper) {
            // A lone lower-case type such as "seconds" describes the value and is not itself an
            // answer, so words count only where the type holds a bar.
            if (!word.empty() && type.find('|') != std::string::npos) value.words.push_back(word);
            continue;
        }
        // One kind is kept: in a type that names several, such as "FILE|DIR", the last one wins,
        // here Folders.
        if (word == "SCRIPT" || word == "PATH") value.files = Files::Scripts;
        if (word == "EVENTS") value.files = Files::Events;
        if (word == "FILE" || word == "DEVICE") value.files = Files::Any;
        if (word == "DIR") value.files = Files::Folders;
        if (word == "MODULE") value.files = Files::Modules;
        if (word == "PORT=FILE") value.files = Files::PortFile;
    }
    return value;
}

// The shells split this list at blanks again, so a word must not hold one itself.
std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// A shell function's name for the command.
std::string FunctionOf(const CompletedCommand& command) {
    // The nameless command, the one run without a subcommand, becomes _termsim_run. Other names
    // keep letters and digits, so "dry-run" gives _termsim_dry_run. Definition and call both take
    // the name from here and so agree.
    std::string name = "_termsim_" + (command.name.empty() ? std::string("run") : command.name);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// How each shell completes files of a kind (bash-completion's _filedir,
// zsh's _files; PORT=FILE has a function of its own in each).
struct FileCompletion {
    Files files;
    const char* bash;
    const char* zsh;
};

// The bash entry of PortFile is empty because BashValue writes that case out itself. The first row
// doubles as the fallback of FilesOf.
const FileCompletion kFileCompletions[] = {
    {Files::Any, "_filedir", "_files"},
    {Files::Folders, "_filedir -d", "_files -/"},
    {Files::Scripts, "_filedir tsim", "_files -g \"*.tsim(-.)\""},
    {Files::Events, "_filedir events", "_files -g \"*.events(-.)\""},
    {Files::Modules, "_filedir so", "_files -g \"*.so(-.)\""},
    {Files::PortFile, "", "_termsim_port_file"},
};

// Files::None has no row and would come back as Any, so callers test for it before they ask.
const FileCompletion& FilesOf(Files files) {
    for (const FileCompletion& completion : kFileCompletions)
        if (completion.files == files) return completion;
    return kFileCompletions[0];
}

/// bash ///

// The lines that complete $cur with the value, then return.
std::string BashValue(const ValueCompletion& value, const char* indent) {
    std::string out;
    const std::string in = indent;
    // Appends to COMPREPLY, as _filedir does after it, so that words and files are offered
    // together. The words stand in single quotes and so must hold none.
    if (!value.words.empty())
        out += in + "COMPREPLY+=($(compgen -W '" + Joined(value.words) + "' -- \"$cur\"))\n";
    if (value.files == Files::PortFile) {
        // PORT=FILE: the port, then a file after the '=' (which readline
        // takes for a word's break, so the file alone is the word).
        out += in + "if [[ $cur == [12]=* ]]; then\n" + in + "    cur=${cur#*=}\n" + in +
               "    _filedir\n" + in + "else\n" + in +
               "    COMPREPLY=($(compgen -W '1= 2=' -- \"$cur\"))\n" + in +
               "    compopt -o nospace\n" + in + "fi\n";
    } else if (value.files != Files::None) {
        out += in + FilesOf(value.files).bash + "\n";
    }
    return out;
}

std::string BashFunction(const CompletedCommand& command) {
    // The function reads cur, prev and split, which are locals of _termsim; bash lets a called
    // function see its caller's locals. The case on $prev comes first, since a word after an
    // option that takes a value is that value, even if it begins with a dash.
    std::string out = FunctionOf(command) + "() {\n    case $prev in\n";
    std::vector<std::string> names;
    const OptionDescription* positional = nullptr;
    for (const OptionDescription& option : command.options) {
        if (option.positional) {
            // A later positional replaces an earlier one, so the last one described decides what
            // plain arguments complete to.
            positional = &option;
            continue;
        }
        names.insert(names.end(), option.names.begin(), option.names.end());
        // A flag is offered by name but gets no case arm: the word after it is an ordinary
        // argument.
        if (!option.takesValue) continue;
        std::string pattern;
        for (const std::string& name : option.names)
            pattern += (pattern.empty() ? "" : "|") + name;
        out += "        " + pattern + ")\n" + BashValue(CompletionOf(option), "            ") +
               "            return ;;\n";
    }
    // split is true when the word had the form --option=value. If no arm above took it, the option
    // has no value to complete, and going on would offer option names or positionals in its place.
    out += "    esac\n    $split && return\n";
    out += "    if [[ $cur == -* ]]; then\n        COMPREPLY=($(compgen -W '" + Joined(names) +
           "' -- \"$cur\"))\n        return\n    fi\n";
    if (positional != nullptr) out += BashValue(CompletionOf(*positional), "    ");
    return out + "}\n\n";
}

/// zsh ///

// Text within a single-quoted _arguments word or _describe entry: its
// quotes closed and reopened, brackets as parentheses (an explanation ends
// at a bracket), no backslashes; `colons` false turns a colon (a field's
// end in a message) into a blank.
std::string ZshText(const std::string& text, bool colons = true) {
    std::string out;
    for (char c : text) {
        if (c == '\'') {
            // Closes the quoted string, adds an escaped quote and opens it again: it's becomes
            // it'\''s.
            out += "'\\''";
            continue;
        }
        if (c == '[') c = '(';
        if (c == ']') c = ')';
        if (c == '\\' || c == '\n' || (c == ':' && !colons)) c = ' ';
        out += c;
    }
    return out;
}

// What a value is, for the message zsh shows: its type name, or the
// option's name where the type says only "text" or "number".
std::string ZshMessage(const OptionDescription& option) {
    const std::string& type = option.type;
    if (!type.empty() && type != "TEXT" && type != "UINT" && type != "INT" && type != "FLOAT")
        return ZshText(type, false);
    std::string name = option.names.back();
    // Drops the leading dashes, so --seed shows as seed. The option needs at least one name, with
    // a character other than a dash, or substr throws.
    return name.substr(name.find_first_not_of('-'));
}

// The last field of an _arguments spec. A single blank tells zsh to show the message and offer no
// matches. Words alone become a list such as (on off); words and files together need _alternative,
// whose own colons are escaped because _arguments splits its spec at colons.
std::string ZshAction(const ValueCompletion& value) {
    const std::string files = value.files == Files::None ? "" : FilesOf(value.files).zsh;
    if (value.words.empty()) return files.empty() ? " " : files;
    const std::string words = "(" + Joined(value.words) + ")";
    if (files.empty()) return words;
    return "_alternative \"words\\:word\\:" + words + "\" \"files\\:file\\:" + files + "\"";
}

std::string ZshFunction(const CompletedCommand& command) {
    // The lone colon ends the options meant for _arguments itself; -S stops option completion
    // after a -- on the command line. Each spec line ends in a backslash, so the function is one
    // long command up to the closing && return 0.
    std::string out = FunctionOf(command) + "() {\n    _arguments -S : \\\n";
    for (const OptionDescription& option : command.options) {
        const ValueCompletion value = CompletionOf(option);
        const std::string what = ZshMessage(option);
        if (option.positional) {
            // The leading * makes the spec cover the remaining plain arguments, however many there
            // are.
            out += "        '*:" + what + ":" + ZshAction(value) + "' \\\n";
            continue;
        }
        // exclusive lists the spellings that zsh stops offering once one of them is given; spelled
        // is a brace expansion that yields one spec per spelling. For -o and --out with a value
        // they become (-o --out) and {-o+,--out=}.
        std::string exclusive = "(", spelled = "{";
        for (const std::string& name : option.names) {
            exclusive += (exclusive.size() > 1 ? " " : "") + name;
            std::string form = name;
            // The + after a two-character name lets the value follow in the same word or the next;
            // the = after a long one allows --out=value as well as a separate word.
            if (option.takesValue) form += name.size() == 2 ? "+" : "=";
            spelled += (spelled.size() > 1 ? "," : "") + form;
        }
        exclusive += ")";
        spelled += "}";
        const bool one = option.names.size() == 1;
        // zsh leaves braces around a single item as literal text, so they are cut off when there
        // is one name.
        const std::string names = one ? spelled.substr(1, spelled.size() - 2) : spelled;
        // A repeatable option gets * in place of the exclusion list, which would hide it after its
        // first use. The quotes close before the names because braces expand only outside them.
        const std::string lead = option.repeats ? "'*'" : "'" + exclusive + "'";
        std::string described = lead + names + "'[" + ZshText(option.help) + "]";
        if (option.takesValue) described += ":" + what + ":" + ZshAction(value);
        out += "        " + described + "' \\\n";
    }
    return out + "        && return 0\n    return 1\n}\n\n";
}

}  // namespace

// Takes the indented lines that begin with "--" and skips the rest, headings and lines that lead
// with a short option included. Two blanks in a row end the option's head and one blank within it
// parts name from type: "  --seed UINT  Start value" gives --seed, UINT and "Start value". Each
// option gets one name, and positional is not set here.
std::vector<OptionDescription> OptionsOfHelp(const std::string& help) {
    std::vector<OptionDescription> options;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        size_t start = line.find_first_not_of(' ');
        // The test for npos has to come first, since compare throws when its position lies past
        // the end of the line.
        if (start == std::string::npos || start == 0 || line.compare(start, 2, "--") != 0) continue;
        size_t gap = line.find("  ", start);
        // Without a gap the option has no help on its line, and npos as the length takes the rest
        // of the line as its head.
        std::string head = line.substr(start, gap == std::string::npos ? gap : gap - start);
        OptionDescription option;
        size_t blank = head.find(' ');
        option.names.push_back(head.substr(0, blank));
        if (blank != std::string::npos) {
            option.takesValue = true;
            option.type = head.substr(blank + 1);
        }
        if (gap != std::string::npos) {
            size_t text = line.find_first_not_of(' ', gap);
            if (text != std::string::npos) option.help = line.substr(text);
        }
        options.push_back(std::move(option));
    }
    return options;
}

std::string BashCompletion(const std::vector<CompletedCommand>& commands) {
    std::string out =
        "# bash completion for termsim, written by termsim completion bash from its\n"
        "# subcommands and their options. Installed where bash-completion looks\n"
        "# (completions/termsim), or loaded with: source <(termsim completion bash)\n\n";
    std::vector<std::string> names;
    for (const CompletedCommand& command : commands) {
        out += BashFunction(command);
        if (!command.name.empty()) names.push_back(command.name);
    }
    out += "_termsim() {\n    local cur prev words cword split\n";
    // -s splits --option=value into prev and cur and sets split; -n = keeps a word such as 1=file
    // whole, which the PORT=FILE test relies on. A failure means there is nothing left for this
    // function to do.
    out += "    _init_completion -s -n = || return\n";
    out += "    if ((cword == 1)) && [[ $cur != -* ]]; then\n";
    // The first word may be a subcommand or a script to run directly. This assignment resets
    // COMPREPLY, so it must come before _filedir, which adds to it.
    out += "        COMPREPLY=($(compgen -W '" + Joined(names) + "' -- \"$cur\"))\n";
    out += "        _filedir tsim\n        return\n    fi\n";
    out += "    case ${words[1]} in\n";
    for (const CompletedCommand& command : commands) {
        if (command.name.empty()) continue;
        out += "        " + command.name + ") " + FunctionOf(command) + " ;;\n";
    }
    // Reached when the first word is an option or a script rather than a subcommand.
    out += "        *) " + FunctionOf(commands.front()) + " ;;\n    esac\n}\n";
    out += "complete -F _termsim termsim\n";
    return out;
}

std::string ZshCompletion(const std::vector<CompletedCommand>& commands) {
    // The #compdef tag must stay the first line of the output, as zsh's compinit looks for it
    // there.
    std::string out =
        "#compdef termsim\n"
        "# zsh completion for termsim, written by termsim completion zsh from its\n"
        "# subcommands and their options. Installed where zsh finds completions\n"
        "# (vendor-completions/_termsim), or loaded with: source <(termsim completion zsh)\n\n";
    // compset moves a typed "1=" or "2=" out of the part being matched, so _files sees the file
    // name alone. The empty suffix keeps zsh from adding a blank after the "=".
    out +=
        "# PORT=FILE: the port, then a file.\n"
        "_termsim_port_file() {\n"
        "    if compset -P '[12]='; then\n"
        "        _files\n"
        "    else\n"
        "        compadd -S '' -- 1= 2=\n"
        "    fi\n"
        "}\n\n";
    for (const CompletedCommand& command : commands)
        out += ZshFunction(command);
    out += "_termsim() {\n    local -a commands\n    commands=(\n";
    for (const CompletedCommand& command : commands)
        if (!command.name.empty())
            out += "        '" + command.name + ":" + ZshText(command.summary) + "'\n";
    out += "    )\n";
    out += "    if ((CURRENT == 2)) && [[ $PREFIX != -* ]]; then\n";
    // ret turns 0 if either the subcommands or the scripts gave matches, which tells zsh that
    // completion succeeded.
    out += "        local ret=1\n";
    out += "        _describe -t commands 'subcommand' commands && ret=0\n";
    out += "        _files -g '*.tsim(-.)' && ret=0\n";
    out += "        return ret\n    fi\n";
    out += "    case $words[2] in\n";
    for (const CompletedCommand& command : commands) {
        if (command.name.empty()) continue;
        // Drops the program's name so that the subcommand stands first, where _arguments expects
        // the command. CURRENT must go down with it to keep pointing at the word under the cursor.
        // The fallback below does not shift, as there termsim itself is the command.
        out += "        " + command.name +
               ")\n            shift words\n            ((CURRENT--))\n" + "            " +
               FunctionOf(command) + "\n            ;;\n";
    }
    out += "        *) " + FunctionOf(commands.front()) + " ;;\n    esac\n}\n\n";
    // Loaded from zsh's function path, the text runs as the body of _termsim on the first
    // completion, so it must call the function it has just defined. When sourced, it registers
    // that function instead.
    out +=
        "if [[ $funcstack[1] == _termsim ]]; then\n"
        "    _termsim \"$@\"\n"
        "else\n"
        "    compdef _termsim termsim\n"
        "fi\n";
    return out;
}

}  // namespace termsim
