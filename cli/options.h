#pragma once
// "--name value" options of the CLI commands.

#include <map>
#include <string>
#include <vector>

class CCliOptions {
public:
    // Parses args as "--name value" pairs, each name one of allowed (written without "--").
    // False with Error() set for an unknown option, a missing value, a repeated option or a stray
    // argument.
    bool Parse(const std::vector<std::string>& args, const std::vector<std::string>& allowed);

    bool Has(const std::string& name) const { return m_values.count(name) != 0; }

    // The value as given (UTF-8), or fallback.
    std::string GetUtf8(const std::string& name, const std::string& fallback = std::string()) const;

    // The value converted to CP949 for the core, or fallback (already CP949).
    std::string GetAnsi(const std::string& name, const std::string& fallback = std::string()) const;

    // The value as a decimal integer in [min, max], or fallback when the option is absent.
    // False with Error() set when the value is not such a number.
    bool GetNumber(const std::string& name, long long min, long long max, long long fallback,
                   long long& out);

    const std::string& Error() const { return m_strError; }

private:
    std::map<std::string, std::string> m_values;
    std::string m_strError;
};

// Parses a whole decimal integer (optional sign) in [min, max]; false for anything else.
bool ParseInteger(const std::string& text, long long min, long long max, long long& out);
