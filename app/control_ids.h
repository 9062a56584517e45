#pragma once
// The main window's control ids (those of its template), its context menu's entries and the
// device types the form switches between. Plain constants; no Qt.

// Control ids of the main template.
enum EMainControlId {
    IDCANCEL_EXIT = 2,
    IDC_BTN_START = 1010,
    IDC_BTN_STOP = 1011,
    IDC_LIST_LOG = 1012,
    IDC_BTN_CLEAR = 1019,
    IDC_COMBO_DEVICE_TYPE = 1022,
    IDC_STATIC_DEVICE_TYPE = 1023,
    IDC_GROUP_BASIC = 1024,
    IDC_STATIC_ADDRESS = 1025,
    IDC_EDIT_ADDRESS = 1026,
    IDC_STATIC_PORT = 1027,
    IDC_EDIT_PORT = 1028,
    IDC_STATIC_CAMERA = 1029,
    IDC_EDIT_CAMERA = 1030,
    IDC_BTN_EVENT = 1031,
    IDC_GROUP_EXTRA = 1032,
    IDC_EDIT_BELL_NUMBER = 1033,
    IDC_GROUP_HTTP_EVENT = 1034,
    IDC_COMBO_EVENT_TYPE = 1036,
    IDC_EDIT_TERMINAL_KEY = 1038,
    IDC_EDIT_TERMINAL_NAME = 1040,
    IDC_EDIT_PRESET = 1042,
    IDC_EDIT_DESCRIPTION = 1044,
    IDC_GROUP_AUDIO_SERVER = 1045,
    IDC_EDIT_LISTEN_PORT = 1047,
    IDC_BTN_HTTP_START = 1048,
    IDC_BTN_HTTP_STOP = 1049,
    IDC_COMBO_RESPONSE_CODE = 1051,
    IDC_EDIT_AUDIO_CLIPS = 1053,
    IDC_EDIT_LOGIN_ID = 1056,
    IDC_EDIT_PASSWORD = 1058,
    IDC_CHECK_HTTPS = 1059,
    IDC_CHECK_HTTPS_INSECURE = 1060,
};

// The About entry's command id.
constexpr int IDM_ABOUTBOX = 0x10;

// The entries the window's context menu holds besides About.
enum EMenuCommand {
    eMenuCopy,
    eMenuSelectAll,
    eMenuFind,
    eMenuSaveLog,
    eMenuAutoSave,
    eMenuClients,
    eMenuRepeat,
    eMenuScenario,
    eMenuCapture,
    eMenuCommandCount,
};

// The device types, the item values of list 1022.
enum EDeviceType {
    eDeviceIdm = 1,
    eDeviceItg = 2,
    eDeviceNewSol = 3,
    eDeviceTwowins = 4,
    eDeviceNewkorea = 5,
    eDeviceHitek = 6,
    eDeviceHttp = 7,
};
