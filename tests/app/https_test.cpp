// HTTPS in the window: the two event checkboxes in Setting.xml, the event button over TLS against
// a loopback TLS peer, and the audio-clip server with a chosen certificate.
#include <QCheckBox>
#include <QPushButton>
#include <algorithm>
#include <memory>
#include <string>

#include "config/encoding.h"
#include "http/http_server.h"
#include "net/tls_context.h"
#include "tests/app/dialog_test_support.h"
#include "tests/support/fake_http_vms.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tls_exchange.h"

namespace {

// One GET over TLS (the server checked against the test CA); what came back until the server
// closed, empty when the handshake failed.
std::string TlsGet(uint16_t port, const std::string& target)
{
    return TlsExchange(port, SharedTestCertificates().CaFile(),
                       "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

QString Q(const std::string& path)
{
    return QString::fromStdString(path);
}

} // namespace

class CHttpsTest : public CDialogTestCase {
    Q_OBJECT

private:
    // Starts the audio-clip server on a port the system picks; 0 when it did not start.
    static uint16_t StartAudioServer(CKestruneDlg& dialog)
    {
        TypeInto(dialog.Edit(IDC_EDIT_LISTEN_PORT), QStringLiteral("0"));
        QTest::mouseClick(dialog.Button(IDC_BTN_HTTP_START), Qt::LeftButton);
        if (dialog.HttpServer() == nullptr)
            return 0;
        if (!dialog.HttpServer()->WaitForListening(kReplyTimeoutMs))
            return 0;
        return dialog.HttpServer()->GetListenPort();
    }

private slots:
    void initTestCase()
    {
        if (!SharedTestCertificates().Ok())
            QSKIP(qPrintable(QString::fromStdString("no test certificates: " + SharedTestCertificates().Error())));
    }

    void SettingsRoundTripAndOlderFilesStayPlain()
    {
        // A file from before HTTPS: both boxes off, and saving it unchanged keeps every byte.
        const std::string older = DefaultFileWithHttp("10.0.0.9");
        WriteFile("Setting.xml", older);
        {
            auto dialog = OpenDialog();
            SelectDeviceType(*dialog, eDeviceHttp);
            // Inside the event group, their texts whole, over none of the group's other controls.
            const QRect group = dialog->GetDlgItem(IDC_GROUP_HTTP_EVENT)->geometry();
            for (int id : {IDC_CHECK_HTTPS, IDC_CHECK_HTTPS_INSECURE}) {
                QCheckBox* check = dialog->CheckBox(id);
                QVERIFY(check->isVisible());
                QVERIFY(group.contains(check->geometry()));
                QVERIFY2(check->sizeHint().width() <= check->width(), qPrintable(check->text()));
                for (int other : kHttpGroup)
                    if (other != id && other != IDC_GROUP_HTTP_EVENT && other != IDC_GROUP_AUDIO_SERVER)
                        QVERIFY2(!dialog->GetDlgItem(other)->geometry().intersects(check->geometry()),
                                 qPrintable(QString::number(other)));
            }
            QVERIFY(!dialog->CheckBox(IDC_CHECK_HTTPS)->isChecked());
            QVERIFY(!dialog->CheckBox(IDC_CHECK_HTTPS_INSECURE)->isChecked());
            QVERIFY(!dialog->AudioClips().HasTls());
            dialog->reject();
        }
        QCOMPARE(ReadFile("Setting.xml"), older);

        // Turned on (and a certificate chosen under a Korean name): the keys join the section.
        const QString cert = U("/인증서/벨.pem");
        const QString key = U("/인증서/벨.key");
        {
            auto dialog = OpenDialog();
            SelectDeviceType(*dialog, eDeviceHttp);
            dialog->CheckBox(IDC_CHECK_HTTPS)->setChecked(true);
            dialog->CheckBox(IDC_CHECK_HTTPS_INSECURE)->setChecked(true);
            dialog->AudioClips().SetTlsFiles(cert, key);
            dialog->reject();
        }
        std::string saved = ReadFile("Setting.xml");
        QCOMPARE(ElementIn(saved, "HttpServer", "Https"), std::string("1"));
        QCOMPARE(ElementIn(saved, "HttpServer", "HttpsInsecure"), std::string("1"));
        QCOMPARE(ElementIn(saved, "HttpServer", "HttpsCertFile"), Utf8ToAnsi("/인증서/벨.pem"));
        QCOMPARE(ElementIn(saved, "HttpServer", "HttpsKeyFile"), Utf8ToAnsi("/인증서/벨.key"));
        // Nothing else changed: without the new lines the file is the older one.
        std::string withoutNew = saved;
        for (const char* element : {"Https", "HttpsInsecure", "HttpsCertFile", "HttpsKeyFile"}) {
            const std::string open = std::string("\t\t<") + element + ">";
            const size_t start = withoutNew.find(open);
            QVERIFY(start != std::string::npos);
            withoutNew.erase(start, withoutNew.find("\r\n", start) + 2 - start);
        }
        QCOMPARE(withoutNew, older);

        // Read back, then turned off and cleared: the keys stay, holding the defaults.
        {
            auto dialog = OpenDialog();
            SelectDeviceType(*dialog, eDeviceHttp);
            QVERIFY(dialog->CheckBox(IDC_CHECK_HTTPS)->isChecked());
            QVERIFY(dialog->CheckBox(IDC_CHECK_HTTPS_INSECURE)->isChecked());
            QVERIFY(dialog->AudioClips().HasTls());
            dialog->CheckBox(IDC_CHECK_HTTPS)->setChecked(false);
            dialog->CheckBox(IDC_CHECK_HTTPS_INSECURE)->setChecked(false);
            dialog->AudioClips().SetTlsFiles(QString(), QString());
            dialog->reject();
        }
        saved = ReadFile("Setting.xml");
        QCOMPARE(ElementIn(saved, "HttpServer", "Https"), std::string("0"));
        QCOMPARE(ElementIn(saved, "HttpServer", "HttpsInsecure"), std::string("0"));
        // An empty element is written as a start and an end tag around the line break.
        for (const char* element : {"HttpsCertFile", "HttpsKeyFile"}) {
            const std::string value = ElementIn(saved, "HttpServer", element);
            QVERIFY2(value.find_first_not_of("\t\r\n ") == std::string::npos, element);
        }
    }

    void EventButtonSendsOverHttps_data()
    {
        QTest::addColumn<bool>("insecure");
        QTest::newRow("verification skipped") << true;
        QTest::newRow("self-signed certificate not trusted") << false;
    }

    void EventButtonSendsOverHttps()
    {
        QFETCH(bool, insecure);
        std::string error;
        std::shared_ptr<CTlsContext> context = CTlsContext::CreateServer(
            SharedTestCertificates().SelfSigned().strCertFile, SharedTestCertificates().SelfSigned().strKeyFile, error);
        QVERIFY2(context != nullptr, error.c_str());
        CFakeHttpVms vms;
        QVERIFY(vms.StartTls(context, {FakeHttpAnswer::Reply(200, "OK", "<ok/>")}));
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceHttp);
        dialog->Edit(IDC_EDIT_ADDRESS)->setText(QStringLiteral("127.0.0.1"));
        dialog->Edit(IDC_EDIT_PORT)->setText(QString::number(vms.Port()));
        dialog->CheckBox(IDC_CHECK_HTTPS)->setChecked(true);
        dialog->CheckBox(IDC_CHECK_HTTPS_INSECURE)->setChecked(insecure);
        QCoreApplication::processEvents();
        dialog->OnBnClickedClear();

        QTest::mouseClick(dialog->Button(IDC_BTN_EVENT), Qt::LeftButton);
        QCoreApplication::processEvents(); // the posted lines
        const std::vector<std::string> lines = LogMessages(*dialog);
        const std::string peer = "TLS with [127.0.0.1:" + std::to_string(vms.Port()) + "]: ";
        if (insecure) {
            QCOMPARE(vms.Requests().size(), size_t(1));
            QVERIFY(vms.Requests()[0].rfind("POST /event/emergencybell.cgi?", 0) == 0);
            QVERIFY(std::find(lines.begin(), lines.end(), peer + "the certificate is not verified (insecure)..") !=
                    lines.end());
            QCOMPARE(lines.back(), std::string("RECV: HTTP 200 <ok/>"));
        } else {
            QCOMPARE(vms.Requests().size(), size_t(0));
            QVERIFY(!lines.empty());
            QVERIFY2(lines.back().rfind(peer + "certificate not trusted (", 0) == 0, lines.back().c_str());
            for (const std::string& line : lines)
                QVERIFY2(line != "No response..", line.c_str());
        }
    }

    void AudioClipServerServesHttpsWithTheChosenCertificate()
    {
        auto dialog = OpenDialog();
        SelectDeviceType(*dialog, eDeviceHttp);
        const TestCertificate& trusted = SharedTestCertificates().Trusted();

        // A key of another certificate: a clear line, and no server.
        dialog->AudioClips().SetTlsFiles(Q(trusted.strCertFile), Q(SharedTestCertificates().SelfSigned().strKeyFile));
        dialog->OnBnClickedClear();
        QCOMPARE(StartAudioServer(*dialog), uint16_t(0));
        QVERIFY(dialog->HttpServer() == nullptr);
        QVERIFY(dialog->Button(IDC_BTN_HTTP_START)->isEnabled());
        QCOMPARE(LogMessages(*dialog).size(), size_t(1));
        QVERIFY2(LogMessages(*dialog)[0].rfind("TLS setup failed: ", 0) == 0, LogMessages(*dialog)[0].c_str());

        // The right pair: a TLS client gets the clip list; a plain one gets nothing.
        dialog->AudioClips().SetTlsFiles(Q(trusted.strCertFile), Q(trusted.strKeyFile));
        uint16_t port = StartAudioServer(*dialog);
        QVERIFY(port != 0);
        const std::string reply = TlsGet(port, "/audioclip/list.cgi");
        QVERIFY2(reply.rfind("HTTP/1.1 200 ", 0) == 0, reply.c_str());
        QVERIFY(HttpGet(port, "/audioclip/list.cgi").rfind("HTTP/1.1 200 ", 0) != 0);
        QTest::mouseClick(dialog->Button(IDC_BTN_HTTP_STOP), Qt::LeftButton);

        // Cleared: plain HTTP again.
        dialog->AudioClips().SetTlsFiles(QString(), QString());
        port = StartAudioServer(*dialog);
        QVERIFY(port != 0);
        QVERIFY(HttpGet(port, "/audioclip/list.cgi").rfind("HTTP/1.1 200 ", 0) == 0);
    }
};

QTEST_MAIN(CHttpsTest)
#include "https_test.moc"
