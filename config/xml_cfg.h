#pragma once
// CXmlCfg: a small XML document held as a flat list of values addressed by path keys.
//
// A path key names the chain of elements from the root down, each as "$name$":
// "$Setting$$IDM$$IP$". In the last component, text from the first "%" on only keeps keys apart
// and is never written as part of the name. All text is CP949 bytes; nothing is converted.
// A store is used by one thread at a time and is never copied.

#include <string>
#include <unordered_map>
#include <vector>

// One element: its path key and its own character content.
class CToken {
public:
    CToken() = default;
    CToken(std::string key, std::string value) : m_strKey(std::move(key)), m_strValue(std::move(value)) {}
    virtual ~CToken() = default;
    CToken(const CToken&) = default;
    CToken& operator=(const CToken&) = default;

    std::string m_strKey;
    std::string m_strValue;
};

// The document's elements in document order, with a key -> value table.
class CTokenList {
public:
    CTokenList() = default;
    virtual ~CTokenList() = default;

    // Appends a copy of the token; the table takes its value (the later of two equal keys wins).
    // Always true.
    bool Add(const CToken& token);

    // The value of the key (byte-exact, case-sensitive), or a shared empty text. The reference
    // stays valid until the list is next changed.
    const std::string& GetValue(const std::string& key) const;

    // Gives the first token with the key the value (stored untrimmed) and updates the table.
    // False, with nothing changed or created, when no element has the key.
    bool SetValue(const std::string& key, const std::string& value);

    // Removes every token and table entry.
    void Clear();

    const std::vector<CToken>& GetTokens() const { return m_vecTokens; }

private:
    std::vector<CToken> m_vecTokens;
    std::unordered_map<std::string, std::string> m_mapValues;
};

class CXmlCfg {
public:
    // How long a temporary file of Save must have lain unchanged before RemoveStaleSaveFiles takes
    // it for the leftover of a save that was killed halfway.
    static constexpr int kStaleSaveFileSeconds = 60;

    CXmlCfg() = default;
    virtual ~CXmlCfg() = default;
    CXmlCfg(const CXmlCfg&) = delete;
    CXmlCfg& operator=(const CXmlCfg&) = delete;

    // Records path (when given and not null) as the store's path, then reads that file up to its
    // first NUL byte and loads it. False when the file is missing, empty or unreadable (contents
    // unchanged, path still recorded) or when LoadXml fails.
    bool LoadFile(const char* path = nullptr);

    // Replaces the contents with the document's elements. The bytes are taken as they are (CP949
    // passes into names and values, an encoding declaration converts nothing); a value is the
    // element's own text runs joined, entities and CDATA resolved, CR LF and lone CR as LF,
    // trimmed. True when the text has a complete root start tag; after a syntax error later on,
    // the elements read before it are kept with their content so far (true), and markup after the
    // root element is not read. Elements nested deeper than 64 levels are left out. False leaves
    // the store empty. The recorded path stays.
    bool LoadXml(const std::string& text);

    // Writes the document into out: one element per line ended by CR LF, TAB indentation per
    // depth, values trimmed and escaped, an element without a value as a start tag and an end tag
    // on lines of their own; an element with a value and children has the first child follow the
    // value on its line. Two elements with the same key stay siblings. Always true.
    bool GetXml(std::string& out);

    // Writes the document to path, or to the recorded path when path is null or empty. The text
    // goes to a temporary file in the same folder (mode 0600), flushed to disk and renamed over
    // the target, so the old file stays intact when anything fails. True when all was written.
    bool Save(const char* path = nullptr);

    // True when the last LoadXml (or LoadFile) read one complete document: a root element, closed,
    // and no syntax error anywhere. False before any load, after a failed one, and after one that
    // kept only what came before an error. Lets a caller tell a damaged file from a whole one
    // without reading it a second time.
    bool WasReadWhole() const { return m_bReadWhole; }

    // Removes from folder the temporary files Save leaves when it is killed halfway: regular files
    // of this user named ".kestrune-save." and six letters or digits, last changed at least
    // minAgeSeconds ago. Anything else (other names, links, folders, fresh files a save may be
    // writing right now) stays. Returns how many were removed, -1 when the folder cannot be read.
    static int RemoveStaleSaveFiles(const std::string& folder, int minAgeSeconds = kStaleSaveFileSeconds);

    // The path recorded by LoadFile; empty after construction.
    const std::string& GetPath() const { return m_strPath; }

    CTokenList m_TokenList;

private:
    std::vector<std::string> m_vecOpenKeys;
    std::vector<std::string> m_vecOpenNames;
    std::string m_strPath;
    bool m_bReadWhole = false;
};
