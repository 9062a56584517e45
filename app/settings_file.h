#pragma once
// Setting.xml: opening the store (creating the file from the defaults when it is missing or
// unreadable) and completing files of older versions. No GUI here.

#include <string>

class CXmlCfg;

// The settings file, in the working folder.
constexpr const char* kSettingsFileName = "Setting.xml";
// Where an unreadable settings file is kept, beside the new default file.
constexpr const char* kBadSettingsSuffix = ".bad";

// How OpenSettingsStore found the file.
enum class ESettingsOpen {
    eLoaded,      // read from the file
    eCreated,     // missing or empty: the store holds the defaults, written to the file if possible
    eBadKept,     // unreadable or damaged: renamed to <path>.bad, the defaults written as a new file
    eBadNotKept,  // unreadable and could not be moved aside: the defaults are used in memory only
                  // and the file must not be overwritten
};

// The local address chosen for new settings, else kFallbackSettingsAddress (192.168.1.203).
std::string DefaultSettingsAddress();

// The XML section of a device type (1 to 7), or null for any other number.
const char* SettingsSectionName(int deviceType);

// "$Setting$$" + section + "$$" + element + "$".
std::string SettingsKey(const char* section, const char* element);

// Loads path into the store. A missing or empty file is replaced by the default text (with the
// default address); a file that holds no complete XML document (unreadable, not XML, or cut
// short) is first renamed to path + ".bad" so nothing is lost; then UpgradeSettings runs. The store's recorded path is path either way.
ESettingsOpen OpenSettingsStore(CXmlCfg& store, const std::string& path = kSettingsFileName);

// Completes a loaded store: adds LoginID and Password to an HttpServer section that lacks
// LoginID, or the whole default HttpServer section to a document without one. Changes only the
// store, never the file.
void UpgradeSettings(CXmlCfg& store);

// The log line's message for an open result that needs telling; empty otherwise.
std::string SettingsOpenMessage(ESettingsOpen result, const std::string& path = kSettingsFileName);
