// kestrune-cli's command line: every kind of bad command line gets its one exact line on
// standard error and exit status 2; --help and --version exit 0.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace {

// Runs the built program with one command line after another and compares exit status, standard
// output and standard error. Bad command lines must give exit status 2, nothing on standard output
// and exactly one known message. Help and version must give 0 and nothing on standard error. The
// tests are tables of arguments and expected text that go through the same helper, and each row's
// arguments are put in the trace so that a failure shows which row it was.
ProcessResult RunCli(const std::vector<std::string>& args)
{
    return RunProcess(KESTRUNE_CLI_PATH, args);
}

// Puts each argument in single quotes with a space between them, so {"send", "idm"} reads 'send'
// 'idm' in a failure message. The quotes keep an argument with no characters visible.
std::string Joined(const std::vector<std::string>& args)
{
    std::string text;
    // The text is empty only before the first argument, since each one adds at least its two
    // quotes. That makes it a sound test for whether a space is needed.
    for (const std::string& arg : args)
        text += (text.empty() ? "'" : " '") + arg + "'";
    return text;
}

TEST(CliUsage, EachBadCommandLineGetsItsExactMessage)
{
    // Number rows sit on the edges of each range: 65536 is one above the highest port, and 0 is
    // refused for "send http", whose range starts at 1, though the other commands' messages allow
    // it. "--code" is checked in two stages: 600 is outside 200 to 500 and gets the range message,
    // while 201 is inside it but not one of the three accepted codes and gets the other message.
    struct Case {
        std::vector<std::string> vecArgs;
        // Without the program's name and the final newline, which the comparison below adds.
        const char* pMessage; // after "kestrune-cli: "
    };
    // Port 9 is never reached: a usage error stops before anything is sent, and a connect that
    // slipped through would exit 1, not 2.
    const Case cases[] = {
        // no command, unknown command, unknown device kind
        {{}, "no command given (try --help)"},
        {{"send"}, "send needs a device kind (try --help)"},
        {{"send", "fax", "--host", "h", "--port", "1", "--camera", "1"}, "unknown device kind 'fax' (one of: hitek, http, idm, itg, newkorea, twowins)"},
        {{"send", "--loud"}, "unknown device kind '--loud' (one of: hitek, http, idm, itg, newkorea, twowins)"},
        {{"bogus"}, "unknown command 'bogus' (try --help)"},
        {{"--bogus"}, "unknown command '--bogus' (try --help)"},
        {{"-x"}, "unknown command '-x' (try --help)"},
        // missing required option
        {{"send", "idm", "--port", "9", "--camera", "1"}, "send idm: --host is required"},
        {{"send", "idm", "--host", "127.0.0.1", "--camera", "1"}, "send idm: --port is required"},
        {{"send", "hitek", "--host", "127.0.0.1", "--port", "9"}, "send hitek: --camera is required"},
        {{"send", "http", "--port", "80"}, "send http needs --host"},
        {{"send", "http", "--host", "127.0.0.1"}, "send http needs --port"},
        // missing value
        {{"send", "twowins", "--host", "127.0.0.1", "--port", "9", "--camera"},
         "send twowins: option '--camera' needs a value"},
        {{"send", "http", "--host", "127.0.0.1", "--port", "80", "--login"}, "option '--login' needs a value"},
        {{"newsol", "--port"}, "newsol: option '--port' needs a value"},
        {{"audioclips", "--clips"}, "option '--clips' needs a value"},
        // unknown option
        {{"send", "itg", "--host", "127.0.0.1", "--port", "9", "--camera", "1", "--loud", "1"},
         "send itg: unknown option '--loud'"},
        {{"send", "itg", "--host", "127.0.0.1", "--port", "9", "--camera", "1", "--version"},
         "send itg: unknown option '--version'"},
        {{"send", "http", "--host", "127.0.0.1", "--port", "80", "--password", "x"}, "unknown option '--password'"},
        {{"newsol", "--bogus", "1"}, "newsol: unknown option '--bogus'"},
        {{"audioclips", "--bogus"}, "unknown option '--bogus'"},
        // stray argument (named before what it leaves missing)
        {{"send", "itg", "127.0.0.1", "--port", "9", "--camera", "1"}, "send itg: unexpected argument '127.0.0.1'"},
        {{"send", "itg", "--host", "127.0.0.1", "--port", "9", "--camera", "1", "-x"}, "send itg: unexpected argument '-x'"},
        {{"send", "itg", "--host", "127.0.0.1", "--port", "9", "--camera", "1", "-"}, "send itg: unexpected argument '-'"},
        {{"send", "itg", "--host", "127.0.0.1", "--port", "9", "--camera", "1", "idm"}, "send itg: unexpected argument 'idm'"},
        {{"send", "itg", "--host", "127.0.0.1", "--port", "9", "--camera", "1", "newsol"},
         "send itg: unexpected argument 'newsol'"},
        {{"send", "http", "--host", "127.0.0.1", "--port", "80", "stray"}, "unexpected argument 'stray'"},
        {{"newsol", "extra"}, "newsol: unexpected argument 'extra'"},
        {{"newsol", "send"}, "newsol: unexpected argument 'send'"},
        {{"audioclips", "extra"}, "unexpected argument 'extra'"},
        // repeated option
        {{"send", "itg", "--host", "127.0.0.1", "--host", "127.0.0.1", "--port", "9", "--camera", "1"},
         "send itg: option '--host' given twice"},
        {{"send", "itg", "--host", "127.0.0.1", "--port", "9", "--camera", "1", "--camera", "2"},
         "send itg: option '--camera' given twice"},
        {{"send", "http", "--host", "127.0.0.1", "--port", "80", "--login", "a", "--login", "b"},
         "option '--login' given twice"},
        {{"newsol", "--port", "1", "--port", "2"}, "newsol: option '--port' given twice"},
        {{"audioclips", "--port", "1", "--port", "2"}, "option '--port' given twice"},
        {{"audioclips", "--clips", "a", "--clips", "b"}, "option '--clips' given twice"},
        // out-of-range or malformed number (decimal only: no hex, no octal)
        {{"send", "itg", "--host", "127.0.0.1", "--port", "80a", "--camera", "1"},
         "send itg: --port takes a whole number from 0 to 65535, not '80a'"},
        {{"send", "itg", "--host", "127.0.0.1", "--port", "65536", "--camera", "1"},
         "send itg: --port takes a whole number from 0 to 65535, not '65536'"},
        {{"send", "newkorea", "--host", "127.0.0.1", "--port", "-1", "--camera", "1"},
         "send newkorea: --port takes a whole number from 0 to 65535, not '-1'"},
        {{"send", "hitek", "--host", "127.0.0.1", "--port", "", "--camera", "1"},
         "send hitek: --port takes a whole number from 0 to 65535, not ''"},
        {{"send", "idm", "--host", "127.0.0.1", "--port", "9", "--camera", "65536"},
         "send idm: --camera takes a whole number from 0 to 65535, not '65536'"},
        {{"send", "twowins", "--host", "127.0.0.1", "--port", "9", "--camera", "12x"},
         "send twowins: --camera takes a whole number from 0 to 65535, not '12x'"},
        {{"send", "itg", "--host", "127.0.0.1", "--port", "9", "--camera", "-3"},
         "send itg: --camera takes a whole number from 0 to 65535, not '-3'"},
        {{"send", "itg", "--host", "127.0.0.1", "--port", "9", "--camera", "0x10"},
         "send itg: --camera takes a whole number from 0 to 65535, not '0x10'"},
        {{"send", "http", "--host", "127.0.0.1", "--port", "80", "--event-type", "3"},
         "--event-type takes 1 or 2, not '3'"},
        {{"send", "http", "--host", "127.0.0.1", "--port", "70000"}, "--port takes a whole number from 1 to 65535, not '70000'"},
        {{"send", "http", "--host", "127.0.0.1", "--port", "0"}, "--port takes a whole number from 1 to 65535, not '0'"},
        {{"newsol", "--port", "x"}, "newsol: --port takes a whole number from 0 to 65535, not 'x'"},
        {{"newsol", "--port", "65536"}, "newsol: --port takes a whole number from 0 to 65535, not '65536'"},
        {{"newsol", "--port", "-1"}, "newsol: --port takes a whole number from 0 to 65535, not '-1'"},
        {{"audioclips", "--code", "201"}, "--code takes 200, 404 or 500"},
        {{"audioclips", "--code", "600"}, "--code takes a whole number from 200 to 500, not '600'"},
        {{"audioclips", "--code", "x"}, "--code takes a whole number from 200 to 500, not 'x'"},
        {{"audioclips", "--port", "http"}, "--port takes a whole number from 0 to 65535, not 'http'"},
    };
    for (const Case& c : cases) {
        // Names the row by its arguments, as the table has no titles. The row with no arguments
        // gives an empty trace.
        SCOPED_TRACE(Joined(c.vecArgs));
        const ProcessResult result = RunCli(c.vecArgs);
        EXPECT_EQ(result.nExitCode, 2);
        EXPECT_EQ(result.strStdout, "");
        // A comparison of the whole text and not a search, so a second line, a missing newline or
        // a changed word fails the row. Changing a message in the program means changing its row
        // here.
        EXPECT_EQ(result.strStderr, std::string("kestrune-cli: ") + c.pMessage + "\n");
    }
}

