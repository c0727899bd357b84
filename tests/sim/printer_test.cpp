// The printer: its sinks and the faults a test or script injects.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <vector>

#include "sim_support.h"

namespace termcmd::sim::test {
namespace {

// The length travels in cx beside the pointer, so text with zero bytes prints whole. It is cut to
// 16 bits, which limits one call to 65535 bytes.
uint16_t Print(Terminal& terminal, const std::string& text) {
    Registers r = In(0x06);
    r.es_bx = const_cast<char*>(text.data());
    r.cx = uint16_t(text.size());
    return Serve(terminal, 0x46, r).ax;
}

uint16_t StatusWord(Terminal& terminal) {
    Registers r = Serve(terminal, 0x46, In(0x02));
    EXPECT_EQ(r.ax, 0);
    return r.bx;
}

// The config keeps only a pointer to the stream, so callers declare the stream before the terminal
// and it outlives it.
TerminalConfig ToStream(std::ostream& out) {
    TerminalConfig config;
    config.printer = {PrinterKind::Stdout, "", &out};
    return config;
}

TEST(SimPrinter, FileIsAppendedTo) {
    TempDir dir;
    dir.write("printer.txt", "before\n");
    TerminalConfig config;
    config.printer = {PrinterKind::File, dir.file("printer.txt"), nullptr};
    Terminal terminal(config);
    EXPECT_EQ(Print(terminal, "line 1\n"), 0);
    // The explicit length 8 keeps the zero byte and what follows; a plain literal would end at
    // "raw".
    EXPECT_EQ(Print(terminal, std::string("raw\0byte", 8)), 0);
    // 7 bytes were there before, then 7 and 8 are appended, which makes 22. The terminal's own
    // record below leaves out the old text and holds 15.
    EXPECT_EQ(dir.read("printer.txt"), std::string("before\nline 1\nraw\0byte", 22));
    EXPECT_EQ(terminal.printed(), std::string("line 1\nraw\0byte", 15));
}

// A printer file that cannot be opened for appending stops the terminal
// from being made, with the path and the reason.
TEST(SimPrinter, AFileThatCannotBeOpenedForAppendingIsRefusedAtTheStart) {
    TempDir dir;
    // Opening a pipe for writing normally waits for a reader. Nobody opens this one, so the
    // terminal has to refuse it rather than hang in its constructor.
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {{dir.file("no/such/dir/printer.txt"), "No such file or directory"},
                 {dir.path(), "Is a directory"},
                 {dir.file("pipe"), "a pipe that nobody reads"}};
    for (const auto& c : cases) {
        TerminalConfig config;
        config.printer = {PrinterKind::File, c.path, nullptr};
        try {
            Terminal terminal(config);
            // Reached only when the constructor does not throw. The failure is recorded without
            // leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.path << " was taken";
        } catch (const ConfigError& error) {
            std::string message = error.what();
            EXPECT_NE(
                message.find(c.path + ": cannot open the printer file for appending: " + c.reason),
                std::string::npos)
                << message;
        }
    }
}

// A file size limit, standing in for a full disk while it lives; SIGXFSZ
// keeps its default action, which would end the process if the printer let
// it through.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        signal_ = signal(SIGXFSZ, SIG_DFL);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    sighandler_t signal_;
};

// Collects the reasons in the order they are told. The tests declare it after the terminal, so it
// is destroyed first and has to be removed as an observer before the test ends.
struct PrintFailures : TerminalObserver {
    void onPrintFailed(const Terminal&, const std::string& reason) override {
        reasons.push_back(reason);
    }
    std::vector<std::string> reasons;
};

// /dev/full opens but takes no byte: each print answers 7 and tells the
// observers why.
TEST(SimPrinter, AFileThatRefusesTheWriteAnswersSevenAndSaysWhy) {
    TerminalConfig config;
    config.printer = {PrinterKind::File, "/dev/full", nullptr};
    Terminal terminal(config);
    PrintFailures failures;
    terminal.addObserver(&failures);
    EXPECT_EQ(Print(terminal, "lost"), 7);
    EXPECT_EQ(Print(terminal, "again"), 7);
    EXPECT_EQ(terminal.printed(), "");
    ASSERT_EQ(failures.reasons.size(), 2u);
    EXPECT_EQ(failures.reasons[0], "/dev/full: cannot append the print: No space left on device");
    terminal.removeObserver(&failures);
}

// A terminal whose printer file holds `before`, and the reasons its failed
// prints gave.
struct PrinterFile {
    static TerminalConfig Config(TempDir& dir, const std::string& before) {
        dir.write("printer.txt", before);
        TerminalConfig config;
        config.printer = {PrinterKind::File, dir.file("printer.txt"), nullptr};
        return config;
    }
    explicit PrinterFile(const std::string& before) : terminal(Config(dir, before)) {
        terminal.addObserver(&failures);
    }
    ~PrinterFile() { terminal.removeObserver(&failures); }
    std::string path() const { return dir.file("printer.txt"); }
    std::string read() const { return dir.read("printer.txt"); }

