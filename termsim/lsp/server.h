// termsim's language server: the protocol's messages read from one file
// descriptor and answered on another, for the scripts and events files an
// editor has open. Requests are answered in turn on the reading thread;
// the dry run of a script runs on a thread of its own after a pause in
// the typing, and is dropped once the script has changed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "check/script_check.h"
#include "lsp/document.h"
#include "lsp/framing.h"

namespace termsim::lsp {

// The check of a script's text, as CheckScriptText does it.
using Checker =
    std::function<FileDiagnostics(std::string_view, const std::string&, const CheckOptions&)>;

struct ServerOptions {
    bool dryRun = true;       // initializationOptions {"dryRun": false} turns it off too
    int dryRunPauseMs = 400;  // of no change before a changed script's dry run
    Checker check = CheckScriptText;
};

class Server {
  public:
    Server(int in, int out, ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves until the exit notification or the end of the input; the exit
    // status: 0 after a shutdown request, 1 without one or when the input
    // cannot be read on.
    int Run();

  private:
    struct Job {
        std::string uri;
        int version = 0;
        std::string text;
        std::string file;
        CheckOptions options;
        std::chrono::steady_clock::time_point due;
    };
    using Handler = json (Server::*)(const json& params);

    bool ReadMore(bool wait);
    void Handle(json message);
    void Respond(const json& id, json result);
    void Fail(const json& id, int code, const std::string& message);
    void Send(const json& message);

    json Initialize(const json& params);
    json Shutdown(const json& params);
    json Hover(const json& params);
    json Completion(const json& params);
    json Definition(const json& params);
    json References(const json& params);
    json PrepareRename(const json& params);
    json Rename(const json& params);
    json Symbols(const json& params);
    json TokensFull(const json& params);
    json TokensRange(const json& params);
    json InlayHints(const json& params);
    json Format(const json& params);
    json FormatRange(const json& params);
    json CodeActions(const json& params);

    json Opened(const json& params);
    json Changed(const json& params);
    json Closed(const json& params);
    json Exit(const json& params);
    json Ignored(const json& params);

    const Document& DocumentOf(const json& params) const;
    bool ChangedAgainSoon(const std::string& uri) const;
    void Analyse(const Document& document, int pauseMs);
    void Publish(const std::string& uri, int version, const FileDiagnostics& found);
    void Carry(const std::string& uri, FileDiagnostics& found);
    void Remember(const Job& job, const FileDiagnostics& found);
    CheckOptions OptionsFor(const Document& document) const;
    void Work();

    int in_;
    int out_;
    ServerOptions options_;
    MessageReader reader_;
    std::deque<json> queue_;
    std::map<std::string, Document> documents_;
    std::map<std::string, CheckOptions> checkOptions_;
    std::set<std::string> cancelled_;  // ids of requests cancelled while queued
    Encoding encoding_ = Encoding::Utf16;
    bool initialized_ = false;
    bool shutdown_ = false;
    bool exit_ = false;

    // Shared with the dry run's thread, under state_: the version of each
    // open document, the jobs waiting, and each script's dry-run findings
    // by the text of their line, which go on standing at a line of the
    // same text until the next dry run.
    std::mutex state_;
    std::condition_variable wake_;
    std::map<std::string, int> versions_;
    std::map<std::string, Job> pending_;
    std::map<std::string, std::map<std::string, std::vector<Diagnostic>>> carried_;
    bool stopping_ = false;
    std::mutex output_;
    bool broken_ = false;  // the output cannot be written
    std::thread worker_;
};

}  // namespace termsim::lsp
