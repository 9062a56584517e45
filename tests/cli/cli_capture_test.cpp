// kestrune-cli --capture: the built program against a loopback VMS, its capture read back with
// tshark.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "support/cli_process.h"
#include "support/fake_http_vms.h"
#include "support/fake_vms.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/tshark.h"

namespace {

// Returns once the program has ended, with its exit code and both outputs. Tests that must signal
// a running program or set its environment use CCliProcess instead.
ProcessResult RunCli(const std::vector<std::string>& args)
{
    return RunProcess(KESTRUNE_CLI_PATH, args);
}

// False for any stat failure, not only a missing file, and true for a folder as well.
bool FileExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The bytes one direction of the capture's first TCP stream carried, as tshark reassembles them.
std::string StreamPayloadHex(const std::string& file, const std::string& filter)
{
    // The filter alone decides what is collected: "tcp.dstport == N" gives one direction,
    // "tcp.stream == N" both directions of one flow. It is joined as text, so a filter with "||"
    // would need its own brackets. Payloads are appended in frame order, so how the data was
    // divided into segments does not matter.
    std::string hex;
    for (const std::string& line : TsharkFields(file, filter + " && tcp.len > 0", {"tcp.payload"}))
        hex += line;
    return hex;
}

// Gives lower-case digits without separators, the form tshark prints tcp.payload in, so the two
// can be compared as text. 'A' is 0x41 and becomes "41".
std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    // The bytes are read as unsigned: where char is signed, a byte of 0x80 or more would be
    // negative and index before the start of kDigits.
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

TEST(CliCapture, OneAlarmIsRecordedAsItWentOnTheWire)
{
    SKIP_WITHOUT_TSHARK();
    CTempDir dir;
    const std::string file = dir.File("idm.pcapng");
    const std::string answer(128, 'A');
    CFakeVms vms;
    // Two answers, since an IDM send has both an alarm and a stop to be answered. The capture must
    // hold 256 bytes from the VMS.
    ASSERT_TRUE(vms.Start({{answer, answer}, false}));
    const std::string port = std::to_string(vms.Port());
    const ProcessResult withCapture = RunCli({"send", "idm", "--host", "127.0.0.1", "--port", port,
                                              "--camera", "12", "--capture", file});
    ASSERT_EQ(withCapture.nExitCode, 0) << withCapture.strStderr;
    // The program's exit does not mean that the VMS has read everything yet. Waiting for the
    // closed connection makes Received() complete before it is used as the reference.
    ASSERT_TRUE(vms.WaitForClosed(1));
    const std::string sent = vms.Connections()[0].Received();

    // The VMS's port tells the directions apart: as destination it selects what the program sent,
    // as source what it received.
    EXPECT_EQ(StreamPayloadHex(file, "tcp.dstport == " + port), Hex(sent));
    EXPECT_EQ(StreamPayloadHex(file, "tcp.srcport == " + port), Hex(answer + answer));
    // Exactly one opening SYN, so the alarm and the stop share one connection.
    EXPECT_EQ(TsharkFields(file, "tcp.flags.syn == 1 && tcp.flags.ack == 0", {"tcp.dstport"}),
              std::vector<std::string>{port});
    EXPECT_EQ(TsharkFields(file, "tcp.flags.fin == 1", {"tcp.dstport"}).size(), 1u);
    // tcp.analysis.flags matches what tshark itself finds odd in a flow, such as retransmissions
    // or gaps. An empty result means that the sequence and acknowledgement numbers in the file fit
    // its payloads.
    EXPECT_TRUE(TsharkFields(file, "tcp.analysis.flags || _ws.malformed", {"frame.number"}).empty());

    // Without --capture the output is the same, line for line, time stamps aside.
    const ProcessResult without = RunCli({"send", "idm", "--host", "127.0.0.1", "--port", port,
                                          "--camera", "12"});
    ASSERT_EQ(without.nExitCode, 0);
    const auto a = SplitLines(withCapture.strStdout);
    const auto b = SplitLines(without.strStdout);
    // Must hold before the loop, which uses a's index on b.
    ASSERT_EQ(a.size(), b.size());
    // Drops everything up to the first space, the time stamp. A line without a space is compared
    // whole, because find gives npos and adding 1 wraps to 0.
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].substr(a[i].find(' ') + 1), b[i].substr(b[i].find(' ') + 1));
}

