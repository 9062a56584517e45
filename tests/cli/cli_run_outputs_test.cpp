// kestrune-cli run: where its reports may go, what they and the terminal are allowed to show.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/cli_process.h"
#include "support/fake_http_vms.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

// A scenario that touches no network: one pause.
constexpr const char* kPauseScenario = "name: quiet\nsteps:\n  - { name: pause, wait: 0 }\n";

// The mask can only be read by setting it, so this sets 022 for a moment and puts the old value
// back. It belongs to the whole process: call this while no other thread is creating files.
mode_t Umask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Uses lstat, so a symbolic link is described itself and not its target. The checks on links and
// FIFOs below depend on that.
struct stat LinkInfo(const std::string& path)
{
    // Zeroed because the result of lstat is not checked: for a missing path st_mode stays 0, and
    // every S_IS... test on it is false.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

// Reads a FIFO until its writer closes it, on its own thread.
class CFifoReader {
public:
    // The thread starts in the constructor, since opening a FIFO for reading blocks until a writer
    // opens it and the test has to go on to start that writer. Join must be called before the
    // object is destroyed, because destroying a std::thread that can still be joined ends the
    // program.
    explicit CFifoReader(const std::string& path)
        : m_hThread([this, path] {
              const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
              char buffer[4096];
              // read returns 0 once the last writer has closed, which ends the loop; an error ends
              // it too. The test on fd skips the loop when open failed.
              for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;)
                  m_strText.append(buffer, static_cast<size_t>(got));
              if (fd >= 0)
                  ::close(fd);
          })
    {
    }
    // The text read, once the writer closed (or the reader was released).
    std::string Join(const std::string& path)
    {
        // A run that never opened the FIFO must not leave the reader blocked in open().
        const int release = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // With O_NONBLOCK the open succeeds only if a reader is there. A reader still blocked in
        // open() is woken by it and then sees end of file from this close; if the reader has
        // already finished, open returns -1 and there is nothing to close.
        if (release >= 0)
            ::close(release);
        // The text is filled by the other thread without a lock, so it may be read only after this
        // join.
        m_hThread.join();
        return m_strText;
    }

private:
    // Declared before the thread, so it is constructed before the thread can append to it.
    std::string m_strText;
    std::thread m_hThread;
};

