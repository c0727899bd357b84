/*
 * Keeps the display's cells, modes and cursor in memory and tells the listener of each change once
 * the state holds it. Text is clipped to the row, and places off the display are refused or read
 * as empty. Bytes stored through memoryWrite land in a sparse map, except that the direct-cursor
 * model takes those for its controller address as commands, which can show or hide the cursor.
 */
#include "display.h"

#include <algorithm>
#include <cstring>

#include "termcmd/sim/host_rules.h"

namespace termcmd::sim {
namespace {

constexpr uint32_t kProbeAddress = 0xE0000 + 0x28;  // E000:0028, "01" on the direct-cursor model
constexpr uint32_t kControllerAddress = 0xB0000;    // B000:0000
constexpr uint8_t kCursorOn = 0x0E;
constexpr uint8_t kCursorOff = 0x0C;

// Different pairs can name one byte: B000:0000 and AFFF:0010 both give 0xB0000. Comparing the sums
// treats them alike.
uint32_t Address(uint16_t segment, uint16_t offset) {
    return uint32_t(segment) * 16 + offset;
}

bool OnDisplay(int row) {
    return row >= 0 && row < HOST_DISPLAY_ROWS;
}

}  // namespace

// kindCode() reads kind_, so kind_ must stay declared before columns_. Both rows get their full
// width here and keep it, which the indexing elsewhere relies on.
Display::Display(DisplayKind kind, TerminalModel model, Listener listener)
    : kind_(kind),
      model_(model),
      listener_(std::move(listener)),
      columns_(DisplayColumns(kindCode())) {
    for (int r = 0; r < HOST_DISPLAY_ROWS; ++r) {
        cells_[size_t(r)].assign(size_t(columns_), ' ');
        modes_[size_t(r)].assign(size_t(columns_), 0);
    }
    if (model_ == TerminalModel::DirectCursor) {
        memory_[kProbeAddress] = '0';
        memory_[kProbeAddress + 1] = '1';
    }
}

std::string Display::row(int row) const {
    return OnDisplay(row) ? cells_[size_t(row)] : std::string();
}

std::vector<uint8_t> Display::modes(int row) const {
    return OnDisplay(row) ? modes_[size_t(row)] : std::vector<uint8_t>();
}

// Fills the caller's strings so that their storage can be reused; highlighted gets '1' for a cell
// with a nonzero mode and '0' for the rest.
void Display::rowInto(int row, std::string& cells, std::string& highlighted) const {
    if (!OnDisplay(row)) {
        cells.clear();
        highlighted.clear();
        return;
    }
    cells.assign(cells_[size_t(row)]);
    const std::vector<uint8_t>& modes = modes_[size_t(row)];
    highlighted.resize(modes.size());
    // Eight cells at a time: each byte's low seven bits, carried into its
    // top bit when any is set, with its own top bit, say whether it is 0.
    constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7Fu;
    constexpr uint64_t kZeros = 0x3030303030303030u;  // '0' in each byte
    size_t i = 0;
    for (; i + 8 <= modes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, modes.data() + i, 8);
        // Mode 0x07 gives 0x07 + 0x7F = 0x86, whose top bit is set; mode 0 gives 0x7F, whose top
        // bit is not; mode 0x80 is caught by the OR with word. The largest sum, 0xFE, never
        // carries into the next byte.
        const uint64_t set = (((word & kLow) + kLow) | word) & ~kLow;
        const uint64_t shown = (set >> 7) + kZeros;
        std::memcpy(&highlighted[i], &shown, 8);
    }
    // The cells left over when the width is no multiple of eight: the last 4 of 20, say.
    for (; i < modes.size(); ++i)
        highlighted[i] = modes[i] ? '1' : '0';
}

void Display::changed(DisplayChange::Kind kind, int row, int column, int count) {
    if (listener_) listener_(DisplayChange{kind, row, column, count});
}

void Display::clear() {
    for (int r = 0; r < HOST_DISPLAY_ROWS; ++r) {
        std::fill(cells_[size_t(r)].begin(), cells_[size_t(r)].end(), ' ');
        std::fill(modes_[size_t(r)].begin(), modes_[size_t(r)].end(), 0);
    }
    // The cursor's shape and visibility outlast a clear.
    cursor_.row = cursor_.column = 0;
    changed(DisplayChange::Kind::Clear, 0, 0, 0);
}

// The cursor stays where it is, and the listener hears once of the whole run, or not at all when
// nothing fits.
int Display::write(int row, int column, const char* text, int count, uint8_t mode) {
    int fit = CharactersThatFit(row, column, count, columns_);
    for (int i = 0; i < fit; ++i) {
        cells_[size_t(row)][size_t(column + i)] = text[i];
        modes_[size_t(row)][size_t(column + i)] = mode;
    }
    if (fit > 0) changed(DisplayChange::Kind::Text, row, column, fit);
    return fit;
}

// No terminating zero is added, so the caller must go by the count returned.
int Display::read(int row, int column, int count, char* out) const {
    int fit = CharactersThatFit(row, column, count, columns_);
    if (fit > 0) std::memcpy(out, cells_[size_t(row)].data() + column, size_t(fit));
    return fit;
}

bool Display::moveCursor(int row, int column) {
    if (!OnDisplay(row) || column < 0 || column >= columns_) return false;
    cursor_.row = row;
    cursor_.column = column;
    changed(DisplayChange::Kind::CursorMove, row, column, 0);
    return true;
}

void Display::setCursorShape(uint8_t shape) {
    cursor_.shape = shape;
    changed(DisplayChange::Kind::CursorShape, cursor_.row, cursor_.column, 0);
    // The listener hears of the visibility after the shape, even when it has not changed.
    if (model_ == TerminalModel::Standard) setCursorVisible(shape != HOST_CURSOR_HIDDEN);
}

void Display::setCursorVisible(bool visible) {
    cursor_.visible = visible;
    changed(DisplayChange::Kind::CursorVisibility, cursor_.row, cursor_.column, 0);
}

// A byte never stored reads as 0, and so does the direct-cursor model's controller address, as its
// commands are not kept in memory_.
uint8_t Display::memoryRead(uint16_t segment, uint16_t offset) const {
    auto it = memory_.find(Address(segment, offset));
    return it == memory_.end() ? 0 : it->second;
}

void Display::memoryWrite(uint16_t segment, uint16_t offset, uint8_t value) {
    uint32_t address = Address(segment, offset);
    if (model_ != TerminalModel::DirectCursor || address != kControllerAddress) {
        memory_[address] = value;
        return;
    }
    // Every command is recorded in order, including those that leave the cursor alone.
    controller_.push_back(value);
    if (value == kCursorOn) setCursorVisible(true);
    if (value == kCursorOff) setCursorVisible(false);
}

}  // namespace termcmd::sim
