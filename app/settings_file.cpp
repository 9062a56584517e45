#include "app/settings_file.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <sys/stat.h>

#include "config/default_settings.h"
#include "config/xml_cfg.h"
#include "net/local_adapters.h"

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

// True when the file's text (up to its first NUL byte, as the store reads it) is one complete
// XML document. The store keeps what it read before a syntax error, and a truncated file (a
// crash during an old in-place write) would otherwise quietly lose its later sections at the
// next save.
bool IsCompleteDocument(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    pugi::xml_document document;
    // Bytes are taken as they are: CP949 passes through the parser untouched.
    const pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    return result.status == pugi::status_ok && document.document_element();
}

} // namespace

std::string DefaultSettingsAddress()
{
    std::string address;
    if (GetDefaultLocalAddress(address) == 1 && !address.empty())
        return address;
    return kFallbackSettingsAddress;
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

ESettingsOpen OpenSettingsStore(CXmlCfg& store, const std::string& path)
{
    if (store.LoadFile(path.c_str()) && IsCompleteDocument(path)) {
        UpgradeSettings(store);
        return ESettingsOpen::eLoaded;
    }

    ESettingsOpen result = ESettingsOpen::eCreated;
    if (HoldsData(path)) {
        // Unreadable or damaged text is moved aside rather than overwritten by the defaults.
        const std::string badPath = path + kBadSettingsSuffix;
        result = std::rename(path.c_str(), badPath.c_str()) == 0 ? ESettingsOpen::eBadKept
                                                                 : ESettingsOpen::eBadNotKept;
    }

    store.LoadXml(DefaultSettingsText(DefaultSettingsAddress()));
    if (result != ESettingsOpen::eBadNotKept)
        store.Save(); // to the recorded path; when it fails, the next open tries again
    UpgradeSettings(store);
    return result;
}

void UpgradeSettings(CXmlCfg& store)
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
    text.insert(settingClose, DefaultHttpServerSection(DefaultSettingsAddress()));
    store.LoadXml(text);
}

std::string SettingsOpenMessage(ESettingsOpen result, const std::string& path)
{
    if (result == ESettingsOpen::eBadKept)
        return path + " could not be read; kept as " + path + kBadSettingsSuffix + "..";
    if (result == ESettingsOpen::eBadNotKept)
        return path + " could not be read nor moved aside; it is left unchanged and not saved..";
    return std::string();
}