TEST(CliUsage, VersionPrintsOneLineAndExitsZero)
{
    // The second row shows that an argument after --version is ignored: the answer is the same and
    // there is no usage error.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--version"}, {"--version", "extra"}}) {
        SCOPED_TRACE(Joined(args));
        const ProcessResult result = RunCli(args);
        EXPECT_EQ(result.nExitCode, 0);
        // The version comes from the build's own macro, so a new version number needs no change
        // here.
        EXPECT_EQ(result.strStdout, std::string("kestrune-cli ") + KESTRUNE_VERSION + "\n");
        EXPECT_EQ(result.strStderr, "");
    }
}

// Each row asks for help in one way and lists texts the answer must contain. The "send idm --help"
// row has no --host, --port or --camera and must still exit 0, so help is dealt with before
// missing options are reported. The short form -h is covered both alone and after a command.
TEST(CliUsage, HelpListsEveryCommandAndOption)
{
    struct Case {
        std::vector<std::string> vecArgs;
        // Pieces to be found anywhere in the output, in any order. The synopsis entries end in a
        // newline, so an option added at the end of such a line fails the test until the entry is
        // changed as well.
        std::vector<std::string> vecShown;
    };
    // Defaults are part of some entries, such as "--port P|FIRST-LAST=33000" for newsol and 8080
    // for audioclips, so a changed default has to be changed here too.
    const Case cases[] = {
        {{"--help"},
         {"kestrune-cli send idm --host H --port P --camera N [--answer-wait full|first] [repetition options] [fault options]\n",
          "kestrune-cli send itg --host H --port P --camera N [repetition options] [fault options]\n",
          "kestrune-cli send twowins --host H --port P --camera N [repetition options] [fault options]\n",
          "kestrune-cli send newkorea --host H --port P --camera TEXT [repetition options] [fault options]\n",
          "kestrune-cli send hitek --host H --port P --camera TEXT [repetition options] [fault options]\n",
          "kestrune-cli send http --host H --port P [--login ID] [--event-type 1|2] [--device-id T] "
          "[--terminal-key T] [--terminal-name T] [--preset T] [--description T] [--tls] [--cacert FILE] "
          "[--insecure] [repetition options] [fault options]\n",
          "kestrune-cli newsol [--port P|FIRST-LAST] [fault options]\n",
          "kestrune-cli audioclips [--port P|FIRST-LAST] [--clips \"1=A|3=B\"] [--code 200|404|500] [--tls-cert FILE] "
          "[--tls-key FILE] [fault options]\n", "--version",
          "Exit status"}},
        {{"-h"}, {"kestrune-cli send idm --host H --port P --camera N [--answer-wait full|first] [repetition options] [fault options]\n"}},
        {{"send", "--help"}, {"idm", "itg", "twowins", "newkorea", "hitek", "http"}},
        // Help wins over the missing options around it.
        {{"send", "idm", "--help"}, {"--host", "--port", "--camera", "0..65535", "--answer-wait"}},
        {{"send", "itg", "--help"},
         {"--count", "--duration", "--rate", "--interval", "--concurrency", "--source", "--verbose",
          "--fault FAULT", "--fault-every", "--fault-after", "--fault-probability", "--seed"}},
        {{"send", "http", "-h"},
         {"--login ID=admin", "--event-type", "--device-id", "--terminal-key", "--terminal-name", "--preset",
          "--description", "KESTRUNE_PASSWORD"}},
        {{"newsol", "--help"}, {"--port P|FIRST-LAST=33000", "quit"}},
        {{"audioclips", "--help"}, {"--port P|FIRST-LAST=8080", "--clips", "--code", "quit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.vecArgs));
        const ProcessResult result = RunCli(c.vecArgs);
        EXPECT_EQ(result.nExitCode, 0);
        // Help that was asked for belongs on standard output, and nothing may go to the error
        // stream.
        EXPECT_EQ(result.strStderr, "");
        // EXPECT and not ASSERT, so one run reports each missing text of a row and not just the
        // first.
        for (const std::string& text : c.vecShown)
            EXPECT_NE(result.strStdout.find(text), std::string::npos) << text << "\n" << result.strStdout;
    }
}

} // namespace
