#pragma once
// The main window's control ids (those of its template), its context menu's entries and the
// device types the form switches between. Plain constants; no Qt.

// Control ids of the main template (the controls' numbers, as the template names them).
constexpr int IDCANCEL_EXIT = 2;
constexpr int IDC_BTN_START = 1010;
constexpr int IDC_BTN_STOP = 1011;
constexpr int IDC_LIST_LOG = 1012;
constexpr int IDC_BTN_CLEAR = 1019;
constexpr int IDC_COMBO_DEVICE_TYPE = 1022;
constexpr int IDC_STATIC_DEVICE_TYPE = 1023;
constexpr int IDC_GROUP_BASIC = 1024;
constexpr int IDC_STATIC_ADDRESS = 1025;
constexpr int IDC_EDIT_ADDRESS = 1026;
constexpr int IDC_STATIC_PORT = 1027;
constexpr int IDC_EDIT_PORT = 1028;
constexpr int IDC_STATIC_CAMERA = 1029;
constexpr int IDC_EDIT_CAMERA = 1030;
constexpr int IDC_BTN_EVENT = 1031;
constexpr int IDC_GROUP_EXTRA = 1032;
constexpr int IDC_EDIT_BELL_NUMBER = 1033;
constexpr int IDC_GROUP_HTTP_EVENT = 1034;
constexpr int IDC_COMBO_EVENT_TYPE = 1036;
constexpr int IDC_EDIT_TERMINAL_KEY = 1038;
constexpr int IDC_EDIT_TERMINAL_NAME = 1040;
constexpr int IDC_EDIT_PRESET = 1042;
constexpr int IDC_EDIT_DESCRIPTION = 1044;
constexpr int IDC_GROUP_AUDIO_SERVER = 1045;
constexpr int IDC_EDIT_LISTEN_PORT = 1047;
constexpr int IDC_BTN_HTTP_START = 1048;
constexpr int IDC_BTN_HTTP_STOP = 1049;
constexpr int IDC_COMBO_RESPONSE_CODE = 1051;
constexpr int IDC_EDIT_AUDIO_CLIPS = 1053;
constexpr int IDC_EDIT_LOGIN_ID = 1056;
constexpr int IDC_EDIT_PASSWORD = 1058;
constexpr int IDC_CHECK_HTTPS = 1059;
constexpr int IDC_CHECK_HTTPS_INSECURE = 1060;


// The About entry's command id.
constexpr int IDM_ABOUTBOX = 0x10;

// The entries the window's context menu holds besides About.
enum class EMenuCommand {
    Copy,
    SelectAll,
    Find,
    SaveLog,
    AutoSave,
    Clients,
    Repeat,
    Scenario,
    Capture,
    Fault,
};
// How many entries EMenuCommand names; each entry's index is its value.
constexpr size_t kMenuCommandCount = static_cast<size_t>(EMenuCommand::Fault) + 1;

// The device types, the item values of list 1022.
enum class EDeviceType {
    None = 0, // before the form's first switch
    Idm = 1,
    Itg = 2,
    NewSol = 3,
    Twowins = 4,
    Newkorea = 5,
    Hitek = 6,
    Http = 7,
};