TEST(CliCapture, EachAlarmOfARepeatCarriesItsNumber)
{
    SKIP_WITHOUT_TSHARK();
    CTempDir dir;
    const std::string file = dir.File("repeat.pcapng");
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({}));
    const std::string port = std::to_string(vms.Port());
    // Cameras 1 to 3 make three alarms, so alarm n carries camera n; the loop below relies on
    // this.
    const ProcessResult result = RunCli({"send", "itg", "--host", "127.0.0.1", "--port", port,
                                         "--camera", "1-3", "--capture", file,
                                         "--capture-limit", "10M"});
    ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    // Each comment on the SYN of its alarm, and that flow carries the alarm's camera.
    std::vector<std::string> comments = TsharkFields(file, "frame.comment", {"frame.comment", "tcp.stream"});
    // The filter keeps only frames with a comment, so this also shows that no other frame has one.
    // Each line joins its two fields with "|", as in "alarm 2|1".
    ASSERT_EQ(comments.size(), 3u);
    // Sorted as text, which matches the numeric order only for single digits: with ten alarms,
    // "alarm 10" would come before "alarm 2".
    std::sort(comments.begin(), comments.end());
    for (int alarm = 1; alarm <= 3; ++alarm) {
        const std::string& line = comments[alarm - 1];
        ASSERT_EQ(line.substr(0, line.find('|')), "alarm " + std::to_string(alarm));
        const std::string stream = line.substr(line.find('|') + 1);
        // The ITG message is the bare camera number, so alarm 2 must give "32". The stream filter
        // covers both directions, and that works because the VMS has been given no answers to
        // send.
        EXPECT_EQ(StreamPayloadHex(file, "tcp.stream == " + stream), Hex(std::to_string(alarm)))
            << "alarm " << alarm;
    }
}

TEST(CliCapture, AKilledRunLeavesAFileReadableToItsLastWrittenPacket)
{
    SKIP_WITHOUT_TSHARK();
    CTempDir dir;
    const std::string file = dir.File("killed.pcapng");
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({{std::string(128, 'A')}, true}));
    CCliProcess cli;
    // Far more alarms than can be sent before the kill, so the program is still writing when the
    // signal comes.
    ASSERT_TRUE(cli.Start({"send", "idm", "--host", "127.0.0.1", "--port", std::to_string(vms.Port()),
                           "--camera", "1-1000", "--count", "100000", "--capture", file}));
    // Killed amid the run, once the file holds several batches of alarms.
    struct stat info {};
    const auto start = std::chrono::steady_clock::now();
    // Polls until the file reaches 262144 bytes or kCliWaitMs has passed. Until the file exists
    // stat fails and the size stays at its initial zero, so the check after the loop fails
    // properly on a timeout.
    while ((::stat(file.c_str(), &info) != 0 || info.st_size < 256 * 1024) &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kCliWaitMs))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(info.st_size, 256 * 1024) << cli.Err();
    cli.Signal(SIGKILL);
    // Tells the kill from a normal end: a run that had finished by itself would give its exit code
    // here.
    EXPECT_EQ(cli.Wait(), -1);

    // Every block written is whole: the kernel may cut a write only when the kill lands inside
    // it, between two pages, and then only the last block is short, which tshark names and reads
    // everything before.
    // With the bells' dissector and the VMS's port as IDM, so no protocol registered on an
    // ephemeral port claims the alarms' bytes.
    const ProcessResult read = RunTshark(
        file, {"-X", std::string("lua_script:") + KESTRUNE_SOURCE_DIR + "/packaging/wireshark/kestrune_bells.lua",
               "-d", "tcp.port==" + std::to_string(vms.Port()) + ",bell_idm", "-Y",
               "_ws.malformed || _ws.expert.severity >= 0x00800000", "-T", "fields", "-e", "frame.number"});
    const std::string complaints = TsharkComplaints(read);
    EXPECT_TRUE(complaints.empty() || complaints.find("cut short in the middle of a packet") != std::string::npos)
        << complaints;
    // The display filter selects only malformed frames and serious expert messages, so any output
    // is a complaint about a frame that was read.
    EXPECT_EQ(read.strStdout, "");
    // The alarms' flows are there, each from its handshake on.
    EXPECT_GE(TsharkFields(file, "tcp.flags.syn == 1 && tcp.flags.ack == 0", {"frame.number"}).size(), 100u);
}

