// Saving the variables file: a save replaces the file whole or not at all.
#include "termcmd/sim/variables_file.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <vector>

#include "sim_support.h"
#include "termcmd/sim/atomic_file.h"
#include "termcmd/sim/terminal_config.h"

namespace termcmd::sim::test {
namespace {

// Saves variable maps to real files in a temporary directory, then looks at both the target and
// the directory listing, so that a temporary file left behind shows up too. Sample makes maps that
// differ by seed, Formatted gives the text expected on the disk, and ExpectSaveFails checks the
// error of a save that must not succeed. After a failed save the old content must still be there;
// after a good one, the new content must be complete.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Variables whose file is about `size` bytes, different for each `seed`.
VariableMap Sample(int seed, size_t size) {
    VariableMap variables;
    // Each entry counts as about 100 bytes, so a size of 300 gives the variables 0, 1 and 2.
    for (uint16_t number = 0; variables.size() * 100 < size; ++number)
        variables[number] = std::to_string(seed) + std::string(90, char('a' + seed % 26));
    return variables;
}

std::string Formatted(const VariableMap& variables) {
    std::ostringstream out;
    FormatVariables(variables, out);
    return out.str();
}

// Expects SaveVariablesFile to throw a ConfigError naming the path and the
// reason.
void ExpectSaveFails(const VariableMap& variables, const std::string& path,
                     const std::string& reason) {
    try {
        SaveVariablesFile(variables, path);
        ADD_FAILURE() << path << " was saved";
    } catch (const ConfigError& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
    }
}

TEST(SimVariablesFile, AFailedSaveLeavesWhatWasThereAndNoTemporary) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    dir.write("folder/inside.txt", "kept");
    ExpectSaveFails(Sample(1, 300), dir.file("missing/v.txt"), "No such file");
    ExpectSaveFails(Sample(1, 300), dir.file("folder"), "it is a folder, not a regular file");
    EXPECT_EQ(dir.read("folder/inside.txt"), "kept");
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"folder"});
}

// A file size limit stops the write part way, as a full disk would.
TEST(SimVariablesFile, AWriteCutShortKeepsTheOldFile) {
    TempDir dir;
    const std::string old = Formatted(Sample(2, 200));
    std::string path = dir.write("v.txt", old);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered, so the test may raise it again without privileges. The new
    // content of 50 entries is far over 1000 bytes.
    small.rlim_cur = 1000;
    // Passing the limit raises SIGXFSZ, which by default ends the process; with the signal
    // ignored, the write fails with "File too large" instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ExpectSaveFails(Sample(3, 5000), path, "File too large");
    // The limit holds for the whole process, so it is put back before anything else is written.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(dir.read("v.txt"), old);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"v.txt"});
}

TEST(SimVariablesFile, SavesToOneFileAtOnceLeaveOneOfThemWhole) {
    TempDir dir;
    const std::string path = dir.file("v.txt");
    constexpr int kSaves = 50;
    std::vector<VariableMap> contents;
    for (int i = 0; i < kSaves; ++i)
        contents.push_back(Sample(i, 100 + size_t(i) * 400));
    std::vector<std::thread> savers;
    // The maps are complete before the first thread starts and are only read from then on; i is
    // captured by value because the loop goes on changing it.
    for (int i = 0; i < kSaves; ++i)
        savers.emplace_back([&, i] { SaveVariablesFile(contents[size_t(i)], path); });
    for (std::thread& saver : savers)
        saver.join();
    VariableMap loaded = LoadVariablesFile(path);
    // Which save wins is left open. The maps differ in seed and grow from 1 to 197 entries, so a
    // mixture of two would match none of them.
    EXPECT_NE(std::find(contents.begin(), contents.end(), loaded), contents.end());
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"v.txt"});
}

TEST(SimVariablesFile, ASaveKeepsTheTargetsPermissions) {
    TempDir dir;
    std::string path = dir.write("v.txt", "1 old\n");
    // Set with chmod, so that the umask has no say in the mode the save must keep.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    SaveVariablesFile(Sample(4, 100), path);
    struct stat saved {};
    ASSERT_EQ(stat(path.c_str(), &saved), 0);
    EXPECT_EQ(saved.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.read("v.txt"), Formatted(Sample(4, 100)));
}

// A file the program reads is no save's to replace, by any path to it,
// unless it is the variables file the save's own kind loaded.
TEST(SimVariablesFile, AnInputIsReplacedOnlyByASaveOfItsOwnKind) {
    TempDir dir;
    const std::string script = dir.write("s.tsim", "@set 1 x\n");
    const std::string vars = dir.write("in.vars", "1 old\n");
    ASSERT_EQ(symlink("s.tsim", dir.file("other").c_str()), 0);
    ProtectInput(script, "the script", "the script this run reads");
    ProtectInput(vars, "variables file", "the variables file this run reads");
    ProtectInput(dir.file("missing"), "events file", "nothing");  // no file: nothing to keep
    ExpectSaveFails(Sample(5, 100), script, "it is the script this run reads");
    ExpectSaveFails(Sample(5, 100), dir.file("other"), "it is a symbolic link, not a regular file");
    EXPECT_NE(ReplaceProblem(vars, "coverage").find("it is the variables file this run reads"),
              std::string::npos);
    SaveVariablesFile(Sample(5, 100), vars);
    SaveVariablesFile(Sample(5, 100), dir.file("missing"));
    EXPECT_EQ(dir.read("s.tsim"), "@set 1 x\n");
    EXPECT_EQ(dir.read("in.vars"), Formatted(Sample(5, 100)));
    ForgetProtectedInputs();
}

// The temporary of a save that a kill stopped is removed by the next save
// in its folder; one of a save still under way is left alone.
TEST(SimVariablesFile, ASaveRemovesTheTemporariesOfStoppedSaves) {
    TempDir dir;
    const std::string stray = std::string(kTemporaryPrefix) + "Killed";
    {
        AtomicFile underWay(dir.file("other.txt"), "variables file");
        dir.write(stray, "half a file");
        underWay.Write("1 x\n");
        SaveVariablesFile(Sample(6, 100), dir.file("v.txt"));
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{stray, "v.txt"}));
        underWay.Commit();
    }
    SaveVariablesFile(Sample(6, 100), dir.file("v.txt"));
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"other.txt", "v.txt"}));
    EXPECT_EQ(dir.read("other.txt"), "1 x\n");
}

}  // namespace
}  // namespace termcmd::sim::test
