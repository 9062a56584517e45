#pragma once
// CFormSettings: the form <-> Setting.xml. Which control each key of a device type's section
// fills, and where it is saved from; the audio-clip panel keeps the TLS files it shows. Every
// load and save opens the file afresh, so an edit made beside the window is never overwritten
// by stale values. GUI thread only.

#include <string>

#include "app/control_ids.h"

class CAudioClipPanel;
class CDialogHost;
class CXmlCfg;

class CFormSettings {
public:
    // host and clips: the main window and its audio-clip panel, which outlive this.
    CFormSettings(CDialogHost& host, CAudioClipPanel& clips);

    // Fills the form from Setting.xml for the type selected in 1022 (creating the file when it
    // is missing); a type without a section loads nothing.
    void Load();
    // Writes the form into the section of deviceType and rewrites the file atomically; a file
    // that could not be read and not be moved aside is left as it is.
    void Save(EDeviceType deviceType);

private:
    // The HttpServer keys beyond IP, Port and CameraID; loading starts no change handler.
    void LoadHttp(const CXmlCfg& store);
    void SaveHttp(CXmlCfg& store);

    CDialogHost* m_pHost;
    CAudioClipPanel* m_pClips;
};
