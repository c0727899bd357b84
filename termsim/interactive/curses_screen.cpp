/*
 * Shows whole screen images on the PC's terminal through curses and reads its keys without
 * blocking. The constructor switches curses on and sets active_; Restore clears it, and from then
 * on Draw, Resize and ReadKey do nothing, so callers may keep using the object after the terminal
 * is given back.
 */
#include "interactive/curses_screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#define NCURSES_NOMACROS
#include <curses.h>

namespace termsim {
namespace {

// A lone Esc is the cancel key: wait only briefly for the rest of a sequence.
constexpr int kEscapeDelayMs = 25;

attr_t Attributes(char look) {
    switch (static_cast<Look>(look)) {
        case Look::Highlight:
            return A_REVERSE;
        case Look::Alert:
            return A_REVERSE | A_BOLD;
        case Look::Plain:
            break;
    }
    return A_NORMAL;
}

}  // namespace

CursesScreen::CursesScreen() {
    initscr();
    active_ = true;
    // Raw mode hands Ctrl-C over as key code 3 instead of raising SIGINT, so it can be looked up
    // like other keys.
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(kEscapeDelayMs);
}

CursesScreen::~CursesScreen() {
    Restore();
}

void CursesScreen::Restore() {
    if (!active_) return;
    active_ = false;
    curs_set(1);
    endwin();
}

void CursesScreen::Draw(const ScreenImage& image) {
    if (!active_) return;
    for (size_t line = 0; line < image.lines.size(); ++line) {
        const std::string& text = image.lines[line];
        const std::string& looks = image.looks[line];
        for (size_t column = 0; column < text.size(); ++column) {
            // Where char is signed, a byte above 127 would otherwise be sign-extended and switch
            // on attribute bits.
            chtype cell = static_cast<unsigned char>(text[column]) | Attributes(looks[column]);
            mvaddch(int(line), int(column), cell);
        }
    }
    if (image.cursorVisible) {
        move(image.cursorRow, image.cursorColumn);
        curs_set(1);
    } else {
        curs_set(0);
    }
    refresh();
}

void CursesScreen::Resize() {
    if (!active_) return;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
    // Makes the next refresh repaint everything instead of only the cells curses believes have
    // changed.
    clearok(curscr, TRUE);
}

int CursesScreen::width() const {
    return COLS;
}

int CursesScreen::height() const {
    return LINES;
}

int CursesScreen::ReadKey() {
    if (!active_) return kNoKey;
    int code = getch();
    if (code == KEY_RESIZE) return kResized;
    return code == ERR ? kNoKey : code;
}

}  // namespace termsim
