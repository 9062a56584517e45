#pragma once
// CAudioClipPanel: the audio-clip HTTP server the window runs for the HTTP type: Start, Stop,
// the clip list and response code that reach a running server at once, and its HTTPS
// certificate and key (context-menu entries; kept in Setting.xml with the form). GUI thread only.

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

class CBrannic_HttpServer;
class CDialogHost;
class QMenu;
struct AudioClipEntry;

class CAudioClipPanel : public QObject {
    Q_OBJECT
public:
    // host: the main window, which owns this panel and outlives it.
    explicit CAudioClipPanel(CDialogHost& host, QObject* parent);
    ~CAudioClipPanel() override;

    // Start (re)creates the server on the port of 1047 with the clip table of 1053 and the code
    // of 1051, and disables 1048 and 1047; Stop waits up to 5 s for its thread, posts "HTTP
    // Server stopped!", deletes it (joining a thread still serving) and enables both.
    void OnBnClickedHttpStart();
    void OnBnClickedHttpStop();
    // The running server, or null.
    CBrannic_HttpServer* Server() const { return m_pServer.get(); }
    // Give a running server the edited clip table or the chosen code at once.
    void OnEnChangeAudioClips();
    void OnCbnSelchangeResponseCode();

    // The HTTPS files: set both (taken at the next Start) or clear them (empty texts) to serve
    // plain HTTP again. Paths as typed.
    void SetTlsFiles(const QString& certFile, const QString& keyFile);
    bool HasTls() const { return !m_strTlsCertFile.empty() && !m_strTlsKeyFile.empty(); }
    // Asks for the certificate, then the key, with two file dialogs; cancelling either keeps the
    // files as they were.
    void OnChooseTlsFiles();
    // The context menu's HTTPS entries (the HTTP type only).
    void AddTlsEntries(QMenu& menu);
    // The files as Setting.xml keeps them (CP949), for loading and saving the form.
    const std::string& TlsCertFile() const { return m_strTlsCertFile; }
    const std::string& TlsKeyFile() const { return m_strTlsKeyFile; }
    void SetStoredTlsFiles(std::string certFile, std::string keyFile);

    // The item value of the selected response code (200 when none).
    int SelectedResponseCode() const;

private:
    // The clip table of the text of 1053.
    std::vector<AudioClipEntry> AudioClipsFromForm() const;

    CDialogHost& m_host;
    std::unique_ptr<CBrannic_HttpServer> m_pServer;
    // As the user chose them (CP949, as kept in Setting.xml); both set: Start serves HTTPS.
    std::string m_strTlsCertFile;
    std::string m_strTlsKeyFile;
};
