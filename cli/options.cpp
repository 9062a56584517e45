#include "cli/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "config/encoding.h"

bool CCliOptions::Parse(const std::vector<std::string>& args, const std::vector<std::string>& allowed)
{
    m_values.clear();
    m_strError.clear();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            m_strError = "unexpected argument '" + arg + "'";
            return false;
        }
        const std::string name = arg.substr(2);
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            m_strError = "unknown option '" + arg + "'";
            return false;
        }
        if (i + 1 >= args.size()) {
            m_strError = "option '" + arg + "' needs a value";
            return false;
        }
        if (Has(name)) {
            m_strError = "option '" + arg + "' given twice";
            return false;
        }
        m_values[name] = args[++i];
    }
    return true;
}

std::string CCliOptions::GetUtf8(const std::string& name, const std::string& fallback) const
{
    const auto found = m_values.find(name);
    return found == m_values.end() ? fallback : found->second;
}

std::string CCliOptions::GetAnsi(const std::string& name, const std::string& fallback) const
{
    const auto found = m_values.find(name);
    return found == m_values.end() ? fallback : Utf8ToAnsi(found->second);
}

bool CCliOptions::GetNumber(const std::string& name, long long min, long long max,
                            long long fallback, long long& out)
{
    const auto found = m_values.find(name);
    if (found == m_values.end()) {
        out = fallback;
        return true;
    }
    if (!ParseInteger(found->second, min, max, out)) {
        m_strError = "--" + name + " takes a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not '" + found->second + "'";
        return false;
    }
    return true;
}

bool ParseInteger(const std::string& text, long long min, long long max, long long& out)
{
    if (text.empty() || text.find_first_not_of("+-0123456789") != std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < min || value > max)
        return false;
    out = value;
    return true;
}
