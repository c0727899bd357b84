/*
 * Lays out the interactive screen as plain text and keeps the tail of printed output. LayoutScreen
 * compares the window with the minimum size, then paints title, framed display, status area, help
 * and bottom line onto a Canvas of blanks. Painting clips at the edges and overwrites what is
 * there, so the order of painting decides which text wins. The finished cells are moved out of the
 * Canvas as a ScreenImage, and the cursor is filled in afterwards. LineTail stands apart: it
 * collects text arriving in pieces and holds only the newest lines.
 */
#include "interactive/screen_view.h"

#include <algorithm>

#include "lang/text.h"

namespace termsim {
namespace {

constexpr int kStatusTop = kFrameTop + 5;
constexpr int kPrinterLines = 2;
// Labelled writes the text after the label, so a label must stay shorter than this; "serial 1" has
// 8 characters and leaves one blank.
constexpr int kLabelWidth = 9;
constexpr const char* kPromptLabel = "scan> ";

char Printable(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F ? c : '?';
}

// A window's worth of lines, each cut or padded to the width; text that is
// not printable shows as '?' so that every byte takes exactly one cell.
class Canvas {
  public:
    Canvas(int width, int height)
        : width_(width),
          lines_(size_t(height), std::string(size_t(width), ' ')),
          looks_(size_t(height), std::string(size_t(width), char(Look::Plain))) {}

    void Put(int line, int column, std::string_view text, Look look = Look::Plain) {
        if (line < 0 || line >= int(lines_.size())) return;
        for (size_t i = 0; i < text.size(); ++i) {
            int at = column + int(i);
            // Clipping goes cell by cell rather than for the whole text, so text that overruns the
            // right edge keeps the part that fits.
            if (at < 0 || at >= width_) continue;
            lines_[size_t(line)][size_t(at)] = Printable(text[i]);
            looks_[size_t(line)][size_t(at)] = char(look);
        }
    }

    void Labelled(int line, const char* label, std::string_view text, Look look = Look::Plain) {
        Put(line, 0, label);
        Put(line, kLabelWidth, text, look);
    }

    // Callable only on an expiring Canvas, because it moves the cells out. The image's cursor
    // fields keep their defaults here.
    ScreenImage Image() && {
        ScreenImage image;
        image.lines = std::move(lines_);
        image.looks = std::move(looks_);
        return image;
    }

