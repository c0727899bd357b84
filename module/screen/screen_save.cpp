#include "frame/error_box.h"
#include "frame/fields.h"
#include "frame/module_data.h"
#include "host/host_services.h"
#include "screen/screen_commands.h"

namespace termcmd {
namespace {

constexpr uint8_t kWideDisplay = 0;
constexpr uint16_t kWideColumns = 40;
constexpr uint16_t kNarrowColumns = 16;
constexpr int16_t kPopupMinLength = 8;
constexpr int kPopupOptionColumn = 10;

// The display kind; a failed query leaves it at the 40-column kind.
uint8_t DisplayKind() {
    uint8_t rows = 0, columns = 0, byteCh = 0, kind = kWideDisplay, byteBh = 0;
    HostGetScreenInfo(&rows, &columns, &byteCh, &kind, &byteBh);
    return kind;
}

// The rows a save or restore covers and how many characters of each.
int SavedRows(uint8_t kind) {
    // Kind 0 covers 2 rows of 40 characters; any other kind covers 1 row of 16.
    return kind == kWideDisplay ? 2 : 1;
}
uint16_t SavedColumns(uint8_t kind) {
    return kind == kWideDisplay ? kWideColumns : kNarrowColumns;
}

}  // namespace

void ScreenSaveRestore(char mode) {
    uint8_t kind = DisplayKind();
    uint16_t countBack = 0;
    if (IsOptionLetter(mode, 'C')) {
        for (int row = 0; row < SavedRows(kind); ++row)
            HostReadScreen(ModuleData.SavedScreen[row], SavedColumns(kind),
                           static_cast<uint8_t>(row), 0, &countBack, 0);
        // Clearing must follow the reads, or blanks would be saved.
        HostClearScreen();
    } else if (IsOptionLetter(mode, 'R')) {
        for (int row = 0; row < SavedRows(kind); ++row)
            HostWriteText(ModuleData.SavedScreen[row], SavedColumns(kind),
                          static_cast<uint8_t>(row), 0, &countBack, 0);
    }
}

uint16_t PopupWindowCommand(const CommandRecord& record) {
    if (!RecordLengthIn(record, kPopupMinLength, kAnyLongRecord, "P2")) return 0;
    if (OptionLetterAt(record, kPopupOptionColumn, 'C')) {
        ScreenSaveRestore('C');
    } else if (OptionLetterAt(record, kPopupOptionColumn, 'R')) {
        ScreenSaveRestore('R');
    }
    return 0;
}

}  // namespace termcmd