TEST(CliCapture, AFileThatCannotBeCreatedOrABadLimitIsAUsageErrorAndNothingIsSent)
{
    CTempDir dir;
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({}));
    const std::vector<std::string> send = {"send", "itg", "--host", "127.0.0.1", "--port",
                                           std::to_string(vms.Port()), "--camera", "1"};
    struct Case {
        const char* pName;
        std::vector<std::string> vecArgs;
        // The whole of standard error, newline included, so an extra line fails the case too.
        std::string strError;
    };
    // The first two cases fail in the system's open call and must carry its reason. The last two
    // are refused for the options themselves: "10MB" has one letter too many, and a limit has no
    // meaning without a file.
    const Case cases[] = {
        {"no such folder", {"--capture", dir.File("missing/x.pcapng")},
         "kestrune-cli: send itg: --capture: cannot create '" + dir.File("missing/x.pcapng") +
             "': No such file or directory\n"},
        {"a folder", {"--capture", dir.Path()},
         "kestrune-cli: send itg: --capture: cannot create '" + dir.Path() + "': Is a directory\n"},
        {"bad limit", {"--capture", dir.File("y.pcapng"), "--capture-limit", "10MB"},
         "kestrune-cli: send itg: --capture-limit takes a size in bytes or with K, M or G (100M), "
         "not '10MB'\n"},
        {"limit alone", {"--capture-limit", "1M"},
         "kestrune-cli: send itg: --capture-limit needs --capture\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = send;
        args.insert(args.end(), c.vecArgs.begin(), c.vecArgs.end());
        const ProcessResult result = RunCli(args);
        // 2 is the exit code for wrong usage, as distinct from 1 for a send or a listen that
        // failed.
        EXPECT_EQ(result.nExitCode, 2) << c.pName;
        EXPECT_EQ(result.strStderr, c.strError) << c.pName;
        EXPECT_EQ(result.strStdout, "") << c.pName;
    }
    // One VMS serves every case, so this single count shows that none of them connected. Its port
    // is real, so an attempt would have been counted.
    EXPECT_EQ(vms.ConnectionCount(), 0);
    EXPECT_FALSE(FileExists(dir.File("y.pcapng")));

    // A usage error found after the file was made leaves no capture behind.
    std::vector<std::string> args = send;
    // --count and --duration exclude each other. The capture path itself is good here, unlike in
    // the cases above, so only the clash of the two makes the run fail.
    args.insert(args.end(), {"--count", "2", "--duration", "1s", "--capture", dir.File("z.pcapng")});
    EXPECT_EQ(RunCli(args).nExitCode, 2);
    EXPECT_FALSE(FileExists(dir.File("z.pcapng")));
    EXPECT_EQ(vms.ConnectionCount(), 0);
}

