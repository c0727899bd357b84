// The command-record reference of the manual being the one the layout
// table gives, and its place between the markers.
#include "docgen/command_reference.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace termsim {
namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Layout, TheCheckedInReferenceIsTheTables) {
    struct Document {
        const char* path;
        ReferenceFormat format;
    };
    const Document documents[] = {
        {"/README.md", ReferenceFormat::Markdown},
        {"/termsim/termsim.1.in", ReferenceFormat::Man},
    };
    for (const Document& d : documents) {
        std::string text = FileText(std::string(TERMCMD_SOURCE_DIR) + d.path);
        EXPECT_EQ(GeneratedSection(text, d.format), CommandReference(d.format))
            << d.path << " is stale: run scripts/command-reference";
    }
}

TEST(Layout, TheReferenceGoesBetweenItsMarkers) {
    const std::string document =
        "before\n<!-- command records: generated from the layout table -->\nold\n"
        "<!-- end of command records -->\nafter\n";
    std::string updated = ReplaceGeneratedSection(document, ReferenceFormat::Markdown, "new\n");
    EXPECT_EQ(updated,
              "before\n<!-- command records: generated from the layout table -->\nnew\n"
              "<!-- end of command records -->\nafter\n");
    EXPECT_EQ(GeneratedSection(updated, ReferenceFormat::Markdown), "new\n");
    EXPECT_THROW(GeneratedSection(document, ReferenceFormat::Man), std::invalid_argument);
}

}  // namespace
}  // namespace termsim
