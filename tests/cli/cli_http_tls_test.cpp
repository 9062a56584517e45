// kestrune-cli "send http --tls" as a real process against a TLS VMS.

#include <gtest/gtest.h>

#include "net/tls_context.h"
#include "support/cli_process.h"
#include "support/fake_http_vms.h"
#include "support/test_certificates.h"

namespace {

// Runs the CLI as a child process and checks its exit status, standard output and standard error
// around TLS. The send tests over a live session start a loopback server with a chosen
// certificate, put its port on the command line and wait for the process before comparing text.
// The expected statuses form one scale: 0 when an answer came through, 1 when TLS itself failed, 2
// when the options were refused. The last test applies that scale to the audioclips command. The
// certificates come from one shared set, and a test is skipped when that set could not be made.
struct CliTlsCase {
    const char* pName;
    const TestCertificate* pServer;
    std::vector<std::string> vecOptions; // after --tls
    int nExit;
    std::string strShown;             // a line part the output holds
};

TEST(CliSendHttpTls, ExitStatusAndLinesPerOutcome)
{
    if (!SharedTestCertificates().Ok())
        GTEST_SKIP() << "no test certificates: " << SharedTestCertificates().Error();
    const CTestCertificates& certs = SharedTestCertificates();
    // The first two rows share one server certificate, so leaving out --cacert is what turns
    // status 0 into 1. Each row points into the shared set rather than holding a copy.
    const CliTlsCase cases[] = {
        {"trusted through --cacert", &certs.Trusted(), {"--cacert", certs.CaFile()}, 0, " RECV: HTTP 200 <ok/>\n"},
        {"unknown CA in the system store", &certs.Trusted(), {}, 1,
         "certificate not trusted (subject CN=localhost, issuer CN=Kestrune Test CA)"},
        {"wrong name", &certs.WrongName(), {"--cacert", certs.CaFile()}, 1, "certificate name mismatch"},
        {"expired", &certs.Expired(), {"--cacert", certs.CaFile()}, 1, "certificate expired on"},
        {"insecure", &certs.SelfSigned(), {"--insecure"}, 0, "the certificate is not verified (insecure)..\n"},
    };
    for (const CliTlsCase& c : cases) {
        SCOPED_TRACE(c.pName);
        CFakeHttpVms vms;
        // The server has to be up before the arguments are built, because they carry its port.
        ASSERT_TRUE(vms.StartTls(TestServerContext(*c.pServer), {FakeHttpAnswer::Reply(200, "OK", "<ok/>")}));
        std::vector<std::string> args = {"send", "http", "--host", "127.0.0.1", "--port",
                                         std::to_string(vms.Port()), "--tls"};
        args.insert(args.end(), c.vecOptions.begin(), c.vecOptions.end());
        CCliProcess cli;
        ASSERT_TRUE(cli.Start(args));
        EXPECT_EQ(cli.Wait(), c.nExit) << cli.Out() << cli.Err();
        EXPECT_NE(cli.Out().find(c.strShown), std::string::npos) << cli.Out();
        // A refused certificate has to be reported by its own reason, not as a server that stayed
        // silent.
        EXPECT_EQ(cli.Out().find("No response"), std::string::npos) << cli.Out();
        // This holds for the rows with status 1 too: the certificate's reason belongs on standard
        // output.
        EXPECT_EQ(cli.Err(), "");
    }
}

// A fault over HTTPS changes the request inside the session: the VMS decrypts a request whose
// Content-Length lies, and the FAULT line follows the alarm's lines.
TEST(CliSendHttpTls, FaultActsOnTheRequestInsideTheSession)
{
    if (!SharedTestCertificates().Ok())
        GTEST_SKIP() << "no test certificates: " << SharedTestCertificates().Error();
    CFakeHttpVms vms;
    ASSERT_TRUE(vms.StartTls(TestServerContext(SharedTestCertificates().Trusted()),
                             {FakeHttpAnswer::Reply(200, "OK", "<ok/>")}));
    CCliProcess cli;
    // The session is valid here, so the length is the one thing wrong with the request. The server
    // still answers 200, which is why status 0 is expected despite the fault.
    ASSERT_TRUE(cli.Start({"send", "http", "--host", "127.0.0.1", "--port", std::to_string(vms.Port()),
                           "--tls", "--cacert", SharedTestCertificates().CaFile(), "--fault",
                           "length:7", "--seed", "1"}));
    EXPECT_EQ(cli.Wait(), 0) << cli.Out() << cli.Err();
    EXPECT_EQ(cli.Err(), "");
    EXPECT_NE(cli.Out().find(" RECV: HTTP 200 <ok/>\n"), std::string::npos) << cli.Out();
    EXPECT_NE(cli.Out().find(" FAULT length: the length field says 7 (alarm 1)\n"), std::string::npos)
        << cli.Out();
    // Stopping the server first leaves a list of requests that can no longer grow while it is
    // checked.
    vms.Stop();
    const std::vector<std::string> requests = vms.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The line breaks on both sides pin the whole header line; without the last one, a length of
    // 70 would match as well.
    EXPECT_NE(requests[0].find("\r\nContent-Length: 7\r\n"), std::string::npos) << requests[0];
}

TEST(CliSendHttpTls, UsageErrorsNameTheOption)
{
    if (!SharedTestCertificates().Ok())
        GTEST_SKIP() << "no test certificates: " << SharedTestCertificates().Error();
    const std::string folder = SharedTestCertificates().Folder().Path();
    const std::string missing = SharedTestCertificates().Folder().File("none.pem");
    const struct {
        std::vector<std::string> vecOptions;
        std::string strError;
    } cases[] = {
        {{"--tls", "--cacert", missing}, "kestrune-cli: --cacert: no such file '" + missing + "'\n"},
        {{"--tls", "--cacert", folder}, "kestrune-cli: --cacert: '" + folder + "' is a folder, not a file\n"},
        {{"--insecure"}, "kestrune-cli: --insecure requires --tls\n"},
        {{"--cacert", SharedTestCertificates().CaFile()}, "kestrune-cli: --cacert requires --tls\n"},
    };
    for (const auto& c : cases) {
        // No server is started for these rows. Status 2 with empty standard output shows that the
        // options were refused before a send was reported.
        std::vector<std::string> args = {"send", "http", "--host", "127.0.0.1", "--port", "1"};
        args.insert(args.end(), c.vecOptions.begin(), c.vecOptions.end());
        CCliProcess cli;
        ASSERT_TRUE(cli.Start(args));
        EXPECT_EQ(cli.Wait(), 2);
        EXPECT_EQ(cli.Err(), c.strError);
        EXPECT_EQ(cli.Out(), "");
    }
}

} // namespace

