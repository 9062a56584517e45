// "시나리오 실행...": a scenario file run from the real window against loopback peers: the step
// lines and the summary in the log, a file with errors that runs nothing, a port the scenario
// cannot take, and a cancel (from the menu and by closing) that ends a long wait at once.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <string>
#include <vector>

#include "tests/app/dialog_test_support.h"
#include "tests/support/fake_vms.h"
#include "tests/support/loopback_listener.h"

namespace {

// How long a short scenario against loopback peers may take to end.
constexpr int kScenarioEndMs = 20000;
// How long a cancelled run may take to end: the wait ends at once, nothing else is under way.
constexpr int kCancelEndMs = 5000;

// Writes text to name in the working folder and returns its absolute path.
QString WriteScenario(const char* name, const std::string& text)
{
    const QString path = QDir::current().absoluteFilePath(QString::fromLatin1(name));
    WriteFile(path.toStdString(), text);
    return path;
}

// Replaces every "{KEY}" of text with its value.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values)
{
    for (const auto& [key, value] : values) {
        const std::string mark = "{" + key + "}";
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    }
    return text;
}

// The index of the first log message containing text at or after from, or -1.
int FindMessage(const std::vector<std::string>& messages, const std::string& text, int from = 0)
{
    for (int i = from; i < static_cast<int>(messages.size()); ++i)
        if (messages[static_cast<size_t>(i)].find(text) != std::string::npos)
            return i;
    return -1;
}

} // namespace

class CScenarioTest : public CDialogTestCase {
    Q_OBJECT

private slots:
    void StepLinesAndTheSummaryReachTheLog_data()
    {
        QTest::addColumn<QString>("yaml");      // {VMS}: the fake VMS's port, {BUSY}: a taken port
        QTest::addColumn<QStringList>("lines"); // texts the log shows, in this order
        QTest::addColumn<QString>("summary");   // the last line
        QTest::addColumn<int>("connections");   // alarms the fake VMS received
        QTest::newRow("a pass and a failed expectation")
            << QString::fromLatin1("defaults: { host: 127.0.0.1, port: {VMS} }\n"
                                   "steps:\n"
                                   "  - { name: first alarm, send: itg, camera: 1, expect: { ok: true } }\n"
                                   "  - { name: expects a failure, send: itg, camera: 2, expect: { ok: false } }\n")
            << QStringList{"SENT: ", "PASS  first alarm (", "SENT: ", "FAIL  expects a failure ("}
            << "1 passed, 1 failed" << 2;
        QTest::newRow("a server port already taken")
            << QString::fromLatin1("servers:\n"
                                   "  - { name: bell, newsol: { port: {BUSY} } }\n"
                                   "steps:\n"
                                   "  - { name: never sent, send: itg, host: 127.0.0.1, port: {VMS}, camera: 1 }\n")
            << QStringList{"FAIL  start servers ("} << "0 passed, 1 failed" << 0;
        QTest::newRow("terminal colours in a step name")
            << QString::fromLatin1("steps:\n"
                                   "  - { name: \"\\e[1;31mred\\e[0m\\tstep\", wait: 0 }\n")
            << QStringList{"PASS  red step ("} << "1 passed, 0 failed" << 0;
        QTest::newRow("a YAML error")
            << QString::fromLatin1("steps:\n"
                                   "  - { name: never sent, send: itg, host: 127.0.0.1, port: {VMS}, camera: 1 }\n"
                                   "  - { name: broken, send: itg, camera: [1 }\n")
            << QStringList{"scenario.yaml:3:43: YAML syntax error"} << "Scenario not run: the file has errors." << 0;
        QTest::newRow("an unknown key")
            << QString::fromLatin1("steps:\n"
                                   "  - { name: never sent, send: itg, host: 127.0.0.1, port: {VMS}, camera: 1 }\n"
                                   "  - { name: typo, send: itg, host: 127.0.0.1, port: {VMS}, camra: 1 }\n")
            << QStringList{"scenario.yaml:3:60: send step: unknown key 'camra'"} << "Scenario not run: the file has errors." << 0;
    }

