// Validation files: look-ups, the file rules, and names that try to leave
// the directory.
#include <sys/stat.h>
#include <sys/types.h>

#include "sim_support.h"

namespace termcmd::sim::test {
namespace {

// Looks numbers up in validation files through the terminal's register call and compares the
// status left in AX. The fixture fills a validation directory and a second one outside it, and
// each test builds its Terminal from a config that must be complete by then. Here 0 means the
// number was found, 10 that it was not, 1 that the name was refused or has no file, and 12 that
// something is there but cannot be read.
uint16_t Validate(Terminal& terminal, const std::string& file, const std::string& number) {
    Registers r = In(0x05);
    r.dx_cx = const_cast<char*>(file.c_str());
    r.es_bx = const_cast<char*>(number.c_str());
    return Serve(terminal, 0x45, r).ax;
}

class SimValidation : public ::testing::Test {
  protected:
    SimValidation() {
        dir.write("cards", "# accepted cards\n\n  1001\t\n2002\r\n   \n#3003\n4004");
        std::filesystem::create_directory(dir.file("sub"));
        dir.write("sub/inner", "5005\n");
        std::filesystem::create_directory(dir.file("list.d"));
        outside.write("secret", "6006\n");
        std::filesystem::create_symlink(outside.file("secret"), dir.file("link"));
        dir.write(".hidden", "7007\n");
        // Lines longer than a read: looked through a byte at a time.
        dir.write("long",
                  std::string(70000, ' ') + "8008\t\n" + std::string(70000, '9') + "\n10 01");
        // No writer ever opens this FIFO, so a look-up that opened it in blocking mode would hang
        // the test.
        mkfifo(dir.file("fifo").c_str(), 0600);
        config.validationDir = dir.path();
    }
    TempDir dir;
    // Made under the same parent as dir, so "../<its name>/secret" leads to a real file.
    TempDir outside;
    TerminalConfig config;
};

TEST_F(SimValidation, LooksUpNumbersInTheNamedFile) {
    struct Case {
        std::string file, number;
        uint16_t status;
    };
    // Only a whole entry matches: "100" is just the start of 1001, "9999" a piece of the 70000
    // nines, and the blanks inside "10 01" count.
    const Case cases[] = {
        {"cards", "1001", 0},  {"cards", " 1001 ", 0},  // blanks trimmed on both sides
        {"cards", "2002", 0},  {"cards", "4004", 0},    // CRLF line; last line unterminated
        {"cards", "3003", 10}, {"cards", "#3003", 10},  // a comment is no entry
        {"cards", "100", 10},  {"cards", "", 10},
        {"nofile", "1001", 1}, {"list.d", "1001", 12},  // a directory cannot be read
        {"fifo", "1001", 12},                           // opened without waiting, and refused
        {"long", "8008", 0},   {"long", "9999", 10},
        {"long", "10 01", 0},  {"long", "10  01", 10},
    };
    Terminal terminal(config);
    for (const Case& c : cases)
        EXPECT_EQ(Validate(terminal, c.file, c.number), c.status) << c.file << " / " << c.number;
}

TEST_F(SimValidation, NamesThatTryToLeaveTheDirectoryAnswerOne) {
    Terminal terminal(config);
    const std::string names[] = {
        "",
        "../" + std::filesystem::path(outside.path()).filename().string() + "/secret",
        outside.file("secret"),
        "sub/inner",
        "..",
        ".",
        ".hidden",
        "sub\\inner"};
    for (const std::string& name : names) {
        EXPECT_FALSE(SafeValidationName(name)) << name;
        EXPECT_EQ(Validate(terminal, name, "6006"), 1) << name;
    }
    // 5005 really is in sub/inner, so only a refusal of the name gives 1; opening the file would
    // give 0.
    EXPECT_EQ(Validate(terminal, "sub/inner", "5005"), 1);
    // A link inside the directory is not followed out of it.
    EXPECT_EQ(Validate(terminal, "link", "6006"), 12);
    // Guards against a check that refuses every name.
    EXPECT_TRUE(SafeValidationName("cards"));
}

TEST_F(SimValidation, UnreadableFileAnswersTwelve) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    dir.write("locked", "1001\n");
    // Removing a file needs rights on its directory, not on the file, so TempDir can still delete
    // it.
    chmod(dir.file("locked").c_str(), 0);
    Terminal terminal(config);
    EXPECT_EQ(Validate(terminal, "locked", "1001"), 12);
}

TEST(SimValidationSetup, WithoutADirectoryEveryLookUpAnswersOne) {
    Terminal terminal({});
    EXPECT_EQ(Validate(terminal, "cards", "1001"), 1);
}

TEST(SimValidationSetup, AMissingDirectoryIsReportedWithItsPathAndReason) {
    TerminalConfig config;
    config.validationDir = "/nonexistent/termcmd-validation";
    try {
        Terminal terminal(config);
        // Reached only if the constructor did not throw.
        ADD_FAILURE() << "a missing directory was accepted";
    } catch (const ConfigError& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent/termcmd-validation"),
                  std::string::npos);
        EXPECT_NE(std::string(error.what()).find("No such file"), std::string::npos);
    }
}

}  // namespace
}  // namespace termcmd::sim::test
