#include "config/xml_cfg.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <pugixml.hpp>

#include "config/config_limits.h"
#include "config/file_replace.h"
#include "config/white_space.h"
#include "config/xml_escape.h"

namespace {

// The name of Save's temporary file: the prefix and mkostemp's six unique letters or digits.
constexpr const char* kSaveFilePrefix = kReplaceFilePrefix;
constexpr size_t kSaveFileUniqueChars = kReplaceFileUniqueChars;

// The element's own text: its text runs outside child elements joined in order. The parser has
// already resolved entities and CDATA and turned CR LF and lone CR into LF.
std::string CharacterContent(const pugi::xml_node& element)
{
    std::string content;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            content += child.value();
    }
    return content;
}

pugi::xml_node FirstChildElement(const pugi::xml_node& node)
{
    pugi::xml_node child = node.first_child();
    while (child && child.type() != pugi::node_element)
        child = child.next_sibling();
    return child;
}

pugi::xml_node NextElement(const pugi::xml_node& node)
{
    pugi::xml_node next = node.next_sibling();
    while (next && next.type() != pugi::node_element)
        next = next.next_sibling();
    return next;
}

// The last element in document order: the parser appends an element as soon as it sees "<name",
// so after an error inside a start tag this is the element whose start tag never completed.
pugi::xml_node LastElement(const pugi::xml_node& document)
{
    pugi::xml_node last;
    pugi::xml_node node = document;
    for (;;) {
        pugi::xml_node lastChild;
        for (pugi::xml_node child = FirstChildElement(node); child; child = NextElement(child))
            lastChild = child;
        if (!lastChild)
            return last;
        last = lastChild;
        node = lastChild;
    }
}

// Adds the root and everything below it in document order (an element before its children),
// without recursion so that a deeply nested document cannot exhaust the stack. The walk stops at
// skip, the element whose start tag was cut off by a syntax error (the last one read), and leaves
// out elements deeper than kMaxXmlDepth.
void WalkTree(const pugi::xml_node& root, const pugi::xml_node& skip, CTokenList& tokens)
{
    std::vector<size_t> parentKeyLengths;
    std::string key;
    pugi::xml_node node = root;
    while (node && node != skip) {
        const bool tooDeep = parentKeyLengths.size() >= kMaxXmlDepth;
        parentKeyLengths.push_back(key.size());
        if (!tooDeep) {
            key += '$';
            key += node.name();
            key += '$';
            tokens.Add(CToken(key, TrimWhiteSpace(CharacterContent(node))));
            const pugi::xml_node firstChild = FirstChildElement(node);
            if (firstChild) {
                node = firstChild;
                continue;
            }
        }
        // Leave finished elements until one has a next sibling.
        for (;;) {
            key.resize(parentKeyLengths.back());
            parentKeyLengths.pop_back();
            if (node == root) {
                node = pugi::xml_node();
                break;
            }
            const pugi::xml_node next = NextElement(node);
            if (next) {
                node = next;
                break;
            }
            node = node.parent();
        }
    }
}

// The element name of a key: the text between its last two "$". It is taken from the whole key
// whatever its length; cutting long keys short would write a name that does not read back.
std::string NameOfKey(const std::string& key)
{
    size_t end = key.rfind('$');
    if (end == std::string::npos)
        return key;
    const size_t start = end == 0 ? std::string::npos : key.rfind('$', end - 1);
    if (start == std::string::npos)
        return key.substr(0, end);
    return key.substr(start + 1, end - start - 1);
}

// A name as written: "%" and what follows only keep keys apart.
std::string_view WrittenName(const std::string& name)
{
    std::string_view view(name);
    return view.substr(0, view.find('%'));
}

// Whether key lies inside the element whose key is openKey: openKey is a proper prefix of it.
// Keys are built from the exact names, so the comparison is exact; an equal key is a sibling of
// the same name and closes the open element instead of nesting into it.
bool IsInside(const std::string& key, const std::string& openKey)
{
    return key.size() > openKey.size() && key.compare(0, openKey.size(), openKey) == 0;
}

// Writes count TABs.
void AppendTabs(std::string& out, size_t count)
{
    out.append(count, '\t');
}

// Reads the whole regular file; false when it cannot be opened or read, is empty, or is too large. The
// text ends at the file's first NUL byte.
bool ReadWholeFile(const std::string& path, std::string& text)
{
    // Non-blocking, so that a FIFO in the file's place cannot stall the open; only a regular
    // file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        info.st_size > kMaxXmlFileBytes) {
        ::close(fd);
        return false;
    }
    std::string buffer(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    if (done < buffer.size())
        return false;
    const size_t nul = buffer.find('\0');
    if (nul != std::string::npos)
        buffer.resize(nul);
    text.swap(buffer);
    return true;
}

// Whether name is one Save gives its temporary file: the prefix, then exactly six characters of
// the set mkostemp draws from.
bool IsSaveFileName(const std::string& name)
{
    const std::string prefix = kSaveFilePrefix;
    if (name.size() != prefix.size() + kSaveFileUniqueChars || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit)
            return false;
    }
    return true;
}

} // namespace

