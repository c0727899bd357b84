#include "variables.h"

#include "termcmd/sim/host_rules.h"

namespace termcmd::sim {

const std::string& Variables::text(uint16_t number) const {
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

const VariableWrite& Variables::write(uint16_t number, std::string_view text) {
    VariableWrite& write = logged();
    write.number = number;
    write.text.assign(text);
    write.status = HOST_STATUS_OK;
    write.reset = false;
    auto failure = writeFailures_.find(number);
    auto variable = texts_.find(number);
    if (failure != writeFailures_.end())
        write.status = failure->second;
    else if (!AppendFits(variable == texts_.end() ? 0 : variable->second.size(), text.size()))
        write.status = HOST_STATUS_FAILED;
    if (write.status == HOST_STATUS_OK) {
        if (variable == texts_.end()) variable = texts_.emplace(number, std::string()).first;
        variable->second.append(text);
        changed_.insert(number);
    }
    return write;
}

const VariableWrite& Variables::reset(uint16_t number) {
    texts_[number].clear();
    changed_.insert(number);
    VariableWrite& write = logged();
    write.number = number;
    write.text.clear();
    write.status = HOST_STATUS_OK;
    write.reset = true;
    return write;
}

VariableWrite& Variables::logged() {
    return keepRecords_ ? writes_.emplace_back() : last_;
}

void Variables::load(const std::string& path) {
    for (auto& [number, text] : LoadVariablesFile(path))
        texts_[number] = text;
}

void Variables::save(const std::string& path) const {
    SaveVariablesFile(texts_, path);
}

}  // namespace termcmd::sim
