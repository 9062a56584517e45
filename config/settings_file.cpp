#include "config/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/default_settings.h"
#include "config/file_replace.h"
#include "config/format.h"
#include "config/xml_cfg.h"
#include "config/xml_escape.h"

namespace {

const char* const kSectionNames[] = {"IDM", "ITG", "NewSol", "TwowinsCom", "Newkorea", "Hitek", "HttpServer"};
constexpr int kFirstDeviceType = 1;
constexpr int kLastDeviceType = 7;

// True when the path names something that holds at least one byte (or cannot be examined but
// exists): such a file is worth keeping when it cannot be loaded.
bool HoldsData(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    return !S_ISREG(info.st_mode) || info.st_size > 0;
}

// The n-th name an unreadable file is kept under: <path>.bad, then <path>.bad.1, .2, ...
std::string BadCopyName(const std::string& path, int n)
{
    std::string name = path + kBadSettingsSuffix;
    if (n > 0)
        name += FormatString(".%d", n);
    return name;
}

// Gives the file at from the name to, but only while nothing exists under that name. 0 when
// moved; otherwise the errno, EEXIST when the name is taken.
int MoveWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // The file system cannot rename without replacing: a hard link fails just the same on a
    // taken name, and the old name goes once the new one holds the file.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return errno;
    // Neither is possible here (a folder, or a file system without hard links): look, then rename.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0)
        return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Moves the unreadable file at path to the first free copy name; true with keptPath set when it
// was moved, false when it could not be (it then stays where it is).
bool KeepBadFile(const std::string& path, std::string& keptPath)
{
    for (int n = 0; n <= kMaxBadSettingsCopies; ++n) {
        const std::string candidate = BadCopyName(path, n);
        const int error = MoveWithoutReplacing(path, candidate);
        if (error == 0) {
            keptPath = candidate;
            return true;
        }
        if (error != EEXIST)
            return false;
    }
    return false;
}

} // namespace

bool KeepUnreadableFile(const std::string& path, std::string& keptPath)
{
    return KeepBadFile(path, keptPath);
}

const char* SettingsSectionName(int deviceType)
{
    if (deviceType < kFirstDeviceType || deviceType > kLastDeviceType)
        return nullptr;
    return kSectionNames[deviceType - kFirstDeviceType];
}

std::string SettingsKey(const char* section, const char* element)
{
    std::string key = "$Setting$$";
    key += section;
    key += "$$";
    key += element;
    key += '$';
    return key;
}

ESettingsOpen OpenSettingsStore(CXmlCfg& store, const std::string& path, const std::string& defaultAddress,
                                std::string* keptPath)
{
    if (keptPath != nullptr)
        keptPath->clear();
    // The store keeps what it read before a syntax error; a truncated file (a crash during an old
    // in-place write) would otherwise quietly lose its later sections at the next save.
    if (store.LoadFile(path.c_str()) && store.WasReadWhole()) {
        UpgradeSettings(store, defaultAddress);
        return ESettingsOpen::Loaded;
    }

    ESettingsOpen result = ESettingsOpen::Created;
    if (HoldsData(path)) {
        // Unreadable or damaged text is moved aside rather than overwritten by the defaults.
        std::string kept;
        result = KeepBadFile(path, kept) ? ESettingsOpen::BadKept : ESettingsOpen::BadNotKept;
        if (keptPath != nullptr)
            *keptPath = kept;
    }

    store.LoadXml(DefaultSettingsText(defaultAddress));
    if (result != ESettingsOpen::BadNotKept)
        store.Save(); // to the recorded path; when it fails, the next open tries again
    UpgradeSettings(store, defaultAddress);
    return result;
}

void UpgradeSettings(CXmlCfg& store, const std::string& defaultAddress)
{
    std::string text;
    store.GetXml(text);

    const std::string sectionOpen = "<HttpServer>";
    const std::string sectionClose = "</HttpServer>";
    const size_t open = text.find(sectionOpen);
    if (open != std::string::npos) {
        const size_t close = text.find(sectionClose, open + sectionOpen.size());
        if (close == std::string::npos)
            return;
        const std::string section = text.substr(open, close - open);
        if (section.find("<LoginID>") != std::string::npos)
            return;
        text.insert(close, LoginInsertText());
        store.LoadXml(text);
        return;
    }

    const size_t settingClose = text.find("</Setting>");
    if (settingClose == std::string::npos)
        return;
    text.insert(settingClose, DefaultHttpServerSection(defaultAddress));
    store.LoadXml(text);
}

bool SetOrAddSettingsValue(CXmlCfg& store, const char* section, const char* element, const std::string& value)
{
    if (store.m_TokenList.SetValue(SettingsKey(section, element), value))
        return true;
    std::string text;
    store.GetXml(text);
    const std::string sectionOpen = std::string("<") + section + ">";
    const std::string sectionClose = std::string("</") + section + ">";
    const size_t open = text.find(sectionOpen);
    if (open == std::string::npos)
        return false;
    const size_t close = text.find(sectionClose, open + sectionOpen.size());
    if (close == std::string::npos)
        return false;
    // The closing tag's own indentation stays in front of it; the new line goes before that.
    const size_t lineStart = text.rfind('\n', close);
    const size_t insertAt = lineStart == std::string::npos || lineStart < open ? close : lineStart + 1;
    text.insert(insertAt, std::string("\t\t<") + element + ">" + XmlEscape(value) + "</" + element + ">\r\n");
    return store.LoadXml(text) && store.m_TokenList.SetValue(SettingsKey(section, element), value);
}

bool SetWindowOption(CXmlCfg& store, const char* element, const std::string& value)
{
    if (store.m_TokenList.SetValue(SettingsKey(kWindowSectionName, element), value))
        return true;
    std::string text;
    store.GetXml(text);
    std::string escaped = value;
    XmlEscapeText(escaped);
    const std::string line = std::string("<") + element + ">" + escaped + "</" + element + ">";
    const std::string sectionClose = std::string("</") + kWindowSectionName + ">";
    const size_t close = text.find(sectionClose);
    if (close != std::string::npos) {
        text.insert(close, "\t" + line + "\r\n\t");
    } else {
        const size_t settingClose = text.find("</Setting>");
        if (settingClose == std::string::npos)
            return false;
        text.insert(settingClose, std::string("\t<") + kWindowSectionName + ">\r\n\t\t" + line + "\r\n\t" + sectionClose +
                                      "\r\n");
    }
    return store.LoadXml(text) && store.m_TokenList.GetValue(SettingsKey(kWindowSectionName, element)) == value;
}

int RemoveSettingsLeftovers(const std::string& path)
{
    return CXmlCfg::RemoveStaleSaveFiles(FolderOfPath(path));
}

std::string SettingsOpenMessage(ESettingsOpen result, const std::string& path, const std::string& keptPath)
{
    if (result == ESettingsOpen::BadKept)
        return path + " could not be read; kept as " + keptPath + "..";
    if (result == ESettingsOpen::BadNotKept)
        return path + " could not be read nor moved aside; it is left unchanged and not saved..";
    return std::string();
}
