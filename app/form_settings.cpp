#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>

#include "app/audio_clip_panel.h"
#include "app/dialog_host.h"
#include "app/form_settings.h"
#include "app/text_convert.h"
#include "config/default_settings.h"
#include "config/format.h"
#include "config/number_text.h"
#include "config/settings_file.h"
#include "config/xml_cfg.h"
#include "net/local_adapters.h"

namespace {

// Saved when no event type is selected.
constexpr int kDefaultEventType = 1;
constexpr int kSecondEventType = 2;

// The HTTPS keys, newer than the rest of the section: a file without them means plain HTTP.
const char* const kKeyHttps = "Https";
const char* const kKeyHttpsInsecure = "HttpsInsecure";
const char* const kKeyHttpsCertFile = "HttpsCertFile";
const char* const kKeyHttpsKeyFile = "HttpsKeyFile";
const char* const kFlagOn = "1";
const char* const kFlagOff = "0";

// The clip list is one line in the file ("|" between clips) and one clip per line on screen.
const char kClipSeparator = '|';

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

int SelectedItemValue(const QComboBox* combo, int fallback)
{
    if (combo == nullptr || combo->currentIndex() < 0)
        return fallback;
    return combo->currentData().toInt();
}

// Selects the entry without running the list's selection handler.
void SelectEntry(QComboBox* combo, int index)
{
    if (combo == nullptr || combo->count() == 0)
        return;
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : 0);
}

// Opens Setting.xml in the working folder, proposing this machine's address for a new file.
ESettingsOpen OpenWorkingSettings(CXmlCfg& store, std::string& keptPath)
{
    return OpenSettingsStore(store, kSettingsFileName, DefaultSettingsAddress(), &keptPath);
}

} // namespace

CFormSettings::CFormSettings(CDialogHost& host, CAudioClipPanel& clips) : m_pHost(&host), m_pClips(&clips) {}

void CFormSettings::Load()
{
    QComboBox* deviceList = m_pHost->Control<QComboBox>(IDC_COMBO_DEVICE_TYPE);
    if (deviceList == nullptr || deviceList->currentIndex() < 0)
        return;
    CXmlCfg store;
    std::string keptPath;
    const ESettingsOpen opened = OpenWorkingSettings(store, keptPath);
    m_pHost->LogSettingsOpen(static_cast<int>(opened), keptPath);

    const auto deviceType = static_cast<EDeviceType>(deviceList->currentData().toInt());
    const char* section = SettingsSectionName(static_cast<int>(deviceType));
    if (section == nullptr)
        return;
    if (deviceType == EDeviceType::Http)
        LoadHttp(store);
    const CTokenList& values = store.m_TokenList;
    auto load = [&](int id, const char* element) {
        if (QLineEdit* edit = m_pHost->Control<QLineEdit>(id); edit != nullptr)
            edit->setText(FromAnsi(values.GetValue(SettingsKey(section, element))));
    };
    load(IDC_EDIT_ADDRESS, "IP");
    load(IDC_EDIT_PORT, "Port");
    load(deviceType == EDeviceType::Hitek ? IDC_EDIT_BELL_NUMBER : IDC_EDIT_CAMERA, "CameraID");
}

void CFormSettings::Save(EDeviceType deviceType)
{
    CXmlCfg store;
    std::string keptPath;
    const ESettingsOpen opened = OpenWorkingSettings(store, keptPath);
    m_pHost->LogSettingsOpen(static_cast<int>(opened), keptPath);
    const char* section = SettingsSectionName(static_cast<int>(deviceType));
    if (section != nullptr) {
        auto save = [&](int id, const char* element) {
            if (QLineEdit* edit = m_pHost->Control<QLineEdit>(id); edit != nullptr)
                store.m_TokenList.SetValue(SettingsKey(section, element), ToAnsi(edit->text()));
        };
        save(IDC_EDIT_ADDRESS, "IP");
        save(IDC_EDIT_PORT, "Port");
        save(deviceType == EDeviceType::Hitek ? IDC_EDIT_BELL_NUMBER : IDC_EDIT_CAMERA, "CameraID");
        if (deviceType == EDeviceType::Http)
            SaveHttp(store);
    }
    // A file that could not be read and not be moved aside is never overwritten.
    if (opened == ESettingsOpen::BadNotKept)
        return;
    // Written whole to a temporary file and renamed over the old one, never truncated in place.
    if (!store.Save())
        m_pHost->LogMessage(std::string(kSettingsFileName) + " could not be written..");
}

