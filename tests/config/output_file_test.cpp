// Files a run writes: checked together beforehand, replaced whole or written in place, and never
// a temporary file left behind, even by a kill.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "config/file_replace.h"
#include "config/output_file.h"
#include "support/temp_dir.h"

namespace {

// The names in folder, without "." and "..".
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened gives an empty list, so the caller's comparison fails and
    // readdir is not handed a null pointer.
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the list comparable with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the permission bits without the file type. A failed stat gives 0, so a missing file shows
// up as a mode mismatch.
mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(OutputFile, ReplacesWholeAndLeavesNothingBehindOnFailure)
{
    CTempDir dir;
    std::string problem;
    const std::string path = dir.File("out.xml");
    ASSERT_TRUE(WriteTestFile(path, "old"));
    ASSERT_TRUE(WriteOutputFile(path, "new report", EOutputAccess::Shared, problem)) << problem;
    std::string text;
    ASSERT_TRUE(ReadTestFile(path, text));
    EXPECT_EQ(text, "new report");
    // A new report is readable by the CI server's other users as the umask allows, unlike the
    // settings file.
    const std::string fresh = dir.File("fresh.xml");
    ASSERT_TRUE(WriteOutputFile(fresh, "new report", EOutputAccess::Shared, problem)) << problem;
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IRUSR, 0u);
    // The umask can only be read by setting it, so it is swapped and put back at once. A umask of
    // 022 makes the expected mode 0644, one of 077 makes it 0600.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0644u & ~mask);

    EXPECT_FALSE(WriteOutputFile(dir.File("no/such/folder/out.xml"), "x", EOutputAccess::Shared, problem));
    EXPECT_NE(problem.find("no/such/folder/out.xml"), std::string::npos) << problem;
    // A folder in the way: the rename fails, the temporary file is removed.
    ASSERT_EQ(::mkdir(dir.File("taken").c_str(), 0700), 0);
    // A file cannot be renamed over a folder, and the entry inside also keeps the folder from
    // being removed to make room.
    ASSERT_TRUE(WriteTestFile(dir.File("taken/inside"), "x"));
    EXPECT_FALSE(WriteOutputFile(dir.File("taken"), "x", EOutputAccess::Shared, problem));
    std::vector<std::string> names;
    DIR* folder = ::opendir(dir.Path().c_str());
    ASSERT_NE(folder, nullptr);
    // Leaves out "." and ".." but keeps longer names that start with a dot, so a hidden temporary
    // file would be listed.
    while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.' || std::string(entry->d_name).size() > 2)
            names.push_back(entry->d_name);
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fresh.xml", "out.xml", "taken"}));
}


// An existing file's mode is taken over with no umask applied, and OwnerOnly then cuts it down:
// 0664 becomes 0600. The 0400 case has a file its owner may not write, yet the new contents must
// arrive and the mode must stay.
TEST(OutputFile, ExistingModesAreKeptAndOwnerOnlyDropsTheOthers)
{
    struct Case {
        const char* pName;
        mode_t nExisting; // 0: no file yet
        EOutputAccess eAccess;
        mode_t nExpected; // before the umask for a new file
    };
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const Case cases[] = {
        {"new, shared", 0, EOutputAccess::Shared, 0644u & ~mask},
        {"new, owner only", 0, EOutputAccess::OwnerOnly, 0600u & ~mask},
        {"existing 0664, shared", 0664, EOutputAccess::Shared, 0664},
        {"existing 0664, owner only", 0664, EOutputAccess::OwnerOnly, 0600},
        {"existing 0400, shared", 0400, EOutputAccess::Shared, 0400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        CTempDir dir;
        const std::string path = dir.File("report");
        if (c.nExisting != 0) {
            ASSERT_TRUE(WriteTestFile(path, "old"));
            // chmod sets the bits exactly, whereas a mode given when creating the file would lose
            // those in the umask.
            ASSERT_EQ(::chmod(path.c_str(), c.nExisting), 0);
        }
        std::string problem;
        ASSERT_TRUE(WriteOutputFile(path, "new", EOutputAccess(c.eAccess), problem)) << problem;
        EXPECT_EQ(ModeOf(path), c.nExpected);
        std::string text;
        ASSERT_TRUE(ReadTestFile(path, text));
        EXPECT_EQ(text, "new");
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"report"});
    }
}

