// The audio-clip HTTP server the window runs for the HTTP type: Start, Stop, and the clip list
// and response code that reach a running server at once.
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <vector>

#include "app/main_dialog.h"
#include "app/text_convert.h"
#include "app/window_handle.h"
#include "config/number_text.h"
#include "config/settings_file.h"
#include "http/audio_clip.h"
#include "http/audio_clip_control.h"
#include "http/http_server.h"
#include "net/tls_context.h"

namespace {

// The response code when none is selected.
constexpr int kNoSelectionResponseCode = 200;

// The context menu's HTTPS entries and the file dialogs' texts.
const char* const kMenuChooseTls = "HTTPS 인증서...";
const char* const kMenuClearTls = "HTTPS 인증서 해제";
const char* const kCertDialogTitle = "HTTPS 인증서 파일 (PEM)";
const char* const kKeyDialogTitle = "HTTPS 개인 키 파일 (PEM)";
const char* const kPemFilter = "PEM (*.pem *.crt *.key);;* (*)";

// The file-system name of a path kept as CP949 text.
std::string FileSystemPath(const std::string& ansiPath)
{
    return QFile::encodeName(FromAnsi(ansiPath)).toStdString();
}

} // namespace

int CKestruneDlg::SelectedResponseCode() const
{
    const QComboBox* codes = Combo(IDC_COMBO_RESPONSE_CODE);
    if (codes == nullptr || codes->currentIndex() < 0)
        return kNoSelectionResponseCode;
    return codes->currentData().toInt();
}

std::vector<AudioClipEntry> CKestruneDlg::AudioClipsFromForm() const
{
    std::vector<AudioClipEntry> clips;
    if (const QPlainTextEdit* edit = MultiLineEdit(IDC_EDIT_AUDIO_CLIPS); edit != nullptr)
        ParseAudioClipList(ToAnsi(edit->toPlainText()), clips);
    return clips;
}

void CKestruneDlg::OnBnClickedHttpStart()
{
    if (m_pHttpServer != nullptr)
        OnBnClickedHttpStop();
    // Loaded before listening, so a bad pair never becomes a server that fails every request.
    std::shared_ptr<const CTlsContext> tls;
    if (HasAudioClipTls()) {
        std::string error;
        tls = CTlsContext::CreateServer(FileSystemPath(m_strAudioTlsCertFile), FileSystemPath(m_strAudioTlsKeyFile),
                                        error);
        if (!tls) {
            // OpenSSL's reason is UTF-8 (it may quote the path); the log holds CP949.
            LogMessage("TLS setup failed: " + ToAnsi(QString::fromUtf8(error.c_str())) + "..");
            return;
        }
    }
    // An empty field listens on a port the system picks; a number that would wrap starts nothing.
    uint16_t port = 0;
    if (!PortFromField(IDC_EDIT_LISTEN_PORT, "수신 포트", "nothing started", port))
        return;
    StartAudioClipServer(m_pHttpServer, port, AudioClipsFromForm(), SelectedResponseCode(),
                         m_pWindowHandle, tls);

    for (int id : {IDC_BTN_HTTP_START, IDC_EDIT_LISTEN_PORT})
        if (QWidget* control = GetDlgItem(id); control != nullptr)
            control->setEnabled(false);
    UpdateRunState();
}

void CKestruneDlg::OnBnClickedHttpStop()
{
    StopAudioClipServer(m_pHttpServer);
    for (int id : {IDC_BTN_HTTP_START, IDC_EDIT_LISTEN_PORT})
        if (QWidget* control = GetDlgItem(id); control != nullptr)
            control->setEnabled(true);
    UpdateRunState();
}

void CKestruneDlg::SetAudioClipTlsFiles(const QString& certFile, const QString& keyFile)
{
    if (certFile.isEmpty() || keyFile.isEmpty()) {
        m_strAudioTlsCertFile.clear();
        m_strAudioTlsKeyFile.clear();
        LogMessage("HTTPS certificate cleared; the audio-clip server serves plain HTTP from its next start..");
        return;
    }
    // Setting.xml keeps CP949: a name it cannot hold would come back as another file.
    for (const QString& path : {certFile, keyFile}) {
        if (FromAnsi(ToAnsi(path)) != path) {
            LogMessage("HTTPS file name cannot be kept in " + std::string(kSettingsFileName) + ": " + ToAnsi(path) +
                       "..");
            return;
        }
    }
    m_strAudioTlsCertFile = ToAnsi(certFile);
    m_strAudioTlsKeyFile = ToAnsi(keyFile);
    LogMessage("HTTPS certificate: " + m_strAudioTlsCertFile + ", key: " + m_strAudioTlsKeyFile +
               "; the audio-clip server serves HTTPS from its next start..");
}

void CKestruneDlg::OnChooseAudioClipTlsFiles()
{
    const QString filter = QString::fromUtf8(kPemFilter);
    const QString cert =
        QFileDialog::getOpenFileName(this, QString::fromUtf8(kCertDialogTitle), FromAnsi(m_strAudioTlsCertFile), filter);
    if (cert.isEmpty())
        return;
    const QString key =
        QFileDialog::getOpenFileName(this, QString::fromUtf8(kKeyDialogTitle), FromAnsi(m_strAudioTlsKeyFile), filter);
    if (key.isEmpty())
        return;
    SetAudioClipTlsFiles(cert, key);
}

void CKestruneDlg::AddAudioClipTlsEntries(QMenu& menu)
{
    if (m_nDeviceType != eDeviceHttp)
        return;
    menu.addAction(QString::fromUtf8(kMenuChooseTls), this, [this] { OnChooseAudioClipTlsFiles(); });
    QAction* clear = menu.addAction(QString::fromUtf8(kMenuClearTls), this,
                                    [this] { SetAudioClipTlsFiles(QString(), QString()); });
    clear->setEnabled(HasAudioClipTls());
    menu.addSeparator();
}

void CKestruneDlg::OnEnChangeAudioClips()
{
    if (m_pHttpServer == nullptr)
        return;
    UpdateAudioClips(m_pHttpServer.get(), AudioClipsFromForm()); // parsed outside the server's lock
}

void CKestruneDlg::OnCbnSelchangeResponseCode()
{
    if (m_pHttpServer == nullptr)
        return;
    UpdateAudioClipResponseCode(m_pHttpServer.get(), SelectedResponseCode());
}