  private:
    int width_;
    std::vector<std::string> lines_;
    std::vector<std::string> looks_;
};

// The frame adds one cell on each side: with 16 columns the border spans cells 1 to 18 and the
// characters take cells 2 to 17.
void DrawDisplay(Canvas& canvas, const ScreenState& state, int columns) {
    std::string border = "+" + std::string(size_t(columns), '-') + "+";
    canvas.Put(kFrameTop, kFrameLeft, border);
    canvas.Put(kFrameTop + 3, kFrameLeft, border);
    for (int row = 0; row < 2; ++row) {
        int line = kFrameTop + 1 + row;
        canvas.Put(line, kFrameLeft, "|");
        canvas.Put(line, kFrameLeft + 1 + columns, "|");
        const std::string& text = state.rows[size_t(row)];
        const std::vector<uint8_t>& modes = state.modes[size_t(row)];
        for (int column = 0; column < columns; ++column) {
            // Text and modes may each be shorter than the frame; missing characters show as blanks
            // and missing modes as plain.
            char c = column < int(text.size()) ? text[size_t(column)] : ' ';
            bool high = column < int(modes.size()) && modes[size_t(column)] != 0;
            canvas.Put(line, kFrameLeft + 1 + column, std::string_view(&c, 1),
                       high ? Look::Highlight : Look::Plain);
        }
    }
}

void DrawStatus(Canvas& canvas, const ScreenState& state) {
    int line = kStatusTop;
    canvas.Labelled(line++, state.stepRunning ? "running" : "last", state.step);
    std::string result = state.result.empty() ? std::string("-") : state.result;
    result += "    expectations: " + std::to_string(state.held) + " held, " +
              std::to_string(state.failed) + " failed";
    canvas.Labelled(line++, "result", result);
    for (int port = 0; port < 2; ++port) {
        const PortView& view = state.ports[size_t(port)];
        std::string text = view.backend + "  " + view.settings;
        if (!view.sent.empty()) text += "  sent " + QuoteBytes(view.sent);
        canvas.Labelled(line++, port == 0 ? "serial 1" : "serial 2", text);
    }
    size_t first = state.printed.size() > kPrinterLines ? state.printed.size() - kPrinterLines : 0;
    canvas.Put(line, 0, "printer");
    // The line advances even when there is nothing to print, so the tone line below keeps its
    // place.
    for (int i = 0; i < kPrinterLines; ++i, ++line)
        if (first + size_t(i) < state.printed.size())
            canvas.Put(line, kLabelWidth, state.printed[first + size_t(i)]);
    canvas.Labelled(line, "tone", state.tones, state.toneFlash ? Look::Alert : Look::Plain);
}

// The message goes through the same clipping, so it is cut, not wrapped, in a window narrower than
// itself.
ScreenImage TooSmall(int width, int height, int needWidth, int needHeight) {
    Canvas canvas(width, height);
    canvas.Put(0, 0, "Window too small for termsim:");
    canvas.Put(1, 0,
               std::to_string(width) + " x " + std::to_string(height) + ", needs " +
                   std::to_string(needWidth) + " x " + std::to_string(needHeight) + ".");
    canvas.Put(2, 0, "Enlarge it, or F10 quits.");
    return std::move(canvas).Image();
}

}  // namespace

int MinimumWidth(int columns, const std::string& help) {
    // One cell of left margin, the columns and the two side bars, or the help if that is longer.
    // Title and status texts are not counted and are cut at the edge.
    return std::max(kFrameLeft + columns + 2, int(help.size()));
}

int MinimumHeight() {
    // Step and result, two ports, the printer lines, the tone, then help and bottom line: 6 + 2 +
    // 2 + 2 + 1 + 2 = 15. It must change together with DrawStatus.
    return kStatusTop + 2 + 2 + kPrinterLines + 1 + 2;
}

ScreenImage LayoutScreen(const ScreenState& state, int width, int height) {
    // The Canvas converts both to size_t, where a negative size would become enormous.
    width = std::max(width, 0);
    height = std::max(height, 0);
    int columns = int(std::max(state.rows[0].size(), state.rows[1].size()));
    int needWidth = MinimumWidth(columns, state.help);
    int needHeight = MinimumHeight();
    if (width < needWidth || height < needHeight)
        return TooSmall(width, height, needWidth, needHeight);

    Canvas canvas(width, height);
    canvas.Put(0, 0, "termsim " + state.title);
    DrawDisplay(canvas, state, columns);
    DrawStatus(canvas, state);
    canvas.Put(height - 2, 0, state.help);
    int bottom = height - 1;
    bool cursorVisible = false;
    int cursorRow = 0, cursorColumn = 0;
    if (state.promptOpen) {
        std::string_view label = kPromptLabel;
        // The prompt keeps its end in view when its text outgrows the line.
        size_t room = size_t(width) - label.size() - 1;
        std::string_view text = state.prompt;
        if (text.size() > room) text.remove_prefix(text.size() - room);
        canvas.Put(bottom, 0, label);
        canvas.Put(bottom, int(label.size()), text);
        cursorVisible = true;
        cursorRow = bottom;
        cursorColumn = int(label.size() + text.size());
    } else {
        canvas.Put(bottom, 0, state.message, state.messageAlert ? Look::Alert : Look::Plain);
        // The cursor may stand just after the last cell, on the frame.
        if (state.cursorVisible && state.cursorRow >= 0 && state.cursorRow < 2 &&
            state.cursorColumn >= 0 && state.cursorColumn <= columns) {
            cursorVisible = true;
            cursorRow = kFrameTop + 1 + state.cursorRow;
            cursorColumn = kFrameLeft + 1 + state.cursorColumn;
        }
    }
    ScreenImage image = std::move(canvas).Image();
    image.cursorVisible = cursorVisible;
    image.cursorRow = cursorRow;
    image.cursorColumn = cursorColumn;
    return image;
}

void LineTail::Add(std::string_view text) {
    for (char c : text) {
        if (c == '\r') continue;
        // A line is created only when its first character arrives, so a final line end leaves no
        // empty line behind. open_ lasts between calls: "ab\n", "c" and "d" give "ab" and "cd",
        // while a lone "\n" gives an empty line.
        if (!open_) {
            lines_.emplace_back();
            // keep_ is at least 1, so the line just added survives and lines_.back() stays valid
            // below.
            if (lines_.size() > keep_) lines_.erase(lines_.begin());
            open_ = true;
        }
        if (c == '\n')
            open_ = false;
        else
            lines_.back() += c;
    }
}

std::vector<std::string> LineTail::Lines() const {
    return lines_;
}

}  // namespace termsim
