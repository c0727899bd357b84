// The generated documents being current: the command-record reference of
// docs/command-records.md being the one the layout table gives, and the man
// page of the build being the one the manual in docs/ gives now (the
// reference with it); and the reference's place between its markers.
#include "docgen/command_reference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "docgen/script_grammar.h"
#include "lang/layout.h"

namespace termsim {
namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Docs, TheCheckedInReferenceIsTheTables) {
    const std::string path = std::string(TERMCMD_SOURCE_DIR) + "/docs/command-records.md";
    EXPECT_EQ(GeneratedSection(FileText(path)), CommandReference())
        << path << " is stale: run scripts/command-reference";
}

TEST(Docs, TheEditorsGrammarIsTheTables) {
    const std::string path =
        std::string(TERMCMD_SOURCE_DIR) + "/editors/vscode/syntaxes/tsim.tmLanguage.json";
    EXPECT_EQ(FileText(path), ScriptGrammar())
        << path << " is stale: run scripts/command-reference";
}

TEST(Docs, TheManPageIsTheManualAsItStands) {
    const std::string page = FileText(TERMCMD_MAN_PAGE);
    ASSERT_FALSE(page.empty()) << TERMCMD_MAN_PAGE << ": no man page (lowdown: scripts/setup)";
    const std::string fresh = std::string(TERMCMD_MAN_PAGE) + ".current";
    const std::string command = "bash '" TERMCMD_SOURCE_DIR
                                "/cmake/man_page.sh' '" TERMCMD_SOURCE_DIR
                                "/docs' '" TERMCMD_VERSION "' '" +
                                fresh + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(page, FileText(fresh)) << TERMCMD_MAN_PAGE << " is not docs/ as it stands: build";
    std::remove(fresh.c_str());
    // The page holds the reference: a section for each command.
    for (const CommandLayout& command : CommandLayouts())
        EXPECT_NE(page.find(".SS\n\\fC" + std::string(command.name) + "\\fR\n"), std::string::npos)
            << command.name;
}

TEST(Docs, TheReferenceGoesBetweenItsMarkers) {
    const std::string document =
        "before\n<!-- command records: generated from the layout table -->\nold\n"
        "<!-- end of command records -->\nafter\n";
    std::string updated = ReplaceGeneratedSection(document, "new\n");
    EXPECT_EQ(updated,
              "before\n<!-- command records: generated from the layout table -->\nnew\n"
              "<!-- end of command records -->\nafter\n");
    EXPECT_EQ(GeneratedSection(updated), "new\n");
    EXPECT_THROW(GeneratedSection("before\n<!-- end of command records -->\n"),
                 std::invalid_argument);
}

}  // namespace
}  // namespace termsim