// Files are compared by what they are, not by how they are spelled: alias.yaml leads to
// scenario.yaml, and /./a.xml names the same file as /a.xml although a.xml has not been created.
// Only /dev/null may be named twice here.
TEST(OutputFile, TheOutputsOfOneRunAreCheckedAgainstTheInputsAndEachOther)
{
    CTempDir dir;
    ASSERT_TRUE(WriteTestFile(dir.File("scenario.yaml"), "steps: []"));
    ASSERT_EQ(::symlink("scenario.yaml", dir.File("alias.yaml").c_str()), 0);
    // The second input does not exist on disk; the accepted cases show that this alone raises no
    // problem.
    const std::vector<RunFile> inputs{{"the scenario file", dir.File("scenario.yaml")},
                                      {"the cacert of step a", dir.File("missing-ca.pem")}};
    struct Case {
        const char* pName;
        std::vector<RunFile> vecOutputs;
        std::string strProblem; // empty: accepted
    };
    const Case cases[] = {
        {"fresh names", {{"--junit", dir.File("a.xml")}, {"--json", dir.File("a.jsonl")}}, ""},
        {"not asked for", {{"--junit", ""}, {"--json", ""}}, ""},
        {"both to /dev/null", {{"--junit", "/dev/null"}, {"--json", "/dev/null"}}, ""},
        {"the input through a link", {{"--junit", dir.File("alias.yaml")}},
         "--junit '" + dir.File("alias.yaml") + "' is the same file as the scenario file '" + dir.File("scenario.yaml") + "'"},
        {"one file twice by two spellings", {{"--junit", dir.File("a.xml")}, {"--json", dir.Path() + "/./a.xml"}},
         "--json '" + dir.Path() + "/./a.xml' is the same file as --junit '" + dir.File("a.xml") + "'"},
        {"a name ending in a slash", {{"--junit", dir.File("a/")}}, "--junit '" + dir.File("a/") + "' is not a file name"},
        {"a missing folder", {{"--junit", dir.File("no/a.xml")}},
         "--junit '" + dir.File("no/a.xml") + "': the folder " + dir.File("no") + " does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        EXPECT_EQ(CheckRunOutputs(inputs, c.vecOutputs), c.strProblem);
    }
}

// The child writes in an endless loop and ends only by SIGKILL, which no process can catch, so no
// cleanup code of its own gets to run.
TEST(OutputFile, AKillWhileWritingLeavesNoTemporaryFile)
{
    // Big enough that the write and the flush take a while, so the kills land at varied points
    // of it; whatever the point, the folder holds the old report or the new one and nothing else.
    const std::string big(32 * 1024 * 1024, 'x');
    // Twelve rounds combine waiting for one, two or three writes with different delays: 0, 1700,
    // 3400, 5100, 6800 and 8500 microseconds, then 10200 % 9000 = 1200, and so on.
    constexpr int kKills = 12;
    CTempDir dir;
    const std::string path = dir.File("report.xml");
    ASSERT_TRUE(WriteTestFile(path, "old"));
    for (int kill = 0; kill < kKills; ++kill) {
        // A new pipe for each round keeps bytes the last child left unread from being counted for
        // the next one.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            std::string problem;
            for (;;) {
                // Tells the parent each write begins; the parent kills at one of them.
                if (::write(ready[1], "w", 1) != 1)
                    ::_exit(2);
                WriteOutputFile(path, big, EOutputAccess::Shared, problem);
            }
        }
        ::close(ready[1]);
        // Waits for the (kill % 3 + 1)th write to start, then kills after a delay that varies from
        // none to a few milliseconds, within or between writes.
        char byte = 0;
        // The parent has closed its own write end, so if the child dies early read returns 0 and
        // the assertion fails, where it would otherwise block for ever.
        for (int seen = 0; seen <= kill % 3; ++seen)
            ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::usleep(static_cast<useconds_t>((kill * 1700) % 9000));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        // Reaping the child first makes sure it is gone and its descriptors are closed before the
        // folder is listed.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(ready[0]);
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"report.xml"}) << "kill " << kill;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // Either the 3 bytes of "old" or all 33554432 of the new report; a size in between would
        // mean the file was written in place and cut short.
        EXPECT_TRUE(info.st_size == 3 || static_cast<size_t>(info.st_size) == big.size()) << info.st_size;
    }
}

// A rename over a device would put an ordinary file in its place. Even with OwnerOnly asked for,
// /dev/null must stay a device that everyone can read and write.
TEST(OutputFile, ACharacterDeviceIsWrittenWhereItIs)
{
    std::string problem;
    ASSERT_TRUE(WriteOutputFile("/dev/null", "report", EOutputAccess::OwnerOnly, problem)) << problem;
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0666, 0666u);
}

TEST(FileReplace, AnExactModeIsSetWhateverTheUmask)
{
    CTempDir dir;
    const std::string path = dir.File("Setting.xml");
    // The umask belongs to the whole process, so both results are stored and it is put back before
    // the first ASSERT, which could otherwise return with 077 still in force.
    const mode_t old = ::umask(077);
    const bool replaced = ReplaceFileContents(path, "a\r\nb", 0644, EReplaceMode::Exact);
    const bool plain = ReplaceFileContents(dir.File("other"), "c");
    ::umask(old);
    ASSERT_TRUE(replaced);
    ASSERT_TRUE(plain);
    // Less a umask of 077, 0644 would have come out as 0600, so this value shows that Exact goes
    // round the umask. The plain call ends at 0600.
    EXPECT_EQ(ModeOf(path), 0644u);
    EXPECT_EQ(ModeOf(dir.File("other")), 0600u);
    std::string text;
    ASSERT_TRUE(ReadTestFile(path, text));
    EXPECT_EQ(text, "a\r\nb");
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"Setting.xml", "other"}));
}

} // namespace
