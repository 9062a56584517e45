/*
 * Runs the audio-clip server on behalf of the dialog. Start gathers the port, clip table, response
 * code and stored certificate pair and passes them to a new server, while later edits of the clips
 * or the code go straight to the running one. A null m_pServer means that none runs, and the
 * handlers decide by it. Changing the certificate pair touches only the stored paths, which the
 * next Start reads.
 */
#include "app/audio_clip_panel.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <vector>

#include "app/control_ids.h"
#include "app/dialog_host.h"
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
    // Goes from CP949 through QString to the encoding the system uses for file names, since the
    // stored bytes need not be a valid name there.
    return QFile::encodeName(FromAnsi(ansiPath)).toStdString();
}

} // namespace

CAudioClipPanel::CAudioClipPanel(CDialogHost& host, QObject* parent) : QObject(parent), m_host(host)
{
}

CAudioClipPanel::~CAudioClipPanel()
{
    // Stops the server directly instead of through OnBnClickedHttpStop, so destruction does not
    // touch the host's controls or run state.
    StopAudioClipServer(m_pServer);
}

void CAudioClipPanel::SetStoredTlsFiles(std::string certFile, std::string keyFile)
{
    // Stores the pair as given, with no check and no log line. If either path is empty, HasTls is
    // false and Start serves plain HTTP.
    m_strTlsCertFile = std::move(certFile);
    m_strTlsKeyFile = std::move(keyFile);
}

int CAudioClipPanel::SelectedResponseCode() const
{
    const auto* codes = m_host.Control<QComboBox>(IDC_COMBO_RESPONSE_CODE);
    if (codes == nullptr || codes->currentIndex() < 0)
        return kNoSelectionResponseCode;
    // The code is the item's data, not its text or its position in the list.
    return codes->currentData().toInt();
}

std::vector<AudioClipEntry> CAudioClipPanel::AudioClipsFromForm() const
{
    // The table stays empty when the form has no clip field.
    std::vector<AudioClipEntry> clips;
    if (const auto* edit = m_host.Control<QPlainTextEdit>(IDC_EDIT_AUDIO_CLIPS); edit != nullptr)
        ParseAudioClipList(ToAnsi(edit->toPlainText()), clips);
    return clips;
}

void CAudioClipPanel::OnBnClickedHttpStart()
{
    // The old server is stopped before anything is checked. If the certificate or port is then
    // refused, no server runs and Start is enabled again.
    if (m_pServer != nullptr)
        OnBnClickedHttpStop();
    // Loaded before listening, so a bad pair never becomes a server that fails every request.
    std::shared_ptr<const CTlsContext> tls;
    // Without a full pair tls stays null, which means plain HTTP.
    if (HasTls()) {
        std::string error;
        tls = CTlsContext::CreateServer(FileSystemPath(m_strTlsCertFile), FileSystemPath(m_strTlsKeyFile),
                                        error);
        if (!tls) {
            // OpenSSL's reason is UTF-8 (it may quote the path); the log holds CP949.
            m_host.LogMessage("TLS setup failed: " + ToAnsi(QString::fromUtf8(error.c_str())) + "..");
            return;
        }
    }
    // An empty field listens on a port the system picks; a number that would wrap starts nothing.
    uint16_t port = 0;
    if (!m_host.PortFromField(IDC_EDIT_LISTEN_PORT, "수신 포트", "nothing started", port))
        return;
    StartAudioClipServer(m_pServer, port, AudioClipsFromForm(), SelectedResponseCode(),
                         m_host.WindowHandle(), tls);

    // Reached only past both refusals above. The port field is locked while the server runs, and
    // Stop enables the same two controls again.
    m_host.EnableControls({IDC_BTN_HTTP_START, IDC_EDIT_LISTEN_PORT}, false);
    m_host.UpdateRunState();
}

void CAudioClipPanel::OnBnClickedHttpStop()
{
    StopAudioClipServer(m_pServer);
    m_host.EnableControls({IDC_BTN_HTTP_START, IDC_EDIT_LISTEN_PORT}, true);
    m_host.UpdateRunState();
}

void CAudioClipPanel::SetTlsFiles(const QString& certFile, const QString& keyFile)
{
    // One empty path clears both, so this method never stores half a pair.
    if (certFile.isEmpty() || keyFile.isEmpty()) {
        m_strTlsCertFile.clear();
        m_strTlsKeyFile.clear();
        m_host.LogMessage("HTTPS certificate cleared; the audio-clip server serves plain HTTP from its next start..");
        return;
    }
    // Setting.xml keeps CP949: a name it cannot hold would come back as another file.
    for (const QString& path : {certFile, keyFile}) {
        // A character CP949 lacks does not survive the round trip, so the texts differ. Both paths
        // are tested before either is stored, so a refusal keeps the old pair whole.
        if (FromAnsi(ToAnsi(path)) != path) {
            m_host.LogMessage("HTTPS file name cannot be kept in " + std::string(kSettingsFileName) + ": " + ToAnsi(path) +
                       "..");
            return;
        }
    }
    m_strTlsCertFile = ToAnsi(certFile);
    m_strTlsKeyFile = ToAnsi(keyFile);
    m_host.LogMessage("HTTPS certificate: " + m_strTlsCertFile + ", key: " + m_strTlsKeyFile +
               "; the audio-clip server serves HTTPS from its next start..");
}

void CAudioClipPanel::OnChooseTlsFiles()
{
    const QString filter = QString::fromUtf8(kPemFilter);
    const QString cert =
        QFileDialog::getOpenFileName(m_host.HostWindow(), QString::fromUtf8(kCertDialogTitle), FromAnsi(m_strTlsCertFile), filter);
    // An empty name means the dialog was cancelled. The certificate stays in a local until the key
    // is chosen too, so cancelling the second dialog changes nothing either.
    if (cert.isEmpty())
        return;
    const QString key =
        QFileDialog::getOpenFileName(m_host.HostWindow(), QString::fromUtf8(kKeyDialogTitle), FromAnsi(m_strTlsKeyFile), filter);
    if (key.isEmpty())
        return;
    SetTlsFiles(cert, key);
}

void CAudioClipPanel::AddTlsEntries(QMenu& menu)
{
    if (m_host.DeviceType() != eDeviceHttp)
        return;
    menu.addAction(QString::fromUtf8(kMenuChooseTls), this, [this] { OnChooseTlsFiles(); });
    QAction* clear = menu.addAction(QString::fromUtf8(kMenuClearTls), this,
                                    [this] { SetTlsFiles(QString(), QString()); });
    // Judged as the menu is built: there is something to clear only when both paths are set.
    clear->setEnabled(HasTls());
    menu.addSeparator();
}

void CAudioClipPanel::OnEnChangeAudioClips()
{
    // Nothing is lost without a server, because Start reads the clip field afresh.
    if (m_pServer == nullptr)
        return;
    UpdateAudioClips(m_pServer.get(), AudioClipsFromForm()); // parsed outside the server's lock
}

void CAudioClipPanel::OnCbnSelchangeResponseCode()
{
    // As with the clips, Start reads the selection itself when no server runs yet.
    if (m_pServer == nullptr)
        return;
    UpdateAudioClipResponseCode(m_pServer.get(), SelectedResponseCode());
}
