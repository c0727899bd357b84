// Budgets of the module that hold on every command: no heap allocation
// inside ModuleEntry, and no more than 2048 bytes of stack at any host call.
//
// This executable interposes the C library's allocator, so every malloc of
// the process (operator new included) is counted while module code runs;
// calls inside the fake host's handler are left out, since the host may
// allocate as it likes. The sanitizers bring their own allocator, so the
// count is skipped under them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "support/fake_host.h"
#include "support/record_layout.h"

#if defined(__SANITIZE_ADDRESS__)
#define TERMCMD_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in an #if of its own because a preprocessor without __has_feature could
// not parse the call, even behind a defined() on the same line.
#define TERMCMD_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef TERMCMD_COUNTS_ALLOCATIONS
#define TERMCMD_COUNTS_ALLOCATIONS 1
#endif

namespace {
// Both variables are plain and constant-initialized, so the allocator functions below can use them
// even for allocations made before main starts.
bool moduleCodeRunning = false;
unsigned long moduleAllocations = 0;
}  // namespace

#if TERMCMD_COUNTS_ALLOCATIONS
namespace {
void NoteAllocation() {
    if (moduleCodeRunning) ++moduleAllocations;
}
}  // namespace

extern "C" {
// The C library's own entry points. The replacements must forward to these, since calling malloc
// from within malloc would recurse without end. free is not replaced: the blocks still come from
// the library's heap, so its free takes them.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t size) {
    NoteAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    NoteAllocation();
    return __libc_calloc(count, size);
}
// Each call counts as one, whether it grows, shrinks or moves the block, because the budget is
// about reaching the allocator at all and not about bytes.
void* realloc(void* pointer, size_t size) {
    NoteAllocation();
    return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
    NoteAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    NoteAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, size_t alignment, size_t size) {
    NoteAllocation();
    *result = __libc_memalign(alignment, size);
    // posix_memalign reports failure through its return value, so a null block has to become a
    // nonzero result here.
    return *result == nullptr ? 12 : 0;
}
}
#endif

namespace termcmd::test {
namespace {

// While the host's handler runs, the module's code is not running.
void CountingTrampoline(void* context, uint8_t vector, Registers* regs) {
    // The flag is down exactly while handle runs, so what the fake host allocates for its records
    // is left out. It is then set to true, not restored to an earlier value, so this handler
    // belongs only in runs started by AllocationsDuring.
    moduleCodeRunning = false;
    static_cast<FakeHost*>(context)->handle(vector, *regs);
    moduleCodeRunning = true;
}

// One command run. record is what ModuleEntry is given, setUp puts variables, keys and answers
// into the host beforehand, and event stays 3 unless a case names another, as "event 0 after SET"
// does.
struct BudgetCase {
    const char* what;
    std::string record;
    std::function<void(FakeHost&)> setUp;
    int16_t event = 3;
};

class BudgetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test bodies from running. Without it the first test would fail
        // under the sanitizers, as its counts of at least one would stay zero.
        if (!TERMCMD_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizers own the allocator";
    }

