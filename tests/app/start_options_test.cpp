// The desktop program's start options: parsing, the user's configuration folder, entering a
// folder, and the built program started with them (where its Setting.xml lands, what it says
// and returns for bad options and unusable folders).
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

#include "app/start_options.h"
#include "app/work_folder.h"

namespace {

// How long the program may take to start, write its Setting.xml or end.
constexpr int kProgramWaitMs = 20000;

// Restores the test's working folder when a case has changed it.
class CKeepWorkingFolder {
public:
    // Takes the folder at construction, so the object has to be created before the case changes
    // folders. The destructor also runs when a failed check returns early.
    CKeepWorkingFolder() : m_strFolder(QDir::currentPath()) {}
    ~CKeepWorkingFolder() { QDir::setCurrent(m_strFolder); }
    // A copy would put the folder back a second time, at the end of its own lifetime.
    CKeepWorkingFolder(const CKeepWorkingFolder&) = delete;
    CKeepWorkingFolder& operator=(const CKeepWorkingFolder&) = delete;

private:
    QString m_strFolder;
};

std::vector<std::string> Args(const QStringList& list)
{
    std::vector<std::string> args;
    for (const QString& arg : list)
        args.push_back(arg.toStdString());
    return args;
}

// Gives the permission bits together with the set-id and sticky bits, without the file type. The
// failure value 0xFFFF is larger than the mask 07777 (0x0FFF), so it can never equal a real mode.
unsigned ModeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0xFFFFu;
}

// The built desktop program in a child process with its own working folder and environment.
class CProgram {
public:
    // Folder and environment are set here because QProcess applies them when the program starts;
    // changing them later would have no effect on a running child.
    CProgram(const QString& workingFolder, const QProcessEnvironment& environment)
    {
        m_hProcess.setWorkingDirectory(workingFolder);
        m_hProcess.setProcessEnvironment(environment);
    }
    // Ends a program that is still running, as it is after a case that only waits for its
    // Setting.xml. Waiting for the end matters because the temporary folder, declared before the
    // program in the cases, is removed right after this.
    ~CProgram()
    {
        if (m_hProcess.state() != QProcess::NotRunning) {
            m_hProcess.kill();
            m_hProcess.waitForFinished(kProgramWaitMs);
        }
    }
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;

    void Start(const QStringList& args) { m_hProcess.start(QStringLiteral(KESTRUNE_APP_PATH), args); }
    // The exit status, or -1 when it did not end in time or crashed.
    int Finish()
    {
        // A program that does not end in time is left running for the destructor to kill. Call
        // this once per start: waitForFinished() returns false for a process that has already
        // finished, so a second call would give -1.
        if (!m_hProcess.waitForFinished(kProgramWaitMs) || m_hProcess.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_hProcess.exitCode();
    }
    // Reading empties the buffer, so a second call returns only what arrived since. Callers that
    // need the text more than once keep it in a variable.
    QString Err() { return QString::fromUtf8(m_hProcess.readAllStandardError()); }
    QString Out() { return QString::fromUtf8(m_hProcess.readAllStandardOutput()); }

private:
    QProcess m_hProcess;
};

// An environment for the child: offscreen, and HOME and XDG_CONFIG_HOME as given (an empty
// value removes the variable).
QProcessEnvironment ChildEnvironment(const QString& home, const QString& xdgConfigHome)
{
    // Starts from the test's own environment so that the child still finds what it needs to run,
    // then replaces the parts that decide where settings go.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Removed first, so that a value set for the person running the tests cannot reach the child.
    // It is put back only when the case names a folder.
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.insert(QStringLiteral("HOME"), home);
    if (!xdgConfigHome.isEmpty())
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), xdgConfigHome);
    return environment;
}

} // namespace

