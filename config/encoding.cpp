#include "config/encoding.h"

#include <cerrno>
#include <iconv.h>

namespace {

// One iconv conversion descriptor, owned; opened lazily once per thread and direction.
class CIconv {
public:
    CIconv(const char* to, const char* from) : m_hConv(iconv_open(to, from)) {}
    ~CIconv()
    {
        if (IsOpen())
            iconv_close(m_hConv);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;

    bool IsOpen() const { return m_hConv != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_hConv; }

private:
    iconv_t m_hConv;
};

// Length of the UTF-8 sequence that starts with this byte; 1 for a byte that cannot start one.
size_t Utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

// Converts the whole input; each sequence iconv refuses is replaced by "?" and skipped.
// fromUtf8 decides how much a refused sequence covers: a whole UTF-8 character that is valid but
// unrepresentable, or a single byte otherwise.
std::string Convert(CIconv& conv, const std::string& input, bool fromUtf8)
{
    std::string out;
    if (input.empty())
        return out;
    if (!conv.IsOpen())
        return std::string(input.size(), '?');

    iconv(conv.Get(), nullptr, nullptr, nullptr, nullptr); // reset shift state
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(conv.Get(), &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (result != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ (malformed or unrepresentable) or EINVAL (cut off at the end): one "?".
        size_t skip = 1;
        if (fromUtf8 && errno == EILSEQ) {
            const size_t length = Utf8SequenceLength(static_cast<unsigned char>(*in));
            bool wellFormed = length > 1 && length <= inLeft;
            for (size_t i = 1; wellFormed && i < length; ++i)
                wellFormed = (static_cast<unsigned char>(in[i]) & 0xC0) == 0x80;
            if (wellFormed)
                skip = length;
        }
        if (errno == EINVAL)
            skip = inLeft;
        out += '?';
        in += skip;
        inLeft -= skip;
        iconv(conv.Get(), nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any pending shift sequence.
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(conv.Get(), nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    return out;
}

} // namespace

std::string AnsiToUtf8(std::string text)
{
    thread_local CIconv conv("UTF-8", "CP949");
    std::string utf8 = Convert(conv, text, false);
    // A C string is what callers put on the wire: it ends at the first NUL.
    const size_t nul = utf8.find('\0');
    if (nul != std::string::npos)
        utf8.resize(nul);
    return utf8;
}

std::string Utf8ToAnsi(std::string text)
{
    thread_local CIconv conv("CP949", "UTF-8");
    return Convert(conv, text, true);
}
