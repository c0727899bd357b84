#include "calc/calc_commands.h"
#include "clock/timing_commands.h"
#include "counters/counter_commands.h"
#include "data_entry/entry_commands.h"
#include "frame/dispatch.h"
#include "lists/list_commands.h"
#include "screen/screen_commands.h"
#include "serial/serial_commands.h"

namespace termcmd {

// Searched in this order; the first match wins. Prefix rows compare the
// first characters of the name only; the others demand the whole name.
// clang-format off
constexpr CommandRow CommandTable[] = {
    {"SET",     3, SetCommand},
    {"READ S",  6, ReadSerialCommand},
    {"SEND",    4, SendCommand},
    {"PRINT",   5, PrintCommand},
    {"READ C",  6, ReadCCommand},
    {"VERIFY-", 0, VerifyCommand},
    {"DICOUNT", 0, DicountCommand},
    {"DI_RATE", 0, DiRateCommand},
    {"POPUPWN", 0, PopupWindowCommand},
    {"COMPARE", 0, CompareCommand},
    {"CMP_INT", 0, CmpIntCommand},
    {"INTMATH", 0, IntMathCommand},
    {"TM_DATE", 0, TmDateCommand},
    {"V_DELAY", 0, VDelayCommand},
    {"CHKUNIQ", 0, ChkuniqCommand},
    {"WAIT_UV", 0, WaitUvCommand},
    {nullptr,   0, nullptr},
};
// clang-format on

namespace {

constexpr int kRowCount = sizeof CommandTable / sizeof CommandTable[0];
static_assert(kRowCount <= kCommandRowsMax, "the chains hold every row");

// A row's mask takes out the case bit of its literal's letters, which must
// be upper case for either case of the name to match.
constexpr bool LiteralsInUpperCase() {
    for (const CommandRow& row : CommandTable)
        for (const char* c = row.literal; c != nullptr && *c != '\0'; ++c)
            if (*c >= 'a' && *c <= 'z') return false;
    return true;
}
static_assert(LiteralsInUpperCase(), "a literal with a lower-case letter");

constexpr CommandChains BuildChains() {
    CommandChains chains{};
    const uint8_t endRow = kRowCount - 1;
    for (uint8_t& first : chains.first)
        first = endRow;
    // Linked from the last row up, so that each chain runs in table order.
    for (int row = kRowCount - 2; row >= 0; --row) {
        int slot = CommandSlot(CommandTable[row].literal[0]);
        chains.next[row] = chains.first[slot];
        chains.first[slot] = static_cast<uint8_t>(row);
    }
    chains.next[endRow] = endRow;
    return chains;
}

}  // namespace

constexpr CommandChains CommandTableChains = BuildChains();

}  // namespace termcmd