    // The allocations made while body ran as module code.
    static unsigned long AllocationsDuring(const std::function<void()>& body) {
        // The counter starts afresh for each call. The caller has already turned its lambda into a
        // std::function by now, so a heap block needed for that conversion is not charged to the
        // module.
        moduleAllocations = 0;
        moduleCodeRunning = true;
        body();
        moduleCodeRunning = false;
        return moduleAllocations;
    }
};

// A fresh fake host whose calls count as host code.
struct CountedHost {
    FakeHost host;
    // The handler keeps the address of host, so a CountedHost must stay alive and in place for as
    // long as records run against it.
    CountedHost() { SetInterruptHandler(CountingTrampoline, &host); }
};

// The count sees an allocation made by module code, by malloc and by new,
// and none made by the host: the zero budget below cannot pass by accident.
TEST_F(BudgetTest, CounterSeesAllocationsOfModuleCodeOnly) {
    // The volatile pointer keeps the compiler from dropping a malloc and free pair whose block
    // nobody uses, which would leave the count at zero.
    EXPECT_EQ(AllocationsDuring([] {
                  void* volatile block = malloc(16);
                  free(block);
              }),
              1u);
    // The bound is "at least" because the string can take two blocks: one for the object and one
    // for its 100 characters, too many for the buffer inside the object.
    EXPECT_GE(AllocationsDuring([] {
                  std::string* volatile text = new std::string(100, 'x');
                  delete text;
              }),
              1u);
    CountedHost counted;  // the fake records every call on the heap
    EXPECT_EQ(AllocationsDuring([] { RunEntry(3, "09V_DELAY 1"); }), 0u);
    // Proves that the run did reach the host. Otherwise the zero above could just mean that no
    // host call was made.
    EXPECT_EQ(counted.host.calls.size(), 1u);
}

// Queues the one key that the error box waits for. Without it the command would find no input to
// end the wait.
void KeyForTheBox(FakeHost& host) {
    host.pushKey(kKeyEnter);
}

TEST_F(BudgetTest, NoCommandAllocatesAndEveryHostCallStaysWithinTheStack) {
    auto nothing = [](FakeHost&) {};
    // Each case queues just the keys its path has to consume, and the loop below checks that none
    // is left. A new case should keep to this, since leftover keys are the sign of a wrong path.
    const BudgetCase cases[] = {
        {"SET", Record("SET    SERIAL_2 BAUD_19200 PARITY_EVEN DATA_BITS_8 PURGE"), nothing},
        {"SET, settings refused", Record("SET    SERIAL_1 BAUD_300"),
         [](FakeHost& h) {
             h.setPortAnswers = {13};
             h.pushKey(kKeyEnter);
         }},
        {"event 0 after SET", "",
         [](FakeHost& h) {
             h.portSettings[2] = {0, 0, 0, 0};
         },
         0},
        {"SEND", Record("SEND   SERIAL_1 VAR 012"),
         [](FakeHost& h) {
             // The parts add up to 255 characters: 125 letters, 26 backslashes, the four
             // characters of \x41 and 100 letters. The text thus mixes a long run of backslashes
             // and an escape with plain stretches at full length.
             h.setVar(12, std::string(125, 'a') + std::string(26, '\\') + "\\x41" +
                              std::string(100, 'z'));
             h.serialWriteAnswers[1] = {5, 5, 0};
         }},
        {"READ S", Record("READ S SERIAL_2 VAR 012 CHAR 013 LENGTH 100"),
         [](FakeHost& h) { h.pushSerial(2, std::string(99, 'r') + "\r"); }},
        {"READ C, typed",
         RecordWithFields("READ C", {{9, "INTE"},
                                     {16, "10"},
                                     {24, "KS"},
                                     {30, " 2"},
                                     {34, " 5"},
                                     {42, "  0"},
                                     {50, "007"}}),
         [](FakeHost& h) {
             // The Backspace after the six typed characters takes the run through the editing of
             // the field too, not only through adding to it.
             h.pushKeys("-12345");
             h.pushKey(kKeyBackspace);
             h.pushKey(kKeyEnter);
         }},
        {"READ C, scanned",
         RecordWithFields(
             "READ C", {{16, "20"}, {24, "SR"}, {30, " 1"}, {34, " 1"}, {42, "  5"}, {50, "008"}}),
         [](FakeHost& h) {
             h.setVar(8, std::string(255, 'o'));
             h.pushScan("4006381333931");
             h.pushKey(kKeyEnter);
         }},
        {"COMPARE", RecordWithFields("COMPARE", {{12, "010"}, {17, "LT"}, {22, "011"}, {32, "S"}}),
         [](FakeHost& h) {
             h.setVar(10, std::string(255, 'a'));
             h.setVar(11, std::string(255, 'b'));
         }},
        {"CMP_INT", RecordWithFields("CMP_INT", {{12, "010"}, {17, "GE"}, {22, "011"}, {32, "A"}}),
         [](FakeHost& h) {
             h.setVar(10, "1234");
             h.setVar(11, "-56");
         }},
        {"COMPARE, record too short", Record("COMPARE"), KeyForTheBox},
        {"INTMATH", RecordWithFields("INTMATH", {{12, "010"}, {17, "/"}, {21, "011"}}),
         [](FakeHost& h) {
             // -32768 is the lowest signed 16-bit value, whose magnitude does not fit a positive
             // one, which makes it the edge case for reading and dividing.
             h.setVar(10, "-32768");
             h.setVar(11, "7");
         }},
        {"TM_DATE, one variable, 12-hour",
         RecordWithFields("TM_DATE", {{10, "12"}, {18, "007"}, {23, "amer"}, {35, "007"}}, 37),
         nothing},
        {"TM_DATE, write refused",
         RecordWithFields("TM_DATE", {{10, "24"}, {18, "005"}, {23, "EURO"}, {35, "006"}}, 37),
         [](FakeHost& h) {
             // The failure is set for variable 6 alone, the second one named in the record.
             // Variable 5 is left to succeed, and the Enter answers the box that follows.
             h.writeFailures[6] = 6;
             h.pushKey(kKeyEnter);
         }},
        {"V_DELAY", Record("V_DELAY 25"), nothing},
        {"WAIT_UV, variable filled", Record("WAIT_UV     009     010"),
         [](FakeHost& h) { h.setVar(9, "x"); }},
        {"WAIT_UV, cancelled", Record("WAIT_UV     009     010"),
         [](FakeHost& h) { h.pushKey(kKeyCancel); }},
        {"CHKUNIQ V", RecordWithFields("CHKUNIQ", {{10, "V"}, {14, "005"}, {26, "2"}}),
         [](FakeHost& h) { h.setVar(5, std::string(255, 'u')); }},
        {"CHKUNIQ R", RecordWithFields("CHKUNIQ", {{10, "R"}, {23, "2"}}), nothing},
        {"VERIFY-, refused", RecordWithFields("VERIFY-", {{14, "005"}, {27, "CARDS.DAT"}}),
         [](FakeHost& h) {
             h.setVar(5, "123456");
             h.validateAnswers = {10};
         }},
        {"DICOUNT S", RecordWithFields("DICOUNT", {{10, "S"}, {20, "007"}, {32, "004"}}),
         [](FakeHost& h) { h.counters[7] = 4294967295u; }},
        {"DICOUNT D", RecordWithFields("DICOUNT", {{10, "D"}, {20, "101"}}, 21), nothing},
        {"DI_RATE S", RecordWithFields("DI_RATE", {{10, "S"}, {19, "007"}, {31, "004"}}, 33),
         nothing},
        {"POPUPWN C", Record("POPUPWN C"), nothing},
        {"POPUPWN R", Record("POPUPWN R"), nothing},
        {"PRINT", Record("PRINT VAR 001 COMPLAIN"),
         [](FakeHost& h) { h.setVar(1, std::string(255, 'p')); }},
        {"PRINT, printer out of paper", Record("PRINT VAR 001 COMPLAIN"),
         [](FakeHost& h) {
             h.setVar(1, "LABEL");
             h.printerStatuses = {0x04};
             h.pushKey(kKeyCancel);
         }},
        {"unknown command", Record("FOOBAR1 THIS NAMES NO COMMAND"), KeyForTheBox},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for every case, so keys, answers, variables and the stack maximum of one
        // command cannot carry over into the next.
        CountedHost counted;
        FakeHost& host = counted.host;
        // Runs before the counting starts, so the strings and queues it builds on the heap are not
        // held against the module.
        c.setUp(host);
        EXPECT_EQ(AllocationsDuring([&] { RunEntry(c.event, c.record.c_str()); }), 0u);
        EXPECT_FALSE(host.runaway());
        EXPECT_LE(host.maxStackDepth, 2048u);
        // A command that gave up early would allocate nothing and use little stack, so it would
        // pass the budgets without testing them. Keys still queued reveal that; cases that queue
        // none pass this check trivially.
        EXPECT_TRUE(host.keys.empty()) << "the command did not take the path meant";
        // Puts the measured depth into the test report, which shows how close each command comes
        // to the limit while it still passes.
        RecordProperty(std::string("stack bytes, ") + c.what, int(host.maxStackDepth));
    }
}

}  // namespace
}  // namespace termcmd::test