namespace {

// Two kinds of refusal are kept apart: status 2 for a path or option that is wrong in itself,
// status 1 for files that exist but cannot be loaded or do not belong together.
TEST(CliAudioClipsTls, ABadCertificateOrKeyEndsTheStart)
{
    if (!SharedTestCertificates().Ok())
        GTEST_SKIP() << "no test certificates: " << SharedTestCertificates().Error();
    const CTestCertificates& certs = SharedTestCertificates();
    const std::string folder = certs.Folder().Path();
    const std::string missing = certs.Folder().File("none.pem");
    const struct {
        const char* pName;
        std::vector<std::string> vecOptions;
        int nExit;
        std::string strOut;   // a part of standard output
        std::string strError; // standard error, whole
    } cases[] = {
        {"key of another certificate", {"--tls-cert", certs.Trusted().strCertFile, "--tls-key", certs.SelfSigned().strKeyFile},
         1, "", "kestrune-cli: TLS setup failed: key file " + certs.SelfSigned().strKeyFile +
                " does not match certificate file " + certs.Trusted().strCertFile + "\n"},
        {"key file that holds a certificate", {"--tls-cert", certs.Trusted().strCertFile, "--tls-key", certs.CaFile()},
         1, "", "kestrune-cli: TLS setup failed: cannot load key file " + certs.CaFile() + ": "},
        {"missing certificate", {"--tls-cert", missing, "--tls-key", certs.Trusted().strKeyFile}, 2, "",
         "kestrune-cli: --tls-cert: no such file '" + missing + "'\n"},
        {"key is a folder", {"--tls-cert", certs.Trusted().strCertFile, "--tls-key", folder}, 2, "",
         "kestrune-cli: --tls-key: '" + folder + "' is a folder, not a file\n"},
        {"certificate without key", {"--tls-cert", certs.Trusted().strCertFile}, 2, "",
         "kestrune-cli: --tls-cert requires --tls-key\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        std::vector<std::string> args = {"audioclips", "--port", "0"};
        args.insert(args.end(), c.vecOptions.begin(), c.vecOptions.end());
        CCliProcess cli;
        ASSERT_TRUE(cli.Start(args));
        EXPECT_EQ(cli.Wait(), c.nExit) << cli.Out() << cli.Err();
        // An empty strOut demands empty output. It needs its own branch because searching for an
        // empty string succeeds in any text.
        if (!c.strOut.empty())
            EXPECT_NE(cli.Out().find(c.strOut), std::string::npos) << cli.Out();
        else
            EXPECT_EQ(cli.Out(), "");
        // With status 1 only the start is compared: the row for an unloadable key stops at a
        // colon, and the reason after it is left open. With status 2 the whole text must match.
        if (c.nExit == 1)
            EXPECT_EQ(cli.Err().rfind(c.strError, 0), 0u) << cli.Err();
        else
            EXPECT_EQ(cli.Err(), c.strError);
        // Never a server that listens and then fails every request.
        EXPECT_EQ(cli.Out().find("HTTP Server listen"), std::string::npos) << cli.Out();
    }
}

} // namespace
