// The terminal's display: two rows of cells with a display mode each, the
// cursor, and on the direct-cursor model the memory that identifies it and
// the display controller that takes command bytes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "termcmd/host_protocol.h"
#include "termcmd/sim/observer.h"
#include "termcmd/sim/terminal_config.h"

namespace termcmd::sim {

class Display {
  public:
    using Listener = std::function<void(const DisplayChange&)>;

    // `listener` hears of every change as it is made.
    Display(DisplayKind kind, TerminalModel model, Listener listener);

    int columns() const { return columns_; }
    // The display kind as HostGetScreenInfo reports it: 0 standard, 1 narrow.
    uint8_t kindCode() const { return kind_ == DisplayKind::Standard ? 0 : 1; }
    // Row 0 or 1; any other row is empty.
    std::string row(int row) const;
    std::vector<uint8_t> modes(int row) const;
    void rowInto(int row, std::string& cells, std::string& highlighted) const;
    const CursorState& cursor() const { return cursor_; }
    const std::vector<uint8_t>& controllerCommands() const { return controller_; }

    // Blanks every cell, resets every mode to 0 and homes the cursor.
    void clear();
    // Text from (row, column), clipped at the row's end: how many of the
    // `count` characters landed.
    int write(int row, int column, const char* text, int count, uint8_t mode);
    // Copies what lies within the row into `out`: how many characters.
    int read(int row, int column, int count, char* out) const;
    // False, and the cursor stays, for a place off the display.
    bool moveCursor(int row, int column);
    // On the standard model shape 0 hides the cursor and any other shows
    // it; the direct-cursor model shows and hides it by controller command.
    void setCursorShape(uint8_t shape);

    // Real-mode memory: the direct-cursor model's signature, its display
    // controller, and bytes the module stored.
    uint8_t memoryRead(uint16_t segment, uint16_t offset) const;
    void memoryWrite(uint16_t segment, uint16_t offset, uint8_t value);

  private:
    void changed(DisplayChange::Kind kind, int row, int column, int count);
    void setCursorVisible(bool visible);

    DisplayKind kind_;
    TerminalModel model_;
    Listener listener_;
    int columns_;
    std::array<std::string, HOST_DISPLAY_ROWS> cells_;
    std::array<std::vector<uint8_t>, HOST_DISPLAY_ROWS> modes_;
    CursorState cursor_;
    std::vector<uint8_t> controller_;
    std::map<uint32_t, uint8_t> memory_;
};

}  // namespace termcmd::sim