    TempDir dir;
    Terminal terminal;
    PrintFailures failures;
};

// A file size limit stands in for a full disk: the write stops part way.
// The part is cut off again, and the retry once there is room leaves the
// text in the file once.
TEST(SimPrinter, APrintThatStopsPartWayLeavesNoFragmentAndItsRetryNoDuplicate) {
    PrinterFile file("0123456789");
    Terminal& terminal = file.terminal;
    {
        FileSizeLimit full(16);
        EXPECT_EQ(Print(terminal, "a text of twenty...."), 7);
    }
    EXPECT_EQ(file.read(), "0123456789");
    const std::vector<std::string>& reasons = file.failures.reasons;
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_NE(reasons[0].find("File too large"), std::string::npos) << reasons[0];

    EXPECT_EQ(Print(terminal, "a text of twenty...."), 0);
    EXPECT_EQ(file.read(), "0123456789a text of twenty....");
    EXPECT_EQ(terminal.printed(), "a text of twenty....");
}

// The module prints a long text in blocks of 100 bytes, one call each, the
// next beginning where the last ended. A file size limit stands in for a
// full disk with room for 150 bytes: block 1 fits, block 2 does not, block 3
// (50 bytes) would. The file never holds part of the print: block 1 is cut
// back when block 2 fails, and block 3, which the module sends without
// block 2, is refused; the failed block offered again (the module's retry)
// comes with block 1, and the print is there whole, once.
TEST(SimPrinter, APrintInBlocksIsInTheFileWholeOrNotAtAll) {
    const std::string print = std::string(100, 'a') + std::string(100, 'b') + std::string(50, 'c');
    auto block = [&print](Terminal& terminal, size_t from, size_t size) {
        Registers r = In(0x06);
        r.es_bx = const_cast<char*>(print.data() + from);
        r.cx = uint16_t(size);
        return Serve(terminal, 0x46, r).ax;
    };
    for (bool retried : {false, true}) {
        SCOPED_TRACE(retried ? "block 2 offered again" : "block 3 after block 2");
        PrinterFile file("earlier\n");
        Terminal& terminal = file.terminal;
        {
            FileSizeLimit full(8 + 150);
            terminal.markEntry();
            EXPECT_EQ(block(terminal, 0, 100), 0);
            EXPECT_EQ(block(terminal, 100, 100), 7);
            EXPECT_EQ(file.read(), "earlier\n");
            if (!retried) {
                EXPECT_EQ(block(terminal, 200, 50), 7);
            }
        }
        const std::vector<std::string>& reasons = file.failures.reasons;
        ASSERT_GE(reasons.size(), 1u);
        EXPECT_EQ(reasons[0], file.path() +
                                  ": cannot append block 2 of the print (bytes 101 to 200): File "
                                  "too large; block 1 was cut back off the file");
        if (!retried) {
            ASSERT_EQ(reasons.size(), 2u);
            EXPECT_EQ(reasons[1],
                      file.path() +
                          ": block 3 of the print (bytes 201 to 250) is left out: block 2 of it "
                          "could not be appended, and the file holds none of the print");
            EXPECT_EQ(file.read(), "earlier\n");
            // The next entry's print is a print of its own.
            terminal.markEntry();
            EXPECT_EQ(block(terminal, 200, 50), 0);
            EXPECT_EQ(file.read(), "earlier\n" + std::string(50, 'c'));
        } else {
            EXPECT_EQ(block(terminal, 100, 100), 0);
            EXPECT_EQ(block(terminal, 200, 50), 0);
            EXPECT_EQ(file.read(), "earlier\n" + print);
        }
    }
}

// A pipe whose reader left answers 7 with the reason, where SIGPIPE would
// end the process; a print once a reader is back goes through.
TEST(SimPrinter, APrinterPipeWhoseReaderLeftAnswersSeven) {
    TempDir dir;
    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The reader must be there before the terminal is made, since a pipe without one is refused.
    // O_NONBLOCK lets this open return although no writer exists yet.
    int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    TerminalConfig config;
    config.printer = {PrinterKind::File, pipe, nullptr};
    Terminal terminal(config);
    PrintFailures failures;
    terminal.addObserver(&failures);
    // With the default action in force, a print that lets the signal through kills the test
    // instead of passing by luck.
    auto savedSignal = signal(SIGPIPE, SIG_DFL);
    EXPECT_EQ(Print(terminal, "read"), 0);
    close(reader);
    EXPECT_EQ(Print(terminal, "lost"), 7);
    // Opened before the print so that the pipe has a reader again; without O_NONBLOCK this would
    // wait for a writer in the same thread.
    reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_EQ(Print(terminal, "again"), 0);
    signal(SIGPIPE, savedSignal);
    char got[16] = {};
    // Five bytes means that neither the unread "read" nor the failed "lost" reaches the new
    // reader. The zeroed buffer is longer than that, so the text is terminated for the comparison
    // below.
    EXPECT_EQ(read(reader, got, sizeof got), 5);
    EXPECT_STREQ(got, "again");
    close(reader);
    ASSERT_EQ(failures.reasons.size(), 1u);
    EXPECT_EQ(failures.reasons[0], pipe + ": cannot append the print: Broken pipe");
    terminal.removeObserver(&failures);
}

TEST(SimPrinter, APrinterFileRemovedOrReplacedBetweenPrintsIsMadeAgain) {
    TempDir dir;
    TerminalConfig config;
    config.printer = {PrinterKind::File, dir.file("printer.txt"), nullptr};
    Terminal terminal(config);
    EXPECT_EQ(Print(terminal, "first\n"), 0);
    // A descriptor kept from the first print would go on writing to the removed file, and the path
    // would stay missing.
    std::filesystem::remove(dir.file("printer.txt"));
    EXPECT_EQ(Print(terminal, "second\n"), 0);
    EXPECT_EQ(dir.read("printer.txt"), "second\n");
    // The renamed file is still the one last printed to. The third print has to follow the path to
    // the new file and leave old.txt as it was.
    std::filesystem::rename(dir.file("printer.txt"), dir.file("old.txt"));
    dir.write("printer.txt", "new\n");
    EXPECT_EQ(Print(terminal, "third\n"), 0);
    EXPECT_EQ(dir.read("printer.txt"), "new\nthird\n");
    EXPECT_EQ(dir.read("old.txt"), "second\n");
}

TEST(SimPrinter, StreamTakesTheTextAndNoPrinterAnswersThree) {
    std::ostringstream out;
    Terminal terminal(ToStream(out));
    EXPECT_EQ(Print(terminal, "hello"), 0);
    EXPECT_EQ(out.str(), "hello");

    // A default config has no printer: prints answer 3 and are not recorded, yet the status call
    // still succeeds with no bits set.
    Terminal none({});
    EXPECT_EQ(Print(none, "hello"), 3);
    EXPECT_EQ(StatusWord(none), 0);
    EXPECT_EQ(none.printed(), "");
}

TEST(SimPrinter, StatusBitsStandUntilChangedOrCleared) {
    std::ostringstream out;
    Terminal terminal(ToStream(out));
    EXPECT_EQ(StatusWord(terminal), 0);
    terminal.printerFault(PrinterFaultEvent::Status(0x04 | 0x08));
    // Read twice because reading must not clear the bits.
    EXPECT_EQ(StatusWord(terminal), 0x0C);
    EXPECT_EQ(StatusWord(terminal), 0x0C);
    EXPECT_EQ(Print(terminal, "x"), 0);  // the bits alone do not stop a print
    // A new status replaces the old one instead of adding to it: the word becomes 0x20, not 0x2C.
    terminal.printerFault(PrinterFaultEvent::Status(0x20));
    EXPECT_EQ(StatusWord(terminal), 0x20);
    terminal.printerFault(PrinterFaultEvent::Ok());
    EXPECT_EQ(StatusWord(terminal), 0);
}

TEST(SimPrinter, PrintFaultsLastForAttemptsForASpanOrUntilCleared) {
    struct Case {
        const char* name;
        PrinterFaultEvent fault;
        uint16_t delayUnits;  // between attempts
        std::vector<uint16_t> answers;
    };
    // A fault counted in attempts ignores time and one set for a span ignores the count. With
    // units of 10 ms, as in the scheduler test, 5 units put the attempts at 0, 50, 100 and 150 ms,
    // so the third falls on the end of the 100 ms span and is taken. The result without a count
    // outlasts even the long delays.
    const Case cases[] = {
        {"buffer full for 3 attempts", PrinterFaultEvent::BufferFullFor(3), 0, {6, 6, 6, 0, 0}},
        {"buffer full for 100 ms", PrinterFaultEvent::BufferFullDuring(100), 5, {6, 6, 0, 0}},
        {"result 3 until cleared", PrinterFaultEvent::Result(3), 100, {3, 3, 3, 3, 3}},
        {"result 7 twice", PrinterFaultEvent::Result(7, 2), 0, {7, 7, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        Terminal terminal(ToStream(out));
        terminal.printerFault(c.fault);
        std::vector<uint16_t> answers;
        for (size_t i = 0; i < c.answers.size(); ++i) {
            answers.push_back(Print(terminal, "t"));
            Delay(terminal, c.delayUnits);
        }
        EXPECT_EQ(answers, c.answers);
        // Only prints answered with 0 may reach the stream: {6, 6, 6, 0, 0} leaves "tt", so
        // refused text is not kept and delivered later.
        size_t taken = size_t(std::count(c.answers.begin(), c.answers.end(), 0));
        EXPECT_EQ(out.str(), std::string(taken, 't'));
    }
}

TEST(SimPrinter, ClearingEndsAPrintFaultAtOnce) {
    std::ostringstream out;
    Terminal terminal(ToStream(out));
    // Without a count this fault would stand for good, so the next success comes from the clearing
    // alone. The refused "a" is not printed afterwards.
    terminal.printerFault(PrinterFaultEvent::Result(7));
    EXPECT_EQ(Print(terminal, "a"), 7);
    terminal.printerFault(PrinterFaultEvent::Ok());
    EXPECT_EQ(Print(terminal, "b"), 0);
    EXPECT_EQ(out.str(), "b");
}

}  // namespace
}  // namespace termcmd::sim::test