// Runs one pause scenario per row with a different kind of --junit path. Each row prepares a fresh
// folder, the program runs, the loop checks what the exit status implies, and the row's own check
// looks at what is left on disk. Exit 0 rows must write or replace the report; exit 2 rows must be
// refused before the first step.
TEST(CliRunOutputs, EachKindOfReportPathGetsItsOutcome)
{
    struct Case {
        const char* pName;
        // Prepares the folder; returns the --junit path, and may set json to a --json path.
        std::function<std::string(const CTempDir&, const std::string& scenario, std::string& json)> fnPrepare;
        int nExitCode;
        std::vector<std::string> vecStderrHas; // texts the one error line names
        // Checks what is left; junit is the path given.
        std::function<void(const CTempDir&, const std::string& junit)> fnCheck;
    };
    // Read once here and captured by the device row, because only root can expect mknod to make a
    // device.
    const bool root = ::geteuid() == 0;
    const Case cases[] = {
        {"an existing regular file keeps its mode",
         [](const CTempDir& dir, const std::string&, std::string&) {
             const std::string path = dir.File("old.xml");
             // The old content does not begin with "<?xml", so the loop's check on the report text
             // shows that the file was really rewritten. Mode 0640 differs from the 0644 a new
             // file would get under a mask of 022, so a report made afresh with default rights
             // would be noticed.
             WriteTestFile(path, "old");
             ::chmod(path.c_str(), 0640);
             return path;
         },
         0, {}, [](const CTempDir&, const std::string& junit) {
             const struct stat info = LinkInfo(junit);
             EXPECT_TRUE(S_ISREG(info.st_mode));
             EXPECT_EQ(info.st_mode & 07777, 0640u);
         }},
        {"an absent file is made with the usual mode",
         [](const CTempDir& dir, const std::string&, std::string&) { return dir.File("new.xml"); }, 0, {},
         [](const CTempDir&, const std::string& junit) {
             // The program inherits the test's mask, so the expected mode is worked out from it:
             // 0644 under a mask of 022, 0640 under 027.
             EXPECT_EQ(LinkInfo(junit).st_mode & 07777, 0644u & ~Umask());
         }},
        {"a symbolic link has its target replaced and stays a link",
         [](const CTempDir& dir, const std::string&, std::string&) {
             ::mkdir(dir.File("reports").c_str(), 0700);
             WriteTestFile(dir.File("reports/target.xml"), "old");
             ::chmod(dir.File("reports/target.xml").c_str(), 0604);
             ::symlink("reports/target.xml", dir.File("link.xml").c_str());
             // The link's target is relative, so the system resolves it from the folder that holds
             // the link and not from the working directory.
             return dir.File("link.xml");
         },
         0, {}, [](const CTempDir& dir, const std::string& junit) {
             EXPECT_TRUE(S_ISLNK(LinkInfo(junit).st_mode));
             // The target is looked at by its own path: it must still be a regular file and keep
             // 0604, a mode that no usual mask would produce from 0644.
             const struct stat target = LinkInfo(dir.File("reports/target.xml"));
             EXPECT_TRUE(S_ISREG(target.st_mode));
             EXPECT_EQ(target.st_mode & 07777, 0604u);
         }},
        {"a character device is written in place",
         [root](const CTempDir& dir, const std::string&, std::string&) {
             // Root may make a copy of /dev/null; anyone else writes to the real one, which a
             // fault could not replace without root anyway.
             if (root && ::mknod(dir.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
                 return dir.File("null");
             return std::string("/dev/null");
         },
         0, {}, [](const CTempDir&, const std::string& junit) { EXPECT_TRUE(S_ISCHR(LinkInfo(junit).st_mode)); }},
        {"a folder is a usage error",
         [](const CTempDir& dir, const std::string&, std::string&) {
             ::mkdir(dir.File("out").c_str(), 0700);
             return dir.File("out");
         },
         2, {"--junit", "is a folder"}, [](const CTempDir&, const std::string& junit) {
             EXPECT_TRUE(S_ISDIR(LinkInfo(junit).st_mode));
         }},
        {"a link to nothing is a usage error",
         [](const CTempDir& dir, const std::string&, std::string&) {
             ::symlink("missing/target.xml", dir.File("dangling.xml").c_str());
             // The row has no check of its own (nullptr), so the loop only tests the exit status
             // and the error line.
             return dir.File("dangling.xml");
         },
         2, {"--junit", "symbolic link to a missing file"}, nullptr},
        {"the scenario itself is a usage error naming both",
         [](const CTempDir&, const std::string& scenario, std::string&) { return scenario; }, 2,
         {"--junit", "the scenario file"}, [](const CTempDir&, const std::string& junit) {
             std::string text;
             ASSERT_TRUE(ReadTestFile(junit, text));
             // The scenario must still hold its full text, which shows that the path was refused
             // before it was opened for writing.
             EXPECT_EQ(text, kPauseScenario);
         }},
        {"two reports on one path are a usage error naming both",
         [](const CTempDir& dir, const std::string&, std::string& json) {
             // The extra "./" spells the same file differently, so comparing the two path strings
             // as given would not find the clash.
             json = dir.File("./both.out");
             return dir.File("both.out");
         },
         2, {"--json", "--junit"}, [](const CTempDir&, const std::string& junit) {
             // A missing file leaves the mode at 0, so this passes when neither report was
             // created.
             EXPECT_FALSE(S_ISREG(LinkInfo(junit).st_mode));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        // A new folder for each row, so files, links and modes made by one row cannot affect the
        // next.
        CTempDir dir;
        const std::string scenario = dir.File("quiet.yaml");
        ASSERT_TRUE(WriteTestFile(scenario, kPauseScenario));
        std::string json;
        // Must run before the arguments are put together: it creates what the path points at and
        // may fill in json.
        const std::string junit = c.fnPrepare(dir, scenario, json);
        std::vector<std::string> args{"run", scenario, "--junit", junit};
        // Only the row with two reports sets this; the others run with --junit alone.
        if (!json.empty())
            args.insert(args.end(), {"--json", json});
        const ProcessResult run = RunProcess(KESTRUNE_CLI_PATH, args);
        EXPECT_EQ(run.nExitCode, c.nExitCode) << run.strStderr;
        if (c.nExitCode == 2) {
            // Refused before the run: no step line, one error line naming what clashed.
            EXPECT_EQ(run.strStdout, "");
            EXPECT_EQ(SplitLines(run.strStderr).size(), 1u) << run.strStderr;
            for (const std::string& text : c.vecStderrHas)
                EXPECT_NE(run.strStderr.find(text), std::string::npos) << run.strStderr;
            // The path as given must appear in the error, on top of the texts listed in the row.
            EXPECT_NE(run.strStderr.find(junit), std::string::npos) << run.strStderr;
        } else {
            EXPECT_EQ(run.strStderr, "");
            // The device is left out, since what is written to it cannot be read back. For a link,
            // reading by its path gives the text of the target.
            if (S_ISREG(LinkInfo(junit).st_mode) || S_ISLNK(LinkInfo(junit).st_mode)) {
                std::string text;
                ASSERT_TRUE(ReadTestFile(junit, text));
                EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
            }
        }
        // Inside the loop, so SCOPED_TRACE still names the row when a check fails.
        if (c.fnCheck)
            c.fnCheck(dir, junit);
    }
}

TEST(CliRunOutputs, AFifoIsWrittenInPlaceAndOneWithoutAReaderFailsAtOnce)
{
    CTempDir dir;
    const std::string scenario = dir.File("quiet.yaml");
    ASSERT_TRUE(WriteTestFile(scenario, kPauseScenario));
    const std::string fifo = dir.File("report.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Started before the program, because RunProcess holds this thread until the run is over and
    // someone has to empty the FIFO meanwhile.
    CFifoReader reader(fifo);
    const ProcessResult run = RunProcess(KESTRUNE_CLI_PATH, {"run", scenario, "--json", fifo});
    // Comes straight after the run, with no ASSERT in between: leaving the test early would
    // destroy a reader whose thread was not joined.
    const std::string text = reader.Join(fifo);
    EXPECT_EQ(run.nExitCode, 0) << run.strStderr;
    EXPECT_EQ(text.rfind("{\"suite\":\"quiet\",\"name\":\"pause\"", 0), 0u) << text;
    // Still a FIFO, so the report was written into it and not put in its place as a regular file.
    EXPECT_TRUE(S_ISFIFO(LinkInfo(fifo).st_mode));

    // Nobody reading: the run itself still counts, the report is a failure, nothing waits.
    const ProcessResult alone = RunProcess(KESTRUNE_CLI_PATH, {"run", scenario, "--json", fifo});
    // The single step is a pause that passes, so this status comes from the report alone. It is 1
    // and not 2, because the command line was acceptable and the run took place.
    EXPECT_EQ(alone.nExitCode, 1);
    EXPECT_NE(alone.strStderr.find("nobody reads it"), std::string::npos) << alone.strStderr;
    EXPECT_TRUE(S_ISFIFO(LinkInfo(fifo).st_mode));
}

TEST(CliRunOutputs, AFifoAsTheScenarioIsAUsageErrorWithoutWaiting)
{
    CTempDir dir;
    const std::string fifo = dir.File("scenario.yaml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading blocks while nobody writes. The wait limit turns a program stuck
    // there into a failed test.
    const ProcessResult run = RunProcess(KESTRUNE_CLI_PATH, {"run", fifo}, kCliWaitMs);
    EXPECT_EQ(run.nExitCode, 2);
    EXPECT_NE(run.strStderr.find("is not a regular file"), std::string::npos) << run.strStderr;

    // Standard input is read when asked for by "-".
    CCliProcess cli;
    ASSERT_TRUE(cli.Start({"run", "-"}));
    ASSERT_TRUE(cli.Write(kPauseScenario));
    // Gives the program end of file on its input. It has to come before Wait, since a reader of
    // "-" cannot know that the scenario is complete until then.
    cli.CloseInput();
    EXPECT_EQ(cli.Wait(), 0) << cli.Err();
    EXPECT_EQ(cli.Out().rfind("PASS  pause (", 0), 0u) << cli.Out();
}

TEST(CliRunOutputs, AliasesExpandingPastTheStepLimitAreAUsageError)
{
    CTempDir dir;
    // 1,000 aliases of a list of 200 steps would be 200,000 steps once expanded; a list of steps
    // cannot splice another, so each alias is one step and the bound is reached by count.
    std::string text = "x: &s { name: s, wait: 0 }\nsteps:\n";
    // One step more than the 100,000 named in the message. At five bytes an alias the steps take
    // about 500 kB, so the file stays small while the count passes the limit.
    for (int i = 0; i < 100001; ++i)
        text += "- *s\n";
    const std::string path = dir.File("many.yaml");
    ASSERT_TRUE(WriteTestFile(path, text));
    const ProcessResult run = RunProcess(KESTRUNE_CLI_PATH, {"run", path});
    EXPECT_EQ(run.nExitCode, 2);
    EXPECT_NE(run.strStderr.find("at most 100000"), std::string::npos) << run.strStderr;
}

TEST(CliRunOutputs, ControlCharactersFromTheFileAndArgumentsPrintEscaped)
{
    CTempDir dir;
    const std::string path = dir.File("title.yaml");
    // The doubled backslashes put the two characters \e and \a in the file, and YAML turns them
    // into the bytes 0x1B and 0x07 inside double quotes. The name therefore holds real terminal
    // sequences once it is loaded.
    ASSERT_TRUE(WriteTestFile(path, "steps:\n  - { name: \"\\e]0;owned\\a\\e[2J step\", wait: 0 }\n"));
    const ProcessResult run = RunProcess(KESTRUNE_CLI_PATH, {"run", path, "--json", dir.File("out.jsonl")});
    EXPECT_EQ(run.nExitCode, 0) << run.strStderr;
    // The expected text holds a backslash, an x and two hex digits as visible characters, not the
    // byte itself. The next check confirms that no raw escape byte is left anywhere in the output.
    EXPECT_EQ(run.strStdout.rfind("PASS  \\x1b]0;owned\\x07\\x1b[2J step (", 0), 0u) << run.strStdout;
    EXPECT_EQ(run.strStdout.find('\x1b'), std::string::npos);
    // The report keeps the name, escaped as JSON escapes it.
    std::string json;
    ASSERT_TRUE(ReadTestFile(dir.File("out.jsonl"), json));
    EXPECT_NE(json.find("\"name\":\"\\u001B]0;owned\\u0007\\u001B[2J step\""), std::string::npos) << json;

    // An argument that comes back in an error message.
    const ProcessResult bad = RunProcess(KESTRUNE_CLI_PATH, {"run", path, "--var", "\x1b[2Jx=1"});
    // The variable name starts with an escape byte, so the option is refused and the error quotes
    // it. That takes the byte to standard error, which must escape it as standard output does.
    EXPECT_EQ(bad.nExitCode, 2);
    EXPECT_NE(bad.strStderr.find("'\\x1b[2Jx=1'"), std::string::npos) << bad.strStderr;
    EXPECT_EQ(bad.strStderr.find('\x1b'), std::string::npos);
}

TEST(CliRunOutputs, AVmsThatEchoesTheRequestLeavesNoPasswordAnywhere)
{
    // Typed in UTF-8; sent as CP949, form-encoded: "비밀 pw&1" is BA F1 B9 D0 in CP949.
    const std::string typed = "\xEB\xB9\x84\xEB\xB0\x80 pw&1";
    const std::string cp949 = "\xBA\xF1\xB9\xD0 pw&1";
    // The form-encoded spelling uses lower-case hex, + for the space and %26 for the ampersand, so
    // the last characters "%261" are an ampersand followed by the digit 1.
    const std::string encoded = "%ba%f1%b9%d0+pw%261";
    // Repeats the password in four spellings: lower-case form encoding, upper-case hex with %20,
    // the UTF-8 bytes as typed, and the raw CP949 bytes. Each has a label in front, so the
    // redacted line can be compared spelling by spelling.
    const std::string echo = "<html>400: POST /event/emergencybell.cgi?id=admin&password=" + encoded +
                             " upper=%BA%F1%B9%D0%20pw%261 typed=" + typed + " cp949=" + cp949 + "</html>";
    CFakeHttpVms vms;
    ASSERT_TRUE(vms.Start({FakeHttpAnswer::Reply(400, "Bad Request", echo)}));
    CTempDir dir;
    const std::string path = dir.File("echo.yaml");
    ASSERT_TRUE(WriteTestFile(path, "steps:\n  - { name: echoed, send: http, host: 127.0.0.1, port: " +
                                        std::to_string(vms.Port()) + " }\n"));
    CCliProcess cli;
    // The password goes in through the environment, so it is not part of the command line.
    ASSERT_TRUE(cli.Start({"run", path, "--verbose", "--junit", dir.File("out.xml"), "--json", dir.File("out.jsonl")},
                          {"KESTRUNE_PASSWORD=" + typed}));
    EXPECT_EQ(cli.Wait(), 1) << cli.Err();
    vms.Stop();
    ASSERT_EQ(vms.Requests().size(), 1u);
    // Proves that the encoded password really was sent. Without it the searches below could pass
    // merely because no password was in play.
    ASSERT_NE(vms.Requests()[0].find("password=" + encoded + " "), std::string::npos) << vms.Requests()[0];

    std::string junit, json;
    ASSERT_TRUE(ReadTestFile(dir.File("out.xml"), junit));
    ASSERT_TRUE(ReadTestFile(dir.File("out.jsonl"), json));
    const std::vector<std::pair<std::string, std::string>> outputs{
        {"stdout", cli.Out()}, {"stderr", cli.Err()}, {"junit", junit}, {"json", json}};
    for (const auto& [name, text] : outputs) {
        SCOPED_TRACE(name);
        // find compares bytes, so upper-case and lower-case hex need separate entries.
        for (const std::string& secret : {typed, cp949, encoded, std::string("%BA%F1%B9%D0%20pw%261")})
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
    // The echo itself arrived, redacted.
    EXPECT_NE(cli.Out().find("password=*** upper=*** typed=*** cp949=***"), std::string::npos) << cli.Out();
    EXPECT_NE(json.find("password=***"), std::string::npos) << json;
    // Reports of a run that sent a password are for the owner alone.
    for (const char* report : {"out.xml", "out.jsonl"})
        EXPECT_EQ(LinkInfo(dir.File(report)).st_mode & 077, 0u) << report;
}

} // namespace