bool CTokenList::Add(const CToken& token)
{
    m_vecTokens.push_back(token);
    m_mapValues[token.m_strKey] = token.m_strValue;
    return true;
}

const std::string& CTokenList::GetValue(const std::string& key) const
{
    static const std::string empty;
    const auto found = m_mapValues.find(key);
    return found == m_mapValues.end() ? empty : found->second;
}

bool CTokenList::SetValue(const std::string& key, const std::string& value)
{
    for (CToken& token : m_vecTokens) {
        if (token.m_strKey == key) {
            token.m_strValue = value;
            m_mapValues[key] = value;
            return true;
        }
    }
    return false;
}

void CTokenList::Clear()
{
    m_vecTokens.clear();
    m_mapValues.clear();
}

bool CXmlCfg::LoadFile(const char* path)
{
    if (path != nullptr)
        m_strPath = path;
    m_bReadWhole = false;
    std::string text;
    if (!ReadWholeFile(m_strPath, text))
        return false;
    return LoadXml(text);
}

bool CXmlCfg::LoadXml(const std::string& text)
{
    m_bReadWhole = false;
    m_TokenList.Clear();
    m_vecOpenKeys.clear();
    m_vecOpenNames.clear();

    // The parser works in place, so it gets a private copy. The terminating NUL is handed over as
    // part of the buffer: the parser overwrites the last byte it is given, and this way that byte
    // is never part of the content read so far. Bytes are taken as they are (no conversion, no
    // validation, any encoding declaration ignored), so CP949 passes through untouched.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    pugi::xml_document document;
    const unsigned int options =
        pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata;
    const pugi::xml_parse_result result =
        document.load_buffer_inplace(buffer.data(), buffer.size(), options, pugi::encoding_utf8);

    // After an error the tree keeps what was read so far; an element whose start tag was cut off
    // is not an element yet.
    pugi::xml_node unfinished;
    if (result.status == pugi::status_bad_start_element || result.status == pugi::status_bad_attribute)
        unfinished = LastElement(document);

    // Only the first element is the root; markup after it is not part of the document.
    const pugi::xml_node root = FirstChildElement(document);
    if (!root || root == unfinished || root.name()[0] == '\0')
        return false;
    WalkTree(root, unfinished, m_TokenList);
    m_bReadWhole = result.status == pugi::status_ok;
    return true;
}

bool CXmlCfg::GetXml(std::string& out)
{
    out.clear();
    m_vecOpenKeys.clear();
    m_vecOpenNames.clear();
    // Set whenever the output ends with a line end, so that the next end tag is indented.
    bool freshLine = false;

    const auto closeTop = [&] {
        const std::string name = m_vecOpenNames.back();
        m_vecOpenKeys.pop_back();
        m_vecOpenNames.pop_back();
        if (freshLine)
            AppendTabs(out, m_vecOpenNames.size());
        out += "</";
        out += WrittenName(name);
        out += ">\r\n";
        freshLine = true;
    };

    for (const CToken& token : m_TokenList.GetTokens()) {
        const std::string name = NameOfKey(token.m_strKey);
        // Close the open elements that do not contain this one.
        while (!m_vecOpenKeys.empty() && !IsInside(token.m_strKey, m_vecOpenKeys.back()))
            closeTop();
        AppendTabs(out, m_vecOpenNames.size());
        m_vecOpenKeys.push_back(token.m_strKey);
        m_vecOpenNames.push_back(name);
        out += '<';
        out += WrittenName(name);
        out += '>';
        const std::string value = TrimWhiteSpace(token.m_strValue);
        if (!value.empty()) {
            out += XmlEscape(value);
            freshLine = false;
        } else {
            out += "\r\n";
            freshLine = true;
        }
    }
    while (!m_vecOpenKeys.empty())
        closeTop();
    return true;
}

bool CXmlCfg::Save(const char* path)
{
    const std::string target = (path != nullptr && path[0] != '\0') ? std::string(path) : m_strPath;
    if (target.empty())
        return false;
    std::string text;
    GetXml(text);
    return ReplaceFileContents(target, text);
}

int CXmlCfg::RemoveStaleSaveFiles(const std::string& folder, int minAgeSeconds)
{
    const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return -1;
    DIR* listing = ::fdopendir(folderFd);
    if (listing == nullptr) {
        ::close(folderFd);
        return -1;
    }
    const time_t now = ::time(nullptr);
    const uid_t me = ::geteuid();
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!IsSaveFileName(name))
            continue;
        struct stat info {};
        // Never follows a link: only a regular file of this user under our own name is ours.
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != me)
            continue;
        // A save in progress (of this or another instance) keeps touching its file; only one that
        // has lain still long enough is a leftover.
        if (now - info.st_mtime < minAgeSeconds)
            continue;
        if (::unlinkat(folderFd, name.c_str(), 0) == 0)
            ++removed;
    }
    ::closedir(listing); // closes folderFd too
    return removed;
}
