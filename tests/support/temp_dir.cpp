/*
 * Creates a uniquely named folder on construction and deletes its whole tree on destruction, with
 * two helpers that move entire files between disk and a string. An empty path is the one sign of
 * failure, and the destructor then touches nothing.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

CTempDir::CTempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && base[0] != '\0') ? base : "/tmp";
    pattern += "/kestrune-test.XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern holds the real name only after
    // success.
    if (::mkdtemp(pattern.data()) != nullptr)
        m_strPath = pattern;
}

CTempDir::~CTempDir()
{
    if (m_strPath.empty())
        return;
    std::error_code error;
    // Tests may leave read-only folders behind; open them up so everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(m_strPath, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory(error))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
    }
    // The iteration visits the entries below the root but not the root itself, which needs its own
    // permissions back before removal.
    std::filesystem::permissions(m_strPath, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(m_strPath, error);
}

bool WriteTestFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing first lets a late write error, such as a full disk, show in the result.
    return static_cast<bool>(out.flush());
}

bool ReadTestFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}
