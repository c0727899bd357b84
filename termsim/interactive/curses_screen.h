// The PC's terminal under curses: raw key input without waiting, whole
// screen images drawn cell by cell, and the terminal given back as it was.
#pragma once

#include "interactive/screen_view.h"

namespace termsim {

class CursesScreen {
  public:
    // Takes over standard input and output, which must be terminals.
    CursesScreen();
    ~CursesScreen();
    CursesScreen(const CursesScreen&) = delete;
    CursesScreen& operator=(const CursesScreen&) = delete;

    // Gives the terminal back; later calls do nothing.
    void Restore();

    void Draw(const ScreenImage& image);
    // Takes the window's new size from the terminal and draws afresh.
    void Resize();

    int width() const;
    int height() const;

    static constexpr int kNoKey = -1;
    static constexpr int kResized = -2;
    // The next key code, kResized after a change of size, or kNoKey.
    int ReadKey();

  private:
    bool active_ = false;
};

}  // namespace termsim
