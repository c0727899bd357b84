/*
 * Keeps the host variables' texts and carries out the module's writes and resets on them. A write
 * is checked first against injected failures, then against the length limit; its outcome goes
 * through logged, whether it succeeded or not.
 */
#include "variables.h"

#include "termcmd/sim/host_rules.h"

namespace termcmd::sim {

const std::string& Variables::text(uint16_t number) const {
    // Static, so that the returned reference outlives the call.
    static const std::string kNeverSet;
    auto it = texts_.find(number);
    return it == texts_.end() ? kNeverSet : it->second;
}

void Variables::clearFailures(uint16_t number) {
    readFailures_.erase(number);
    writeFailures_.erase(number);
}

std::optional<uint16_t> Variables::readFailure(uint16_t number) const {
    auto it = readFailures_.find(number);
    if (it == readFailures_.end()) return std::nullopt;
    return it->second;
}

const VariableWrite& Variables::write(uint16_t number, const std::string& text) {
    VariableWrite write{number, text, HOST_STATUS_OK, false};
    auto failure = writeFailures_.find(number);
    // An injected failure goes before the length check, so its status is the one reported.
    if (failure != writeFailures_.end())
        write.status = failure->second;
    else if (!AppendFits(this->text(number).size(), text.size()))
        write.status = HOST_STATUS_FAILED;
    if (write.status == HOST_STATUS_OK) {
        texts_[number] += text;
        changed_.insert(number);
    }
    return logged(std::move(write));
}

const VariableWrite& Variables::reset(uint16_t number) {
    texts_[number].clear();
    changed_.insert(number);
    return logged(VariableWrite{number, "", HOST_STATUS_OK, true});
}

// The reference returned holds only until the next write or reset, which may overwrite last_ or
// move the log's storage.
const VariableWrite& Variables::logged(VariableWrite write) {
    if (!keepRecords_) {
        last_ = std::move(write);
        return last_;
    }
    writes_.push_back(std::move(write));
    return writes_.back();
}

void Variables::load(const std::string& path) {
    // Leaves the changed set and the injected failures alone.
    for (auto& [number, text] : LoadVariablesFile(path))
        texts_[number] = text;
}

void Variables::save(const std::string& path) const {
    SaveVariablesFile(texts_, path);
}

}  // namespace termcmd::sim
