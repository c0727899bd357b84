#include "variables.h"

#include "termcmd/sim/host_rules.h"

namespace termcmd::sim {

const std::string& Variables::text(uint16_t number) const {
    static const std::string kNeverSet;
    const IndexPage* in = page(number);
    const std::string* text = in == nullptr ? nullptr : in->texts[number & 0xFF];
    return text == nullptr ? kNeverSet : *text;
}

Variables::IndexPage& Variables::madePage(uint16_t number) {
    std::unique_ptr<IndexPage>& in = index_[number >> 8];
    if (!in) in = std::make_unique<IndexPage>();
    return *in;
}

std::string& Variables::entry(uint16_t number) {
    std::string*& text = madePage(number).texts[number & 0xFF];
    if (text == nullptr) text = &texts_[number];
    return *text;
}

void Variables::clearFailures(uint16_t number) {
    readFailures_.erase(number);
    writeFailures_.erase(number);
}

std::optional<uint16_t> Variables::readFailure(uint16_t number) const {
    if (readFailures_.empty()) return std::nullopt;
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
    auto failure = writeFailures_.empty() ? writeFailures_.end() : writeFailures_.find(number);
    if (failure != writeFailures_.end())
        write.status = failure->second;
    else if (!AppendFits(this->text(number).size(), text.size()))
        write.status = HOST_STATUS_FAILED;
    if (write.status == HOST_STATUS_OK) {
        entry(number).append(text);
        markChanged(number);
    }
    return write;
}

const VariableWrite& Variables::reset(uint16_t number) {
    entry(number).clear();
    markChanged(number);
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
        entry(number) = text;
}

void Variables::save(const std::string& path) const {
    SaveVariablesFile(texts_, path);
}

}  // namespace termcmd::sim
