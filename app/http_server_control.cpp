// The audio-clip HTTP server the window runs for the HTTP type: Start, Stop, and the clip list
// and response code that reach a running server at once.
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <vector>

#include "app/main_dialog.h"
#include "app/text_convert.h"
#include "app/window_handle.h"
#include "config/number_text.h"
#include "http/audio_clip.h"
#include "http/audio_clip_control.h"
#include "http/http_server.h"

namespace {

// The response code when none is selected.
constexpr int kNoSelectionResponseCode = 200;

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
    const std::string port = EditText(IDC_EDIT_LISTEN_PORT);
    // "65537" listens on 1, an empty field on 0
    StartAudioClipServer(m_pHttpServer, LeadingUint16(port), AudioClipsFromForm(), SelectedResponseCode(),
                         m_pWindowHandle);

    for (int id : {IDC_BTN_HTTP_START, IDC_EDIT_LISTEN_PORT})
        if (QWidget* control = GetDlgItem(id); control != nullptr)
            control->setEnabled(false);
}

void CKestruneDlg::OnBnClickedHttpStop()
{
    StopAudioClipServer(m_pHttpServer);
    for (int id : {IDC_BTN_HTTP_START, IDC_EDIT_LISTEN_PORT})
        if (QWidget* control = GetDlgItem(id); control != nullptr)
            control->setEnabled(true);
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
