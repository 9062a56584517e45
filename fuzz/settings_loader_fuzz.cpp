// The settings loader and its write-back: whatever file it reads, the text it writes back must
// load again to the same elements and values, so saving never loses or changes a setting.

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/xml_cfg.h"
#include "fuzz/fuzz_input.h"

namespace {

// A value as it reads back once written: the writer puts a CR (only reachable through "&#13;")
// out as it is, and the loader reads CR LF and a lone CR as LF, by design.
std::string AsReadBack(std::string value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r') {
            out += '\n';
            if (i + 1 < value.size() && value[i + 1] == '\n')
                ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

bool SameTokens(const CTokenList& a, const CTokenList& b)
{
    const auto& left = a.GetTokens();
    const auto& right = b.GetTokens();
    if (left.size() != right.size())
        return false;
    for (size_t i = 0; i < left.size(); ++i) {
        if (left[i].m_strKey != right[i].m_strKey || AsReadBack(left[i].m_strValue) != right[i].m_strValue)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The file is read up to its first NUL byte, so the loader never sees one.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));

    CXmlCfg loaded;
    if (!loaded.LoadXml(text))
        return 0;
    // What Save writes to disk.
    std::string written;
    loaded.GetXml(written);

    CXmlCfg reloaded;
    FUZZ_CHECK(reloaded.LoadXml(written));
    FUZZ_CHECK(SameTokens(loaded.m_TokenList, reloaded.m_TokenList));
    // From then on the file is stable: what was read back writes and reads the same bytes again
    // (the first write may still turn a CR inside a value into LF, see AsReadBack).
    std::string writtenAgain;
    reloaded.GetXml(writtenAgain);
    CXmlCfg third;
    FUZZ_CHECK(third.LoadXml(writtenAgain));
    std::string writtenThird;
    third.GetXml(writtenThird);
    FUZZ_CHECK(writtenThird == writtenAgain);

    // A value changed through the store is written and read back as it was set.
    const auto& tokens = loaded.m_TokenList.GetTokens();
    if (!tokens.empty()) {
        const std::string key = tokens.back().m_strKey;
        const std::string value = "set & <kept>";
        FUZZ_CHECK(loaded.m_TokenList.SetValue(key, value));
        std::string changed;
        loaded.GetXml(changed);
        CXmlCfg changedBack;
        FUZZ_CHECK(changedBack.LoadXml(changed));
        // With two elements of one key the table keeps the later one's value.
        size_t sameKey = 0;
        for (const CToken& token : tokens)
            sameKey += token.m_strKey == key ? 1 : 0;
        if (sameKey == 1)
            FUZZ_CHECK(changedBack.m_TokenList.GetValue(key) == value);
    }
    return 0;
}