TEST(CliCapture, TlsSecretsGoToTheKeyLogAndIntoTheCaptureWhichThenShowsTheRequest)
{
    SKIP_WITHOUT_TSHARK();
    // Without certificates the TLS server cannot be set up, so the test is skipped with the reason
    // and not failed.
    if (!SharedTestCertificates().Ok())
        GTEST_SKIP() << "no test certificates: " << SharedTestCertificates().Error();
    CTempDir dir;
    // One run names the key log, the other leaves it to SSLKEYLOGFILE.
    for (const bool byVariable : {false, true}) {
        SCOPED_TRACE(byVariable ? "SSLKEYLOGFILE" : "--tls-keylog");
        // Separate names for each round, so the second cannot pass by reading the files of the
        // first.
        const std::string name = byVariable ? "variable" : "option";
        const std::string capture = dir.File(name + ".pcapng");
        const std::string keys = dir.File(name + ".keys");
        CFakeHttpVms vms;
        ASSERT_TRUE(vms.StartTls(TestServerContext(SharedTestCertificates().SelfSigned()),
                                 {FakeHttpAnswer::Reply(200, "OK", "<ok/>")}));
        const std::string port = std::to_string(vms.Port());
        // --insecure is needed because the VMS presents a self-signed certificate, which a normal
        // check would refuse.
        std::vector<std::string> args = {"send", "http", "--host", "127.0.0.1", "--port", port,
                                         "--tls", "--insecure", "--capture", capture};
        if (!byVariable)
            args.insert(args.end(), {"--tls-keylog", keys});
        CCliProcess cli;
        // The round for the variable passes "SSLKEYLOGFILE=" with the path; the other passes the
        // bare name, and there --tls-keylog alone names the file.
        ASSERT_TRUE(cli.Start(args, {byVariable ? "SSLKEYLOGFILE=" + keys : "SSLKEYLOGFILE"}));
        ASSERT_EQ(cli.Wait(), 0) << cli.Out() << cli.Err();

        struct stat info {};
        ASSERT_EQ(::stat(keys.c_str(), &info), 0);
        // The mask drops the file type and keeps the permission bits. Only the owner may read or
        // write the file, since its secrets open the recorded traffic.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        std::string secrets;
        ASSERT_TRUE(ReadTestFile(keys, secrets));
        // This label belongs to TLS 1.3, so the check also requires that the connection used that
        // version.
        EXPECT_NE(secrets.find("CLIENT_TRAFFIC_SECRET_0 "), std::string::npos) << secrets;

        // The capture carries the same secrets: tshark decrypts it with no key file.
        const std::vector<std::string> requests =
            TsharkFields(capture, "http.request", {"http.request.method", "http.request.uri"},
                         {"-d", "tcp.port==" + port + ",tls"});
        // Without "-d" tshark would not take the VMS's changing port for TLS and would find no
        // request. On failure the message shows all packets as tshark read them.
        ASSERT_EQ(requests.size(), 1u) << RunTshark(capture, {"-d", "tcp.port==" + port + ",tls"}).strStdout;
        EXPECT_EQ(requests[0].substr(0, 5), "POST|");
        // The answer is decrypted as well, which needs the server's secrets and not only the
        // client's.
        EXPECT_EQ(TsharkFields(capture, "http.response.code == 200", {"frame.number"},
                               {"-d", "tcp.port==" + port + ",tls"})
                      .size(),
                  1u);
    }
}

TEST(CliCapture, AKeyLogThatCannotBeOpenedIsAUsageError)
{
    // No VMS is started and nothing has to listen on port 1: the key log is opened first, so its
    // error ends the run before a connection is tried.
    const ProcessResult result = RunCli({"send", "http", "--host", "127.0.0.1", "--port", "1", "--tls",
                                         "--tls-keylog", "/nonexistent-folder/keys"});
    EXPECT_EQ(result.nExitCode, 2);
    EXPECT_EQ(result.strStderr, "kestrune-cli: --tls-keylog: cannot open '/nonexistent-folder/keys': "
                                "No such file or directory\n");
}

} // namespace
