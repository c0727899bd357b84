// The host variables: their texts, the failures a test or script injected,
// which the module changed, and the log of its writes and resets.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "termcmd/sim/observer.h"
#include "termcmd/sim/variables_file.h"

namespace termcmd::sim {

class Variables {
  public:
    // The text of a variable never set is empty. The reference holds until
    // the variables next change.
    const std::string& text(uint16_t number) const;
    const VariableMap& all() const { return texts_; }
    const std::set<uint16_t>& changed() const { return changed_; }
    const std::vector<VariableWrite>& writes() const { return writes_; }

    // Input from outside the module: neither marks the variable changed.
    void set(uint16_t number, const std::string& text) { entry(number) = text; }
    void clear(uint16_t number) { entry(number).clear(); }

    // While a failure stands, reads (or writes) of the variable answer its
    // status and nothing is read or changed.
    void failReads(uint16_t number, uint16_t status) { readFailures_[number] = status; }
    void failWrites(uint16_t number, uint16_t status) { writeFailures_[number] = status; }
    void clearFailures(uint16_t number);
    std::optional<uint16_t> readFailure(uint16_t number) const;

    // The module's calls. A write appends; one that would grow the text past
    // HOST_VARIABLE_TEXT_MAX is refused with HOST_STATUS_FAILED and changes
    // nothing. Each write and reset is returned, and logged in writes()
    // while keepRecords is on.
    const VariableWrite& write(uint16_t number, std::string_view text);
    const VariableWrite& reset(uint16_t number);

    // Each variable the file lists takes the file's text; others keep theirs.
    void load(const std::string& path);
    void save(const std::string& path) const;

    void keepRecords(bool keep) { keepRecords_ = keep; }

  private:
    // The entry of the next write or reset: a new one of the log, or the
    // one kept for the last while the log is off.
    VariableWrite& logged();
    // The variable's text, made empty if it has none yet.
    std::string& entry(uint16_t number);
    void markChanged(uint16_t number) {
        bool& changed = madePage(number).changed[number & 0xFF];
        if (changed) return;
        changed = true;
        changed_.insert(number);
    }

    VariableMap texts_;
    // Each variable's text in texts_ by its number (null: none), so that a
    // service call finds it at once; the map's texts never move. Pages of
    // 256 numbers, made as a number of theirs is first used.
    struct IndexPage {
        std::array<std::string*, 256> texts{};
        std::array<bool, 256> changed{};
    };
    IndexPage* page(uint16_t number) const { return index_[number >> 8].get(); }
    IndexPage& madePage(uint16_t number);
    std::array<std::unique_ptr<IndexPage>, 256> index_;
    std::set<uint16_t> changed_;
    std::map<uint16_t, uint16_t> readFailures_;
    std::map<uint16_t, uint16_t> writeFailures_;
    std::vector<VariableWrite> writes_;
    VariableWrite last_;
    bool keepRecords_ = true;
};

}  // namespace termcmd::sim
