#pragma once
// A private temporary folder for tests that touch files; removed with its contents on destruction.

#include <string>

class CTempDir {
public:
    // Creates a fresh folder (mode 0700) under $TMPDIR or /tmp; Path() is empty when that failed.
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    // The folder's absolute path, without a trailing "/".
    const std::string& Path() const { return m_strPath; }

    // Path() + "/" + name.
    std::string File(const std::string& name) const { return m_strPath + "/" + name; }

private:
    std::string m_strPath;
};

// Writes bytes to path, replacing it; true on success.
bool WriteTestFile(const std::string& path, const std::string& bytes);

// Reads the whole file at path into bytes; false when it cannot be read.
bool ReadTestFile(const std::string& path, std::string& bytes);