    void StepLinesAndTheSummaryReachTheLog()
    {
        QFETCH(QString, yaml);
        QFETCH(QStringList, lines);
        QFETCH(QString, summary);
        QFETCH(int, connections);
        CFakeVms vms;
        QVERIFY(vms.Start({}));
        // Held on every address, as the window's own servers would hold it.
        CLoopbackListener busy(kTestListenBacklog, EBindAddress::Any);
        QVERIFY(busy.IsValid());
        const QString path = WriteScenario(
            "scenario.yaml", Fill(yaml.toStdString(), {{"VMS", std::to_string(vms.Port())},
                                                       {"BUSY", std::to_string(busy.Port())}}));
        auto dialog = OpenDialog();
        dialog->OnBnClickedClear();

        QVERIFY(dialog->Scenario().RunScenarioFile(path));
        QCOMPARE(dialog->MenuAction(EMenuCommand::Scenario)->text(), U("시나리오 중지"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Scenario().IsScenarioRunning(), kScenarioEndMs);
        QCOMPARE(dialog->MenuAction(EMenuCommand::Scenario)->text(), U("시나리오 실행..."));

        const std::vector<std::string> messages = LogMessages(*dialog);
        std::string shown;
        for (const std::string& message : messages)
            shown += message + "\n";
        QVERIFY2(FindMessage(messages, "Scenario: " + path.toStdString()) == 0, shown.c_str());
        int at = 0;
        for (const QString& line : lines) {
            at = FindMessage(messages, line.toStdString(), at);
            QVERIFY2(at >= 0, (line.toStdString() + " missing in order from:\n" + shown).c_str());
            ++at;
        }
        QCOMPARE(QString::fromStdString(messages.back()), summary);
        QVERIFY(vms.WaitForClosed(connections));
        QCOMPARE(vms.ConnectionCount(), connections);
    }

    void VariablesAreAskedForOnceASession()
    {
        CFakeVms vms;
        QVERIFY(vms.Start({}));
        const QString path = WriteScenario(
            "variables.yaml",
            "defaults: { host: \"${VMS_HOST}\", port: \"${VMS_PORT}\" }\n"
            "steps:\n"
            "  - { name: \"alarm to ${VMS_HOST}\", send: itg, camera: 1 }\n"
            "  - { name: \"$${literal} and ${env:PATH} are not asked for\", wait: 0 }\n");
        auto dialog = OpenDialog();
        std::vector<std::vector<std::string>> asked;
        bool answer = false;
        dialog->Scenario().SetVariableQuestion([&](const std::vector<std::string>& names, std::vector<std::string>& values) {
            asked.push_back(names);
            values = {"127.0.0.1", std::to_string(vms.Port())};
            return answer;
        });

        // Refused: nothing runs, and the values are not kept.
        dialog->OnBnClickedClear();
        QVERIFY(!dialog->Scenario().RunScenarioFile(path));
        QVERIFY(!dialog->Scenario().IsScenarioRunning());
        QCOMPARE(LogMessages(*dialog).back(), std::string("Scenario not run: no values for its variables."));

        // Given: the file runs with them, and a second run asks nothing.
        answer = true;
        for (int run = 0; run < 2; ++run) {
            dialog->OnBnClickedClear();
            QVERIFY(dialog->Scenario().RunScenarioFile(path));
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->Scenario().IsScenarioRunning(), kScenarioEndMs);
            const std::vector<std::string> messages = LogMessages(*dialog);
            QVERIFY(FindMessage(messages, "PASS  alarm to 127.0.0.1 (") >= 0);
            QCOMPARE(QString::fromStdString(messages.back()), QStringLiteral("2 passed, 0 failed"));
        }
        QCOMPARE(asked.size(), size_t(2));
        QCOMPARE(asked[1], (std::vector<std::string>{"VMS_HOST", "VMS_PORT"}));
        QVERIFY(vms.WaitForClosed(2));
    }

    void CancelEndsALongWaitAndOneRunGoesAtATime()
    {
        CFakeVms vms;
        QVERIFY(vms.Start({}));
        const QString path = WriteScenario(
            "long.yaml", Fill("steps:\n"
                              "  - { name: first alarm, send: itg, host: 127.0.0.1, port: {VMS}, camera: 1 }\n"
                              "  - { name: long pause, wait: 10m }\n"
                              "  - { name: after, wait: 0 }\n",
                              {{"VMS", std::to_string(vms.Port())}}));
        auto dialog = OpenDialog();
        dialog->OnBnClickedClear();
        QVERIFY(dialog->Scenario().RunScenarioFile(path));
        QTRY_VERIFY_WITH_TIMEOUT(FindMessage(LogMessages(*dialog), "PASS  first alarm (") >= 0, kScenarioEndMs);
        QVERIFY(!dialog->Scenario().RunScenarioFile(path)); // one at a time
        QVERIFY(dialog->Scenario().IsScenarioRunning());

        dialog->MenuAction(EMenuCommand::Scenario)->trigger(); // "시나리오 중지"
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Scenario().IsScenarioRunning(), kCancelEndMs);
        // The pause was cancelled (failed) or, cancelled before it began, skipped with the rest.
        const std::string summary = LogMessages(*dialog).back();
        QVERIFY2(summary == "1 passed, 1 failed, 1 skipped" || summary == "1 passed, 0 failed, 2 skipped",
                 summary.c_str());
        QCOMPARE(vms.ConnectionCount(), 1);
    }

    void ClosingTheWindowCancelsTheRun()
    {
        const QString path = WriteScenario("long.yaml", "steps:\n  - { name: long pause, wait: 10m }\n");
        auto dialog = OpenDialog();
        QVERIFY(dialog->Scenario().RunScenarioFile(path));
        // Closing waits for the run; the cancel ends the ten-minute pause at once.
        int asked = 0;
        dialog->RunState().SetQuitQuestion([&asked](const QString&) {
            ++asked;
            return true;
        });
        QElapsedTimer closing;
        closing.start();
        dialog->close();
        QCOMPARE(asked, 1); // a run would be cut off: asked first
        QVERIFY(closing.elapsed() < kCancelEndMs);
        QVERIFY(!dialog->Scenario().IsScenarioRunning());
        QCOMPARE(dialog->MenuAction(EMenuCommand::Scenario)->text(), U("시나리오 실행..."));
    }
};

QTEST_MAIN(CScenarioTest)
#include "scenario_test.moc"
