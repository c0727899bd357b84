// The interactive screen as text: the terminal's display in a frame at its
// real size, the status area, the key help and the prompt line, laid out
// for a window of a given size. No curses here: the screen code draws the
// image cell by cell.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace termsim {

struct PortView {
    std::string backend;   // "scripted", "pty /dev/pts/3", ...
    std::string settings;  // "9600 8N1"
    std::string sent;      // the last bytes sent, as they arrived
};

struct ScreenState {
    std::string title;
    std::array<std::string, 2> rows;  // the display's characters
    std::array<std::vector<uint8_t>, 2> modes;
    bool cursorVisible = false;
    int cursorRow = 0;
    int cursorColumn = 0;
    std::string step;  // "line 12: 53READ C ..."
    bool stepRunning = false;
    std::string result;  // "0 (line 12)"; empty before the first record
    int held = 0;
    int failed = 0;
    std::array<PortView, 2> ports;
    std::vector<std::string> printed;  // the last printed lines, oldest first
    std::string tones;                 // "1 2 3": the tones of the moment
    bool toneFlash = false;            // while they sound
    std::string message;               // the run's news: a failed expectation, its end
    bool messageAlert = false;
    bool promptOpen = false;
    std::string prompt;  // the scan prompt's text so far
    std::string help;
};

// How a cell is drawn.
enum class Look : char { Plain = ' ', Highlight = 'h', Alert = '!' };

struct ScreenImage {
    std::vector<std::string> lines;  // each exactly as wide as the window
    std::vector<std::string> looks;  // per line, a Look per cell
    bool cursorVisible = false;
    int cursorRow = 0;
    int cursorColumn = 0;
};

// Where the display's frame stands: its top left corner.
inline constexpr int kFrameTop = 1;
inline constexpr int kFrameLeft = 1;

// The smallest window that shows everything for a display of `columns`.
int MinimumWidth(int columns, const std::string& help);
int MinimumHeight();

// The image of the state in a window of width x height; a window smaller
// than the minimum shows a message saying so instead.
ScreenImage LayoutScreen(const ScreenState& state, int width, int height);

// The last lines of a stream of printed text.
class LineTail {
  public:
    explicit LineTail(size_t keep) : keep_(keep > 0 ? keep : 1) {}
    void Add(std::string_view text);
    // Oldest first; a line still being printed counts as the last.
    std::vector<std::string> Lines() const;

  private:
    size_t keep_;
    std::vector<std::string> lines_;
    bool open_ = false;  // the last line has no line end yet
};

}  // namespace termsim
