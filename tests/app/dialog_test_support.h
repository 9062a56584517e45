#pragma once
// Shared helpers of the window's Qt tests: each case runs in an empty temporary folder that
// becomes the working directory (where Setting.xml lives) and drives the real dialog.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "app/audio_clip_panel.h"
#include "app/capture_controller.h"
#include "app/log_commands.h"
#include "app/log_panel.h"
#include "app/main_dialog.h"
#include "app/newsol_panel.h"
#include "app/repeat_controller.h"
#include "app/run_state_line.h"
#include "app/scenario_controller.h"
#include "config/settings_file.h"
#include "config/default_settings.h"
#include "net/local_adapters.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"

// How long a loopback client may take to connect.
inline constexpr int kClientConnectMs = 2000;
// How long the audio-clip server may take to answer.
inline constexpr int kReplyTimeoutMs = 3000;

inline const int kHttpGroup[] = {1034, 1035, 1036, 1037, 1038, 1039, 1040, 1041, 1042, 1043, 1044, 1055, 1056,
                          1057, 1058, 1059, 1060, 1045, 1046, 1047, 1048, 1049, 1050, 1051, 1052, 1053, 1054};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The default file with the HttpServer section inserted before its closing tag.
inline std::string DefaultFileWithHttp(const std::string& address)
{
    std::string text = DefaultSettingsText(address);
    text.insert(text.find("</Setting>"), DefaultHttpServerSection(address));
    return text;
}

// The value of one element in the file text, or "<missing>".
inline std::string ElementIn(const std::string& text, const std::string& section, const std::string& element)
{
    const size_t sectionStart = text.find("<" + section + ">");
    if (sectionStart == std::string::npos)
        return "<missing>";
    const size_t start = text.find("<" + element + ">", sectionStart);
    const size_t end = text.find("</" + element + ">", sectionStart);
    const size_t sectionEnd = text.find("</" + section + ">", sectionStart);
    if (start == std::string::npos || end == std::string::npos || end > sectionEnd)
        return "<missing>";
    const size_t valueStart = start + element.size() + 2;
    return text.substr(valueStart, end - valueStart);
}

inline QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Chooses a device type as the user would (the list's selection-change notification).
inline void SelectDeviceType(CKestruneDlg& dialog, EDeviceType deviceType)
{
    QComboBox* combo = dialog.Combo(IDC_COMBO_DEVICE_TYPE);
    const int index = combo->findData(static_cast<int>(deviceType));
    QVERIFY(index >= 0);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Replaces a single-line field's text as typed.
inline void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Sends one GET with "Connection: close" and returns the reply as far as it came.
inline std::string HttpGet(uint16_t port, const std::string& target)
{
    int hSocket = TcpConnect("127.0.0.1", port);
    if (hSocket == -1)
        return std::string();
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string reply;
    if (TcpSendAll(hSocket, request.data(), int(request.size()), kClientConnectMs) == int(request.size())) {
        char buffer[4096];
        while (PollOne(hSocket, POLLIN, kReplyTimeoutMs) > 0) {
            const ssize_t received = ::recv(hSocket, buffer, sizeof buffer, 0);
            if (received <= 0)
                break;
            reply.append(buffer, size_t(received));
        }
    }
    CloseSocket(hSocket);
    return reply;
}

inline std::vector<std::string> LogMessages(CKestruneDlg& dialog)
{
    std::vector<std::string> messages;
    for (int row = 0; row < dialog.LogPanel()->Count(); ++row) {
        const std::string line = dialog.LogPanel()->LineAt(row);
        messages.push_back(line.size() >= 9 ? line.substr(9) : line);
    }
    return messages;
}

inline bool HasMessageEnding(CKestruneDlg& dialog, const std::string& ending)
{
    for (const std::string& message : LogMessages(dialog))
        if (message.size() >= ending.size() && message.compare(message.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    return false;
}

// Makes an empty temporary folder the working directory for one test case.
class CWorkingFolder {
public:
    CWorkingFolder() : m_strOldFolder(QDir::currentPath()) { m_bReady = m_hFolder.isValid() && QDir::setCurrent(m_hFolder.path()); }
    ~CWorkingFolder() { QDir::setCurrent(m_strOldFolder); }
    CWorkingFolder(const CWorkingFolder&) = delete;
    CWorkingFolder& operator=(const CWorkingFolder&) = delete;
    bool IsReady() const { return m_bReady; }

private:
    QTemporaryDir m_hFolder;
    QString m_strOldFolder;
    bool m_bReady = false;
};

// The base of the window's test cases: every case runs in a fresh working folder, and knows the
// address the program proposes for a new Setting.xml.
class CDialogTestCase : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<CWorkingFolder> m_pFolder;
    std::string m_strAddress;

private slots:
    void init()
    {
        m_pFolder = std::make_unique<CWorkingFolder>();
        QVERIFY(m_pFolder->IsReady());
        m_strAddress = DefaultSettingsAddress();
    }

    void cleanup()
    {
        m_pFolder.reset();
    }
};

// A shown main window in the current folder.
inline std::unique_ptr<CKestruneDlg> OpenDialog()
{
    auto dialog = std::make_unique<CKestruneDlg>();
    dialog->show();
    return dialog;
}

// Saves a picture of the widget when KESTRUNE_SCREENSHOT_DIR names a folder (to look at it).
inline void SaveScreenshot(QWidget& widget, const char* name)
{
    const QByteArray folder = qgetenv("KESTRUNE_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        widget.grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name));
}