// The parser, the configuration folder rule and EnterWorkFolder are first tested by direct calls,
// then the built program is run as a child process to see them work together. Cases that call
// EnterWorkFolder change the working folder of the test process itself and hold a
// CKeepWorkingFolder to undo that. The child cases give each program a temporary folder and its
// own HOME, so that no real user settings are read or written. They judge it by its exit status,
// its output and the place where Setting.xml appears.
class CStartOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void ParsesOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("folder");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("error");
        // The enum values travel through the table as int, a type QTest can store and print
        // without further declarations.
        const int current = int(EWorkFolder::eCurrent);
        const int user = int(EWorkFolder::eUserConfig);
        const int named = int(EWorkFolder::eNamed);
        QTest::newRow("none") << QStringList() << true << current << "" << "";
        QTest::newRow("user config") << QStringList{"--user-config"} << true << user << "" << "";
        QTest::newRow("workdir value") << QStringList{"--workdir", "/tmp/a b"} << true << named << "/tmp/a b" << "";
        QTest::newRow("workdir equals") << QStringList{"--workdir=rel/dir"} << true << named << "rel/dir" << "";
        // The argument after --workdir is its value even when it begins with a dash; alone, the
        // same "-x" is an unknown option, as a later row shows.
        QTest::newRow("workdir dash value") << QStringList{"--workdir", "-x"} << true << named << "-x" << "";
        QTest::newRow("workdir missing") << QStringList{"--workdir"} << false << current << ""
                                         << "option '--workdir' needs a folder";
        QTest::newRow("workdir empty") << QStringList{"--workdir="} << false << current << ""
                                       << "option '--workdir' needs a folder, not an empty name";
        QTest::newRow("both") << QStringList{"--user-config", "--workdir", "d"} << false << current << ""
                              << "--user-config and --workdir cannot be used together";
        QTest::newRow("both reversed") << QStringList{"--workdir", "d", "--user-config"} << false << current << ""
                                       << "--user-config and --workdir cannot be used together";
        QTest::newRow("twice") << QStringList{"--user-config", "--user-config"} << false << current << ""
                               << "option '--user-config' given twice";
        // The two spellings count as one option, so a separate value followed by the "=" form is
        // still a repetition.
        QTest::newRow("workdir twice") << QStringList{"--workdir", "a", "--workdir=b"} << false << current << ""
                                       << "option '--workdir' given twice";
        QTest::newRow("unknown") << QStringList{"--bogus"} << false << current << "" << "unknown option '--bogus'";
        QTest::newRow("short unknown") << QStringList{"-x"} << false << current << "" << "unknown option '-x'";
        QTest::newRow("stray") << QStringList{"Setting.xml"} << false << current << ""
                               << "unexpected argument 'Setting.xml'";
    }

    void ParsesOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        QFETCH(int, folder);
        QFETCH(QString, named);
        QFETCH(QString, error);
        StartOptions options;
        std::string reason;
        QCOMPARE(ParseStartOptions(Args(args), options, reason), ok);
        // Rows that succeed have an empty error, so this also checks that no reason is left behind
        // on success.
        QCOMPARE(QString::fromStdString(reason), error);
        // The folder values in the failing rows are only fillers; after a failure the contents of
        // options are not checked.
        if (ok) {
            QCOMPARE(int(options.eFolder), folder);
            QCOMPARE(QString::fromStdString(options.strFolder), named);
        }
    }

    void HelpAndVersionAreFoundAnywhere()
    {
        QVERIFY(AsksForHelpOrVersion(Args({"--workdir", "d", "--version"})));
        QVERIFY(!AsksForHelp(Args({"--version"})));
        // The unknown option in front does not hide -h, so this check works on its own and does
        // not depend on the arguments being valid.
        QVERIFY(AsksForHelp(Args({"--bogus", "-h"})));
        QVERIFY(!AsksForHelpOrVersion(Args({"--user-config"})));
    }

    void UserConfigFolderFollowsXdgRules()
    {
        struct SCase {
            const char* pName;
            const char* pXdg;
            const char* pHome;
            std::string strExpected;
        };
        const SCase cases[] = {
            {"xdg set", "/x/cfg", "/home/u", "/x/cfg/kestrune"},
            {"xdg relative is ignored", "cfg", "/home/u", "/home/u/.config/kestrune"},
            {"xdg empty is ignored", "", "/home/u", "/home/u/.config/kestrune"},
            {"xdg unset", nullptr, "/home/u", "/home/u/.config/kestrune"},
        };
        // Only an absolute XDG_CONFIG_HOME counts: "/x/cfg" gives "/x/cfg/kestrune", while "cfg",
        // an empty value and an unset one all lead to ".config/kestrune" below HOME.
        for (const SCase& testCase : cases)
            QVERIFY2(UserConfigFolder(testCase.pXdg, testCase.pHome) == testCase.strExpected, testCase.pName);
        // Without a usable HOME the account's home folder stands in.
        const std::string fallback = UserConfigFolder(nullptr, nullptr);
        // The account's home folder depends on the machine, so only the form is checked: empty
        // when none was found, otherwise an absolute path with the usual ending.
        QVERIFY(fallback.empty() || (fallback[0] == '/' && QString::fromStdString(fallback).endsWith("/.config/kestrune")));
        // A relative HOME is as unusable as a missing one and has to give the same result.
        QCOMPARE(UserConfigFolder(nullptr, "relative"), fallback);
    }

    void EnterWorkFolderCreatesPrivateFoldersAndEntersThem()
    {
        CKeepWorkingFolder keep;
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        // None of the three levels exists yet, so the call has to create the parents as well.
        const QString target = scratch.path() + "/new/deeper/kestrune";
        std::string error;
        QVERIFY(EnterWorkFolder(target.toStdString(), error));
        QCOMPARE(QString::fromStdString(error), QString());
        // The current path is reported with symbolic links resolved, so the expected path is made
        // canonical before comparing, in case the temporary folder is reached through a link.
        QCOMPARE(QDir::currentPath(), QFileInfo(target).canonicalFilePath());
        QCOMPARE(ModeOf(target), 0700u);
        // Parents created on the way are private too, not only the last folder.
        QCOMPARE(ModeOf(scratch.path() + "/new"), 0700u);

        // An existing folder is entered as it is, its mode untouched.
        const QString open = scratch.path() + "/open";
        QVERIFY(QDir().mkdir(open));
        // Sets the mode explicitly because the one mkdir() gives depends on the umask. 0755
        // differs from the 0700 of new folders, so a changed mode would show up.
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 0755) == 0);
        QVERIFY(EnterWorkFolder(open.toStdString(), error));
        QCOMPARE(ModeOf(open), 0755u);
        QCOMPARE(QDir::currentPath(), QFileInfo(open).canonicalFilePath());

        // A relative name is taken from the current folder.
        QVERIFY(EnterWorkFolder("rel", error));
        QCOMPARE(QDir::currentPath(), QFileInfo(open + "/rel").canonicalFilePath());
    }

    void EnterWorkFolderRefusesWhatCannotBeUsed()
    {
        CKeepWorkingFolder keep;
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        // Opening for writing and closing again leaves an empty file, which then stands where the
        // cases ask for a folder.
        QFile file(scratch.path() + "/file");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Sets a known starting point, because every refusal below must leave the process in this
        // folder.
        QVERIFY(QDir::setCurrent(scratch.path()));
        struct SCase {
            const char* pName;
            std::string strFolder;
            std::string strError;
        };
        const std::string base = scratch.path().toStdString();
        const SCase cases[] = {
            {"a file", base + "/file", "'" + base + "/file' is not a folder"},
            {"below a file", base + "/file/sub",
             "cannot create the folder '" + base + "/file/sub': Not a directory"},
            {"nothing", "", "no folder to work in (is HOME set?)"},
        };
        for (const SCase& testCase : cases) {
            // A fresh string for each case, so a message cannot be carried over from the one
            // before.
            std::string error;
            QVERIFY2(!EnterWorkFolder(testCase.strFolder, error), testCase.pName);
            QVERIFY2(error == testCase.strError, (std::string(testCase.pName) + ": " + error).c_str());
            // A refused folder must not move the process, even partly, or files with relative
            // names would land somewhere else.
            QCOMPARE(QDir::currentPath(), QFileInfo(scratch.path()).canonicalFilePath());
        }
        if (::geteuid() != 0) { // root may write anywhere
            const QString locked = scratch.path() + "/locked";
            QVERIFY(QDir().mkdir(locked));
            // Mode 0500 lets the owner list and enter the folder but not write in it. Being able
            // to enter is therefore not enough for success; the folder must accept files too.
            QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0500) == 0);
            std::string error;
            QVERIFY(!EnterWorkFolder(locked.toStdString(), error));
            // Only the beginning is compared, which leaves the rest of the message open.
            QVERIFY(QString::fromStdString(error).startsWith("cannot write in the folder"));
        }
    }

    // The built program: each way of choosing the folder leaves Setting.xml where it says.
    void ProgramKeepsSettingsInTheChosenFolder_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("xdg");
        QTest::addColumn<QString>("expected"); // relative to the scratch folder
        QTest::newRow("no option: the working folder") << QStringList() << false << "cwd";
        QTest::newRow("user config under XDG_CONFIG_HOME") << QStringList{"--user-config"} << true << "xdg/kestrune";
        QTest::newRow("user config under HOME") << QStringList{"--user-config"} << false << "home/.config/kestrune";
        // The path is relative to the child's working folder: "../named/dir" seen from "cwd" is
        // "named/dir" in the scratch folder.
        QTest::newRow("workdir") << QStringList{"--workdir", "../named/dir"} << false << "named/dir";
    }

    void ProgramKeepsSettingsInTheChosenFolder()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, xdg);
        QFETCH(QString, expected);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString root = scratch.path();
        // Only the working folder and HOME exist beforehand. The "xdg" and "named" folders and
        // everything below HOME have to be created by the program.
        QVERIFY(QDir().mkpath(root + "/cwd") && QDir().mkpath(root + "/home"));
        CProgram program(root + "/cwd", ChildEnvironment(root + "/home", xdg ? root + "/xdg" : QString()));
        program.Start(args);
        const QString settings = root + "/" + expected + "/Setting.xml";
        // The program goes on running after it has written the file, so the test polls for the
        // file instead of waiting for an exit. A missing file has size 0, so one condition covers
        // both a missing and a still empty file.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(settings).size() > 0, kProgramWaitMs);
        // The test made "cwd" itself, so its mode says nothing about the program. In the other
        // rows the folder is new and must be private, and nothing may be left in the working
        // folder.
        if (expected != "cwd") {
            QCOMPARE(ModeOf(root + "/" + expected), 0700u);
            QVERIFY(!QFileInfo::exists(root + "/cwd/Setting.xml"));
        }
    }

    void ProgramRefusesBadOptionsAndFolders_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("xdg"); // relative to the scratch folder; empty: unset
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << ""
                                        << "kestrune: unknown option '--bogus' (try --help)\n";
        QTest::newRow("stray argument") << QStringList{"x"} << "" << "kestrune: unexpected argument 'x' (try --help)\n";
        QTest::newRow("both folders") << QStringList{"--user-config", "--workdir", "d"} << ""
                                      << "kestrune: --user-config and --workdir cannot be used together (try --help)\n";
        QTest::newRow("workdir is a file") << QStringList{"--workdir", "../file"} << ""
                                           << "kestrune: '../file' is not a folder\n";
        // The message contains the full path, which is known only once the scratch folder exists;
        // %1 holds its place until the test runs.
        QTest::newRow("config home is a file") << QStringList{"--user-config"} << "file"
                                               << "kestrune: cannot create the folder '%1/file/kestrune': Not a directory\n";
    }

    void ProgramRefusesBadOptionsAndFolders()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, xdg);
        QFETCH(QString, error);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString root = scratch.path();
        QVERIFY(QDir().mkpath(root + "/cwd"));
        QFile file(root + "/file");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        CProgram program(root + "/cwd", ChildEnvironment(root, xdg.isEmpty() ? QString() : root + "/" + xdg));
        program.Start(args);
        // Bad options and unusable folders end with the same exit status. A crash or a program
        // that keeps running gives -1 from Finish() instead.
        QCOMPARE(program.Finish(), kStartUsageExitCode);
        // The reason is the last line; Qt may have warned about the session before it.
        const QString err = program.Err();
        // Filled in only when the placeholder is there, because QString::arg() prints a warning
        // for text without one.
        const QString expected = error.contains("%1") ? error.arg(root) : error;
        QVERIFY2(err.endsWith(expected), qPrintable(err));
        // Exactly one message with the program's prefix: a folder name ending in "kestrune'" does
        // not count, as the quote stands before the colon.
        QCOMPARE(err.count(QStringLiteral("kestrune: ")), 1);
        // The refusal has to come before any settings are written, so the working folder stays
        // without a Setting.xml.
        QVERIFY(!QFileInfo::exists(root + "/cwd/Setting.xml"));
    }

    void ProgramAnswersHelpAndVersionWithoutADisplay()
    {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        QProcessEnvironment environment = ChildEnvironment(scratch.path(), QString());
        // Takes away the offscreen platform that ChildEnvironment() sets, along with both display
        // variables, so the answers have to come without any display to connect to.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        {
            CProgram program(scratch.path(), environment);
            program.Start({"--version"});
            QCOMPARE(program.Finish(), 0);
            // The version is a string literal macro joined to the text around it at compile time,
            // so the test and its expected output follow the build's version.
            QCOMPARE(program.Out(), QStringLiteral("kestrune " KESTRUNE_VERSION "\n"));
        }
        CProgram program(scratch.path(), environment);
        // Help is asked for after a valid --workdir and still wins: the program prints the usage,
        // ends with 0 and, as the last check shows, does not create the folder "x".
        program.Start({"--workdir", "x", "--help"});
        QCOMPARE(program.Finish(), 0);
        const QString help = program.Out();
        QVERIFY(help.startsWith("Usage: kestrune [--user-config | --workdir DIR]\n"));
        QVERIFY(help.contains("--user-config") && help.contains("$XDG_CONFIG_HOME/kestrune"));
        QVERIFY(!QFileInfo::exists(scratch.path() + "/x"));
    }
};

QTEST_MAIN(CStartOptionsTest)
#include "start_options_test.moc"
