#pragma once
// Setting.xml: opening the store (creating the file from the defaults when it is missing or
// unreadable, keeping an unreadable file aside), completing files of older versions, and clearing
// away what an interrupted save left behind. No GUI and nothing of the network here: the address a
// new file proposes comes from the caller. Called from one thread at a time per file.

#include <string>

#include "config/config_limits.h"

class CXmlCfg;

// The settings file, in the working folder.
constexpr const char* kSettingsFileName = "Setting.xml";
// Where an unreadable settings file is kept, beside the new default file: <path>.bad, or when that
// name is taken <path>.bad.1, <path>.bad.2 and so on.
constexpr const char* kBadSettingsSuffix = ".bad";

// Moves the unreadable file at path aside under the first free name of <path>.bad, <path>.bad.1,
// ... (never over an existing file), as OpenSettingsStore does with Setting.xml; true with
// keptPath set when it was moved, false when it could not be (it then stays where it is). Other
// stores that keep their files whole (the service's state) use the same names.
bool KeepUnreadableFile(const std::string& path, std::string& keptPath);

// How OpenSettingsStore found the file.
enum class ESettingsOpen {
    Loaded,      // read from the file
    Created,     // missing or empty: the store holds the defaults, written to the file if possible
    BadKept,     // unreadable or damaged: moved to a free .bad name, the defaults written as a new file
    BadNotKept,  // unreadable and could not be moved aside: the defaults are used in memory only
                 // and the file must not be overwritten
};

// The XML section of a device type (1 to 7), or null for any other number.
const char* SettingsSectionName(int deviceType);

// "$Setting$$" + section + "$$" + element + "$".
std::string SettingsKey(const char* section, const char* element);

// Loads path into the store. A missing or empty file is replaced by the default text with
// defaultAddress as every IP; a file that holds no complete XML document (unreadable, not XML,
// or cut short) is first moved to the first free name of <path>.bad, <path>.bad.1, ... (never
// over an existing file) so nothing is lost, and keptPath (when not null) receives that name;
// then UpgradeSettings runs. The store's recorded path is path either way.
ESettingsOpen OpenSettingsStore(CXmlCfg& store, const std::string& path, const std::string& defaultAddress,
                                std::string* keptPath = nullptr);

// Completes a loaded store: adds LoginID and Password to an HttpServer section that lacks
// LoginID, or the whole default HttpServer section (with defaultAddress as its IP) to a document
// without one. Changes only the store, never the file.
void UpgradeSettings(CXmlCfg& store, const std::string& defaultAddress);

// Gives the section's element the value (CP949, stored as given). An element the section lacks is
// added as its last child, so keys newer than a file appear with the first save that sets them.
// False, with nothing changed, when the document has no such section.
bool SetOrAddSettingsValue(CXmlCfg& store, const char* section, const char* element, const std::string& value);

// The section of the window's own options (auto-save, ...). Files from before it lack it, and a
// file gains it only when an option is first set, so an unused option changes no byte.
constexpr const char* kWindowSectionName = "Window";

// Sets element of the Window section to value (CP949), adding the element, and the section
// before </Setting>, when missing. Changes only the store; false when the store has no
// </Setting> to add it to.
bool SetWindowOption(CXmlCfg& store, const char* element, const std::string& value);

// Removes from the folder of the settings file at path the temporary files that saves killed
// halfway left there, and nothing else (see CXmlCfg::RemoveStaleSaveFiles). Returns how many
// were removed, -1 when the folder cannot be read. Meant for the program's start.
int RemoveSettingsLeftovers(const std::string& path);

// The log line's message for an open result that needs telling, naming the file as path and the
// kept copy as keptPath; empty otherwise.
std::string SettingsOpenMessage(ESettingsOpen result, const std::string& path, const std::string& keptPath);
