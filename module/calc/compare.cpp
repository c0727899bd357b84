/*
 * Compares two host variables and turns the outcome into a number that the record's action letter
 * chooses. Both commands run through one shared routine, differing only in the minimum record
 * length and the comparison function they pass to it. That routine checks the length, reads both
 * operands, looks up the action and the relation, and compares last. The first step that fails
 * ends the command with 0, so a 0 alone does not tell a failed relation from a rejected record.
 */
#include <cstring>

#include "calc/calc_commands.h"
#include "calc/calc_operands.h"
#include "frame/error_box.h"
#include "frame/fields.h"
#include "frame/module_data.h"

namespace termcmd {
namespace {

constexpr int16_t kCompareMinLength = 31;
constexpr int16_t kCmpIntMinLength = 30;
constexpr int kLeftColumn = 12;
constexpr int kRelationColumn = 17;
constexpr int kRightColumn = 22;
constexpr int kActionColumn = 32;

enum class Relation { Equal, NotEqual, GreaterEqual, Greater, LessEqual, Less, Malformed };

// The ResultCode when the relation holds and when it does not.
struct ActionResults {
    uint16_t holds;
    uint16_t fails;
};

struct ActionRow {
    char letter;
    ActionResults results;
};

// With 'A', 7 GT 3 gives 2 and 3 GT 7 gives 0; 'N' swaps the two results of 'S', as 'C' swaps
// those of 'A'.
constexpr ActionRow kActions[] = {
    {'S', {1, 0}},
    {'N', {0, 1}},
    {'A', {2, 0}},
    {'C', {0, 2}},
};

bool LookUpAction(char letter, ActionResults* results) {
    for (const ActionRow& row : kActions) {
        if (IsOptionLetter(letter, row.letter)) {
            *results = row.results;
            return true;
        }
    }
    return false;
}

// The second letter is read only after G or L.
Relation RelationAt(const CommandRecord& record) {
    char first = RecordChar(record, kRelationColumn);
    if (IsOptionLetter(first, 'E')) return Relation::Equal;
    if (IsOptionLetter(first, 'N')) return Relation::NotEqual;
    bool greater = IsOptionLetter(first, 'G');
    if (!greater && !IsOptionLetter(first, 'L')) return Relation::Malformed;
    char second = RecordChar(record, kRelationColumn + 1);
    if (IsOptionLetter(second, 'E')) return greater ? Relation::GreaterEqual : Relation::LessEqual;
    if (IsOptionLetter(second, 'T')) return greater ? Relation::Greater : Relation::Less;
    return Relation::Malformed;
}

// Looks only at the sign, since strncmp promises no particular magnitude. Malformed has its own
// case although RunComparison turns it away earlier.
bool RelationHolds(Relation relation, int sign) {
    switch (relation) {
        case Relation::Equal:
            return sign == 0;
        case Relation::NotEqual:
            return sign != 0;
        case Relation::GreaterEqual:
            return sign >= 0;
        case Relation::Greater:
            return sign > 0;
        case Relation::LessEqual:
            return sign <= 0;
        case Relation::Less:
            return sign < 0;
        case Relation::Malformed:
            break;
    }
    return false;
}

// strncmp compares as unsigned bytes and ranks a prefix before the longer text.
int CompareTexts(const char* left, const char* right) {
    // ReadOperands terminates both texts within this size, so the limit cuts nothing off.
    return strncmp(left, right, kVariableBufferSize);
}

// Gives -1, 0 or 1. "10" ranks above "9" here, but below it in CompareTexts, where '1' is less
// than '9'.
int CompareIntegers(const char* left, const char* right) {
    int16_t a = DecimalValue16(left);
    int16_t b = DecimalValue16(right);
    return a < b ? -1 : (a > b ? 1 : 0);
}

using Comparison = int (*)(const char* left, const char* right);

uint16_t RunComparison(const CommandRecord& record, int16_t minLength, Comparison compare) {
    if (!RecordLengthIn(record, minLength, kAnyLongRecord, "C1")) return 0;
    Operands operands;
    if (!ReadOperands(record, kLeftColumn, kRightColumn, &operands)) return 0;
    // Filled only when LookUpAction returns true; it must not be read after a false.
    ActionResults action;
    // The action is checked before the relation, so a record with both wrong shows C4, not C5.
    if (!LookUpAction(RecordChar(record, kActionColumn), &action)) {
        ShowRecordError(record, "C4");
        return 0;
    }
    Relation relation = RelationAt(record);
    if (relation == Relation::Malformed) {
        ShowRecordError(record, "C5");
        return 0;
    }
    int sign = compare(operands.left, operands.right);
    return RelationHolds(relation, sign) ? action.holds : action.fails;
}

}  // namespace

uint16_t CompareCommand(const CommandRecord& record) {
    return RunComparison(record, kCompareMinLength, CompareTexts);
}

uint16_t CmpIntCommand(const CommandRecord& record) {
    return RunComparison(record, kCmpIntMinLength, CompareIntegers);
}

}  // namespace termcmd
