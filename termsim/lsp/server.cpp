/*
 * Answers a language client over two file descriptors, using two threads. Run's thread reads
 * framed JSON into a queue, picks a handler by method name and checks a document when it is opened
 * or changed, unless a newer change is already queued. Work's thread does the slower dry runs, one
 * at a time, with at most one job waiting per document. Versions, waiting jobs and remembered
 * findings are shared under state_; output_ keeps two messages from mixing. Code that needs both
 * locks takes state_ first, then output_.
 */
#include "lsp/server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

#include "check/dry_run.h"
#include "lsp/features.h"
#include "suite/suite_find.h"

namespace termsim::lsp {
namespace {

using Severity = Diagnostic::Severity;
using Clock = std::chrono::steady_clock;

// The most one read takes; the pieces of a longer message gather in reader_ over several reads.
constexpr size_t kChunk = 64 * 1024;

bool EndsWith(const std::string& text, const std::string& end) {
    // The sizes are compared first because the subtraction would wrap for a text shorter than the
    // ending.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

FileKind KindOf(const std::string& uri, const std::string& language) {
    // Either the language or the ending is enough for an events file; everything else is treated
    // as a script.
    return language == "tsim-events" || EndsWith(uri, ".events") ? FileKind::Events
                                                                 : FileKind::Script;
}

std::string Text(const json& value) {
    return value.get<std::string>();
}

// The last line is included, even when the range ends at its first column. Requests without a
// range mean the whole document.
int LastLine(const Document& document, const json& params) {
    if (!params.contains("range")) return document.LineCount() - 1;
    return params.at("range").at("end").at("line").get<int>();
}

int FirstLine(const json& params) {
    if (!params.contains("range")) return 0;
    return params.at("range").at("start").at("line").get<int>();
}

// The findings in the order of their lines and columns, as the check gives them.
void InPlaceOrder(FileDiagnostics& found) {
    // Stable, so findings at the same place keep the order they were added in: those of the fresh
    // check come before those Carry appends.
    std::stable_sort(found.diagnostics.begin(), found.diagnostics.end(),
                     [](const Diagnostic& a, const Diagnostic& b) {
                         return a.line != b.line ? a.line < b.line : a.column < b.column;
                     });
}

bool IsDryRunFinding(const Diagnostic& d) {
    return d.rule.compare(0, 8, "dry-run-") == 0;
}

}  // namespace

Server::Server(int in, int out, ServerOptions options)
    : in_(in), out_(out), options_(std::move(options)) {
    // Started in the body, when the members Work uses have been initialised.
    worker_ = std::thread([this] { Work(); });
}

Server::~Server() {
    {
        // Set under the lock so that Work cannot test the flag, miss the notification and then
        // sleep on. A dry run under way sees the flag through its cancelled callback.
        std::lock_guard<std::mutex> lock(state_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Work uses the server's members, so it has to end before they are destroyed.
    worker_.join();
}

// Handles one message at a time and blocks only when the queue is empty. It ends on exit, at the
// input's end, on a failed write or on broken framing.
int Server::Run() {
    try {
        while (!exit_ && !broken_) {
            if (queue_.empty() && !ReadMore(true)) break;
            // A read may bring only part of a message, or just a cancellation, and then there is
            // nothing to handle yet.
            if (queue_.empty()) continue;
            json message = std::move(queue_.front());
            queue_.pop_front();
            Handle(std::move(message));
        }
    } catch (const FramingError& error) {
        std::cerr << "termsim lsp: " << error.what() << "\n";
        return 1;
    }
    // Success needs both shutdown and exit; an input that just ends, or an exit without a
    // shutdown, gives 1.
    return shutdown_ && exit_ ? 0 : 1;
}

// Reads what the input holds (waiting for it when asked to) into the queue;
// false at the input's end.
bool Server::ReadMore(bool wait) {
    pollfd ready{in_, POLLIN, 0};
    // A timeout of -1 blocks until there is input, 0 only looks.
    int found = poll(&ready, 1, wait ? -1 : 0);
    if (found < 0 && errno == EINTR) return true;
    // 0 means that nothing is there yet, which is not the end of the input; a negative result here
    // is a real error and counts as the end.
    if (found <= 0) return found == 0;
    char chunk[kChunk];
    ssize_t count = read(in_, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (count <= 0) return false;
    reader_.Add(chunk, size_t(count));
    std::deque<std::string> bodies;
    reader_.Take(bodies);
    for (std::string& body : bodies) {
        // Without exceptions a bad body becomes a discarded value, so it is answered with an error
        // and the bodies after it are still read.
        json message = json::parse(body, nullptr, false);
        if (message.is_discarded()) {
            Fail(nullptr, kParseError, "the message is no JSON");
            continue;
        }
        // Taken out here rather than queued: in the queue it would stand behind the request it
        // cancels and come too late.
        if (message.is_object() && message.value("method", "") == "$/cancelRequest" &&
            message.contains("params") && message["params"].contains("id")) {
            // The id is kept as its JSON text, so the number 7 and the string "7" stay different.
            cancelled_.insert(message["params"]["id"].dump());
            continue;
        }
        queue_.push_back(std::move(message));
    }
    return true;
}

// An id makes a message a request, which gets one answer, a result or an error. Without an id it
// is a notification, whose result and errors are not sent back.
void Server::Handle(json message) {
    static const std::map<std::string, Handler> kRequests = {
        {"initialize", &Server::Initialize},
        {"shutdown", &Server::Shutdown},
        {"textDocument/hover", &Server::Hover},
        {"textDocument/completion", &Server::Completion},
        {"textDocument/definition", &Server::Definition},
        {"textDocument/references", &Server::References},
        {"textDocument/prepareRename", &Server::PrepareRename},
        {"textDocument/rename", &Server::Rename},
        {"textDocument/documentSymbol", &Server::Symbols},
        {"textDocument/semanticTokens/full", &Server::TokensFull},
        {"textDocument/semanticTokens/range", &Server::TokensRange},
        {"textDocument/inlayHint", &Server::InlayHints},
        {"textDocument/formatting", &Server::Format},
        {"textDocument/rangeFormatting", &Server::FormatRange},
        {"textDocument/codeAction", &Server::CodeActions},
    };
    static const std::map<std::string, Handler> kNotifications = {
        {"initialized", &Server::Ignored},
        {"textDocument/didOpen", &Server::Opened},
        {"textDocument/didChange", &Server::Changed},
        {"textDocument/didClose", &Server::Closed},
        {"exit", &Server::Exit},
    };
    if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
        // A response to a request of ours (the server sends none) or no message.
        if (!message.is_object() || !(message.contains("result") || message.contains("error")))
            Fail(message.is_object() && message.contains("id") ? message["id"] : json(nullptr),
                 kInvalidRequest, "a message without a method");
        return;
    }
    const std::string method = message["method"];
    json params = message.contains("params") ? message["params"] : json::object();
    bool request = message.contains("id");
    json id = request ? message["id"] : json(nullptr);
    // The iterator belongs to the table that request selects, so the comparisons below have to use
    // that same table's end.
    auto found = (request ? kRequests : kNotifications).find(method);
    if (request) {
        // Asked before the other refusals, and erase forgets the id at the same time, so a
        // cancellation counts once.
        if (cancelled_.erase(id.dump()) > 0)
            return Fail(id, kRequestCancelled, "cancelled before it was answered");
        if (!initialized_ && method != "initialize")
            return Fail(id, kServerNotInitialized, "the server waits for initialize");
        // Only requests are refused after shutdown; notifications still pass, as exit must.
        if (shutdown_) return Fail(id, kInvalidRequest, "the server is shutting down");
        if (found == kRequests.end())
            return Fail(id, kMethodNotFound, "termsim lsp does not answer " + method);
    } else if (found == kNotifications.end() || (!initialized_ && method != "exit")) {
        return;  // $/ notifications and those the server has no use for
    }
    try {
        // Whatever a handler throws is caught below, so one bad message does not end the server.
        // The handlers of specific types come before std::exception, which would otherwise take
        // json's errors too.
        json result = (this->*found->second)(params);
        if (request) Respond(id, std::move(result));
    } catch (const RequestError& error) {
        if (request) Fail(id, error.code(), error.what());
    } catch (const json::exception& error) {
        // Handlers read parameters with at() and get() without testing them first; a missing or
        // mistyped one ends up here as invalid parameters.
        if (request) Fail(id, kInvalidParams, std::string("the parameters: ") + error.what());
    } catch (const std::exception& error) {
        if (request) Fail(id, kInternalError, error.what());
        std::cerr << "termsim lsp: " << method << ": " << error.what() << "\n";
    }
}

void Server::Respond(const json& id, json result) {
    Send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Server::Fail(const json& id, int code, const std::string& message) {
    Send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Server::Send(const json& message) {
    // Bytes that are no valid UTF-8 are replaced, because dump would otherwise throw on them and
    // the message would be lost.
    std::string framed = Framed(message.dump(-1, ' ', false, json::error_handler_t::replace));
    // Held over the whole loop: both threads send, and a write may take only part of a message, so
    // another could otherwise land in its middle.
    std::lock_guard<std::mutex> lock(output_);
    for (size_t done = 0; done < framed.size() && !broken_;) {
        ssize_t n = write(out_, framed.data() + done, framed.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Ends this loop and, through Run's condition, the server.
        if (n <= 0)
            broken_ = true;
        else
            done += size_t(n);
    }
}

/// The life of the server ///

json Server::Initialize(const json& params) {
    // value() returns a new object; binding it to a const reference keeps it alive to the end of
    // the function.
    const json& capabilities = params.value("capabilities", json::object());
    if (capabilities.contains("general") && capabilities["general"].contains("positionEncodings"))
        for (const json& each : capabilities["general"]["positionEncodings"])
            if (each == "utf-8") encoding_ = Encoding::Utf8;
    // The client's dryRun setting wins over the command line's; without one the command line's
    // stays.
    if (params.contains("initializationOptions") && params["initializationOptions"].is_object())
        options_.dryRun = params["initializationOptions"].value("dryRun", options_.dryRun);
    // From here on Handle lets other requests and notifications through.
    initialized_ = true;
    json tokenTypes = TokenTypes();
    // Each provider listed needs its method in Handle's table, or the client is told of something
    // that gets refused. Change 2 is the protocol's incremental sync: changes arrive as edits.
    return {{"capabilities",
             {{"positionEncoding", encoding_ == Encoding::Utf8 ? "utf-8" : "utf-16"},
              {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
              {"hoverProvider", true},
              {"completionProvider", {{"triggerCharacters", {"@", "="}}}},
              {"definitionProvider", true},
              {"referencesProvider", true},
              {"renameProvider", {{"prepareProvider", true}}},
              {"documentSymbolProvider", true},
              {"documentFormattingProvider", true},
              {"documentRangeFormattingProvider", true},
              {"codeActionProvider",
               {{"codeActionKinds", {"quickfix", "refactor.rewrite", "source.fixAll.termsim"}}}},
              {"semanticTokensProvider",
               {{"legend", {{"tokenTypes", tokenTypes}, {"tokenModifiers", json::array()}}},
                {"full", true},
                {"range", true}}},
              {"inlayHintProvider", true}}},
            {"serverInfo", {{"name", "termsim"}, {"version", TERMSIM_VERSION}}}};
}

json Server::Shutdown(const json&) {
    // Only marks the state; Run goes on until exit arrives.
    shutdown_ = true;
    return nullptr;
}

json Server::Exit(const json&) {
    exit_ = true;
    return nullptr;
}

json Server::Ignored(const json&) {
    return nullptr;
}

/// Documents ///

const Document& Server::DocumentOf(const json& params) const {
    // The reference points into documents_ and holds until the document is closed or opened anew.
    // Handlers run one after another on Run's thread, so it lasts for a request.
    std::string uri = Text(params.at("textDocument").at("uri"));
    auto found = documents_.find(uri);
    if (found == documents_.end())
        throw RequestError(kInvalidParams, "the document " + uri + " is not open");
    return found->second;
}

json Server::Opened(const json& params) {
    const json& item = params.at("textDocument");
    std::string uri = Text(item.at("uri"));
    Document document(uri, KindOf(uri, item.value("languageId", "")), item.at("version"),
                      Text(item.at("text")));
    // Worked out at opening and reused for every later check, so a change in the options file
    // shows once the script is opened again.
    checkOptions_[uri] = OptionsFor(document);
    auto [at, fresh] = documents_.insert_or_assign(uri, std::move(document));
    {
        // versions_ is what Work compares its jobs with; documents_ belongs to Run's thread and
        // needs no lock.
        std::lock_guard<std::mutex> lock(state_);
        versions_[uri] = at->second.version();
    }
    // No pause here: the dry run of a newly opened script is due at once.
    if (!ChangedAgainSoon(uri)) Analyse(at->second, 0);
    return nullptr;
}

json Server::Changed(const json& params) {
    std::string uri = Text(params.at("textDocument").at("uri"));
    auto found = documents_.find(uri);
    // A change to a document that is not open is dropped, as a notification has no answer to carry
    // an error.
    if (found == documents_.end()) return nullptr;
    found->second.Change(params.at("textDocument").at("version"), params.at("contentChanges"),
                         encoding_);
    {
        std::lock_guard<std::mutex> lock(state_);
        // The new version makes a dry run of the old text cancel itself, and the erase drops one
        // that has not begun.
        versions_[uri] = found->second.version();
        pending_.erase(uri);
    }
    // Typing sends a change a key: what the queue already holds for the
    // document makes this version's findings outdated before they are told.
    ReadMore(false);
    // Each change sets a new due time, so the dry run begins only once typing has paused that
    // long.
    if (!ChangedAgainSoon(uri)) Analyse(found->second, options_.dryRunPauseMs);
    return nullptr;
}

json Server::Closed(const json& params) {
    std::string uri = Text(params.at("textDocument").at("uri"));
    documents_.erase(uri);
    checkOptions_.erase(uri);
    // Held to the end, through Send: a dry run finishing now then finds no version for the
    // document and cannot publish after the empty list.
    std::lock_guard<std::mutex> lock(state_);
    versions_.erase(uri);
    pending_.erase(uri);
    carried_.erase(uri);
    // An empty list takes the document's findings off the editor's display.
    Send({{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
    return nullptr;
}

// Looks for a later change or close of the same document. With three changes queued, only the last
// is checked, since the first two find another behind them.
bool Server::ChangedAgainSoon(const std::string& uri) const {
    for (const json& message : queue_) {
        // Queued messages have not been through Handle's tests yet, so their shape is tested here.
        if (!message.is_object() || !message.contains("params")) continue;
        std::string method = message.value("method", "");
        if ((method == "textDocument/didChange" || method == "textDocument/didClose") &&
            message["params"].contains("textDocument") &&
            message["params"]["textDocument"].value("uri", "") == uri)
            return true;
    }
    return false;
}

// The options the script runs with in a suite: the --vars, --input and
// --validation of its options file (or the events file beside it), so that
// the variables they set and the lists it names are no finding.
CheckOptions Server::OptionsFor(const Document& document) const {
    CheckOptions options;
    // Suite options belong to a script file on disk; an unsaved script or another ending gets the
    // defaults.
    if (document.kind() != FileKind::Script || !EndsWith(document.path(), ".tsim") ||
        !IsRegularFile(document.path()))
        return options;
    try {
        for (const SuiteScript& script : FindScripts({document.path()})) {
            // Looks at each argument with the one after it, so an option at the very end without a
            // value is passed over. If an option is repeated, the last one counts.
            for (size_t i = 0; i + 1 < script.args.size(); ++i) {
                std::string path = script.args[i + 1];
                // A relative path counts from the script's folder: "v.txt" in folder /s becomes
                // /s/v.txt.
                if (!path.empty() && path.front() != '/') path = script.folder + "/" + path;
                if (script.args[i] == "--vars") options.vars = path;
                if (script.args[i] == "--input") options.input = path;
                if (script.args[i] == "--validation") options.validation = path;
            }
        }
    } catch (const std::exception&) {
        // An options file that cannot be read: the script is checked alone.
    }
    return options;
}

/// Diagnostics ///

void Server::Analyse(const Document& document, int pauseMs) {
    FileDiagnostics found;
    CheckOptions options = checkOptions_[document.uri()];
    if (document.kind() == FileKind::Events) {
        found = EventsFindings(document.text(), document.path());
    } else {
        // The dry run is left to Work, so that this check on Run's thread does not hold up the
        // next message.
        options.dryRun = false;
        found = options_.check(document.text(), document.path(), options);
    }
    // Taken only after the check, so Work is not kept waiting; from here the publishing and the
    // queueing are one step for Work.
    std::lock_guard<std::mutex> lock(state_);
    // Puts back what the last dry run found, so its findings do not vanish and reappear with every
    // key typed.
    if (document.kind() == FileKind::Script) Carry(document.uri(), found);
    Publish(document.uri(), document.version(), found);
    if (document.kind() != FileKind::Script || !options_.dryRun) return;
    // The job brings along everything Work needs, which therefore never looks into documents_.
    Job job{document.uri(),  document.version(),
            document.text(), document.path(),
            options,         Clock::now() + std::chrono::milliseconds(pauseMs)};
    // One entry per document: a newer job replaces the one still waiting.
    pending_[document.uri()] = std::move(job);
    wake_.notify_all();
}

// The last dry run's findings at each line of the same text, unless the
// line has an error of its own (which the dry run leaves out).
void Server::Carry(const std::string& uri, FileDiagnostics& found) {
    auto carried = carried_.find(uri);
    if (carried == carried_.end() || carried->second.empty()) return;
    std::set<int> refused;
    for (const Diagnostic& d : found.diagnostics)
        if (d.severity == Severity::Error) refused.insert(d.line);
    for (size_t i = 0; i < found.lines.size(); ++i) {
        // The lines are indexed from 0, findings count from 1.
        int line = int(i) + 1;
        auto same = carried->second.find(found.lines[i]);
        if (same == carried->second.end() || refused.count(line) > 0) continue;
        // Taken by value, since the remembered finding has to stay for the next change and for
        // other lines with the same text.
        for (Diagnostic d : same->second) {
            d.line = line;
            found.diagnostics.push_back(std::move(d));
        }
    }
    // The carried findings were appended at the end and have to be sorted in among the fresh ones.
    InPlaceOrder(found);
}

void Server::Remember(const Job& job, const FileDiagnostics& found) {
    // Call with state_ held. The old findings are cleared first, so one that the latest dry run no
    // longer gives is not carried on.
    std::map<std::string, std::vector<Diagnostic>>& carried = carried_[job.uri];
    carried.clear();
    // The line bounds keep the index below inside found.lines and leave out findings that stand at
    // no line.
    for (const Diagnostic& d : found.diagnostics)
        if (IsDryRunFinding(d) && d.line > 0 && d.line <= int(found.lines.size()))
            carried[found.lines[size_t(d.line - 1)]].push_back(d);
}

// Under state_.
void Server::Publish(const std::string& uri, int version, const FileDiagnostics& found) {
    // The version tells the editor which text the findings belong to.
    Send({{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params",
           {{"uri", uri},
            {"version", version},
            {"diagnostics", DiagnosticsJson(found, uri, encoding_)}}}});
}

// The dry run's thread: the job whose pause is over, run unless its
// document has changed since; its findings told while it is still current.
void Server::Work() {
    // The lock is held at the top of every turn and given up only while waiting and during the
    // check itself.
    std::unique_lock<std::mutex> lock(state_);
    for (;;) {
        if (stopping_) return;
        if (pending_.empty()) {
            // A wake-up proves nothing by itself, so every wait goes back to the top and looks at
            // the state again.
            wake_.wait(lock);
            continue;
        }
        // The map is ordered by document, so the job due first has to be searched for.
        auto next = std::min_element(pending_.begin(), pending_.end(),
                                     [](auto& a, auto& b) { return a.second.due < b.second.due; });
        if (Clock::now() < next->second.due) {
            // A copy: the job may be dropped while the lock is given up.
            Clock::time_point due = next->second.due;
            wake_.wait_until(lock, due);
            continue;
        }
        // Moved out before the erase, which destroys the entry, and before the unlock, after which
        // Run's thread may change pending_.
        Job job = std::move(next->second);
        pending_.erase(next);
        lock.unlock();
        // Needs state_ held by the caller and does not lock it itself: the last test below already
        // holds it, and locking a std::mutex twice in one thread is an error.
        auto current = [this, &job] {
            auto version = versions_.find(job.uri);
            return !stopping_ && version != versions_.end() && version->second == job.version;
        };
        CheckOptions options = job.options;
        options.dryRun = true;
        // Called during the dry run, when this thread does not hold state_, so it takes the lock
        // for each look. It refers to current and job, which outlive the check.
        options.limits.cancelled = [this, &current] {
            std::lock_guard<std::mutex> guard(state_);
            return !current();
        };
        FileDiagnostics found;
        bool done = true;
        try {
            found = options_.check(job.text, job.file, options);
        } catch (const DryRunCancelled&) {
            // A cancelled run leaves nothing to tell; the change or close that outdated it takes
            // care of the display.
            done = false;
        } catch (const std::exception& error) {
            // A dry run that fails is a finding: the script's own stand.
            options.dryRun = false;
            // Checked again without the dry run, so the ordinary findings are published beside the
            // failure. If that throws as well, the failure alone is left.
            try {
                found = options_.check(job.text, job.file, options);
            } catch (const std::exception&) {
            }
            found.Add(Severity::Warning, "dry-run-failed", 0, -1, 1,
                      std::string("the dry run failed: ") + error.what() +
                          "; its error boxes are not looked for");
            InPlaceOrder(found);
        }
        lock.lock();
        // Tested again under the lock, because the document may have changed after the check's
        // last look. The lock then stays held, so no change can come between this test and the
        // publishing.
        if (!done || !current()) continue;
        Remember(job, found);
        Publish(job.uri, job.version, found);
    }
}

/// Requests about a document ///

json Server::Hover(const json& params) {
    // The lsp:: is needed: inside the class the plain name means the member itself.
    return lsp::Hover(DocumentOf(params), params.at("position"), encoding_);
}

json Server::Completion(const json& params) {
    return lsp::Completion(DocumentOf(params), params.at("position"), encoding_);
}

json Server::Definition(const json& params) {
    return lsp::Definition(DocumentOf(params), params.at("position"), encoding_);
}

json Server::References(const json& params) {
    // A request that does not say counts the definition among the references.
    bool declaration = params.value("context", json::object()).value("includeDeclaration", true);
    return lsp::References(DocumentOf(params), params.at("position"), declaration, encoding_);
}

json Server::PrepareRename(const json& params) {
    return lsp::PrepareRename(DocumentOf(params), params.at("position"), encoding_);
}

json Server::Rename(const json& params) {
    return lsp::Rename(DocumentOf(params), params.at("position"), Text(params.at("newName")),
                       encoding_);
}

json Server::Symbols(const json& params) {
    return DocumentSymbols(DocumentOf(params), encoding_);
}

json Server::TokensFull(const json& params) {
    const Document& document = DocumentOf(params);
    // Both line numbers are included, so the whole document is 0 to the count less one.
    return SemanticTokens(document, 0, document.LineCount() - 1, encoding_);
}

json Server::TokensRange(const json& params) {
    const Document& document = DocumentOf(params);
    // The same call as for the whole document, limited to the lines the range touches.
    return SemanticTokens(document, FirstLine(params), LastLine(document, params), encoding_);
}

json Server::InlayHints(const json& params) {
    const Document& document = DocumentOf(params);
    return lsp::InlayHints(document, FirstLine(params), LastLine(document, params), encoding_);
}

json Server::Format(const json& params) {
    const Document& document = DocumentOf(params);
    return Formatting(document, 0, document.LineCount() - 1, encoding_);
}

json Server::FormatRange(const json& params) {
    const Document& document = DocumentOf(params);
    return Formatting(document, FirstLine(params), LastLine(document, params), encoding_);
}

json Server::CodeActions(const json& params) {
    const Document& document = DocumentOf(params);
    // Stays empty when the client names no kinds.
    std::vector<std::string> only;
    // As in Initialize, the reference keeps the object value() returns alive while only is filled
    // from it.
    const json& context = params.value("context", json::object());
    if (context.contains("only"))
        for (const json& kind : context["only"])
            only.push_back(Text(kind));
    return lsp::CodeActions(document, FirstLine(params), LastLine(document, params), only,
                            encoding_);
}

}  // namespace termsim::lsp