void CFormSettings::LoadHttp(const CXmlCfg& store)
{
    const CTokenList& values = store.m_TokenList;
    const char* section = SettingsSectionName(static_cast<int>(EDeviceType::Http));
    auto value = [&](const char* element) -> const std::string& { return values.GetValue(SettingsKey(section, element)); };
    auto setEdit = [&](int id, const std::string& text) {
        if (QLineEdit* edit = m_pHost->Control<QLineEdit>(id); edit != nullptr)
            edit->setText(FromAnsi(text));
    };

    SelectEntry(m_pHost->Control<QComboBox>(IDC_COMBO_EVENT_TYPE), LeadingInt(value("EventType")) == kSecondEventType ? 1 : 0);
    setEdit(IDC_EDIT_TERMINAL_KEY, value("TerminalKey"));
    setEdit(IDC_EDIT_TERMINAL_NAME, value("TerminalName"));
    setEdit(IDC_EDIT_PRESET, value("Preset"));
    setEdit(IDC_EDIT_DESCRIPTION, value("Description"));
    // An empty login shows (and is saved back) as the default login of a new file.
    const std::string& loginId = value("LoginID");
    setEdit(IDC_EDIT_LOGIN_ID, loginId.empty() ? std::string(kDefaultHttpLoginId) : loginId);
    const std::string& password = value("Password");
    setEdit(IDC_EDIT_PASSWORD, password.empty() ? std::string(kDefaultHttpPassword) : password);
    setEdit(IDC_EDIT_LISTEN_PORT, value("ListenPort"));
    auto setCheck = [&](int id, const std::string& flag) {
        if (QCheckBox* check = m_pHost->Control<QCheckBox>(id); check != nullptr)
            check->setChecked(LeadingInt(flag) != 0);
    };
    setCheck(IDC_CHECK_HTTPS, value(kKeyHttps));
    setCheck(IDC_CHECK_HTTPS_INSECURE, value(kKeyHttpsInsecure));
    m_pClips->SetStoredTlsFiles(value(kKeyHttpsCertFile), value(kKeyHttpsKeyFile));

    if (QComboBox* codes = m_pHost->Control<QComboBox>(IDC_COMBO_RESPONSE_CODE); codes != nullptr) {
        const int code = LeadingInt(value("ResponseCode"));
        const int index = codes->findData(code);
        SelectEntry(codes, index < 0 ? 0 : index);
    }
    if (QPlainTextEdit* clips = m_pHost->Control<QPlainTextEdit>(IDC_EDIT_AUDIO_CLIPS); clips != nullptr) {
        const std::string text = ReplaceAll(value("AudioClips"), std::string(1, kClipSeparator), "\r\n");
        const QSignalBlocker blocker(clips); // loading is no edit by the user
        // The editor keeps its lines with LF; CR LF is what the clip list holds.
        clips->setPlainText(FromAnsi(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
}

void CFormSettings::SaveHttp(CXmlCfg& store)
{
    const char* section = SettingsSectionName(static_cast<int>(EDeviceType::Http));
    auto set = [&](const char* element, const std::string& text) {
        store.m_TokenList.SetValue(SettingsKey(section, element), text);
    };
    auto editText = [&](int id) -> std::string {
        QLineEdit* edit = m_pHost->Control<QLineEdit>(id);
        return edit == nullptr ? std::string() : ToAnsi(edit->text());
    };

    set("EventType", FormatString("%d", SelectedItemValue(m_pHost->Control<QComboBox>(IDC_COMBO_EVENT_TYPE), kDefaultEventType)));
    set("TerminalKey", editText(IDC_EDIT_TERMINAL_KEY));
    set("TerminalName", editText(IDC_EDIT_TERMINAL_NAME));
    set("Preset", editText(IDC_EDIT_PRESET));
    set("Description", editText(IDC_EDIT_DESCRIPTION));
    set("LoginID", editText(IDC_EDIT_LOGIN_ID));
    set("Password", editText(IDC_EDIT_PASSWORD));
    set("ListenPort", editText(IDC_EDIT_LISTEN_PORT));
    set("ResponseCode", FormatString("%d", m_pClips->SelectedResponseCode()));
    // The HTTPS keys are written once they exist or hold more than their default, so a file of an
    // older version that never uses HTTPS keeps its bytes.
    auto setNewer = [&](const char* element, const std::string& text, bool isDefault) {
        if (store.m_TokenList.SetValue(SettingsKey(section, element), text) || isDefault)
            return;
        SetOrAddSettingsValue(store, section, element, text);
    };
    auto checked = [&](int id) {
        const QCheckBox* check = m_pHost->Control<QCheckBox>(id);
        return check != nullptr && check->isChecked();
    };
    setNewer(kKeyHttps, checked(IDC_CHECK_HTTPS) ? kFlagOn : kFlagOff, !checked(IDC_CHECK_HTTPS));
    setNewer(kKeyHttpsInsecure, checked(IDC_CHECK_HTTPS_INSECURE) ? kFlagOn : kFlagOff,
             !checked(IDC_CHECK_HTTPS_INSECURE));
    const std::string& certFile = m_pClips->TlsCertFile();
    const std::string& keyFile = m_pClips->TlsKeyFile();
    setNewer(kKeyHttpsCertFile, certFile, certFile.empty());
    setNewer(kKeyHttpsKeyFile, keyFile, keyFile.empty());
    if (QPlainTextEdit* clips = m_pHost->Control<QPlainTextEdit>(IDC_EDIT_AUDIO_CLIPS); clips != nullptr) {
        // The editor's line ends are LF; in CR LF terms every line end becomes one "|".
        std::string text = ToAnsi(clips->toPlainText());
        text = ReplaceAll(text, "\r\n", "\n");
        set("AudioClips", ReplaceAll(text, "\n", std::string(1, kClipSeparator)));
    }
}
