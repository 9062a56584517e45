#include "capture/pcapng_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "config/write_all.h"

namespace {

constexpr uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
constexpr uint32_t kInterfaceBlock = 0x00000001;
constexpr uint32_t kEnhancedPacketBlock = 0x00000006;
constexpr uint32_t kDecryptionSecretsBlock = 0x0000000A;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr uint32_t kTlsKeyLogSecrets = 0x544C534B;
constexpr uint16_t kLinkTypeEthernet = 1;
constexpr uint32_t kSnapLength = 262144;

constexpr uint16_t kOptionEnd = 0;
constexpr uint16_t kOptionComment = 1;
constexpr uint16_t kShbUserApplication = 4;
constexpr uint16_t kIfName = 2;
constexpr uint16_t kIfDescription = 3;
constexpr uint16_t kIfTimeResolution = 9;
constexpr uint8_t kMicroseconds = 6;

// pcapng fields are in the writer's byte order, given by the magic in the section header.
void Append16(std::string& out, uint16_t value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void Append32(std::string& out, uint32_t value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PadTo4(std::string& out)
{
    out.append((4 - out.size() % 4) % 4, '\0');
}

// An option's length is 16 bits: a longer text is cut, never the block.
constexpr size_t kMaxOptionBytes = 0xFFF0;

void AppendOption(std::string& out, uint16_t code, const std::string& value)
{
    const size_t length = std::min(value.size(), kMaxOptionBytes);
    Append16(out, code);
    Append16(out, static_cast<uint16_t>(length));
    out.append(value, 0, length);
    PadTo4(out);
}

// Wraps a block body (everything after type and length) into a whole block.
std::string MakeBlock(uint32_t type, const std::string& body)
{
    const uint32_t total = static_cast<uint32_t>(12 + body.size());
    std::string block;
    block.reserve(total);
    Append32(block, type);
    Append32(block, total);
    block += body;
    Append32(block, total);
    return block;
}

} // namespace

CPcapngWriter::~CPcapngWriter()
{
    Close();
}

bool CPcapngWriter::Open(const std::string& path, const std::string& application,
                         const std::string& interfaceDescription, uint64_t limitBytes,
                         std::string& error)
{
    Close();
    m_hFile = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_hFile < 0) {
        error = std::strerror(errno);
        return false;
    }
    m_nLimit = limitBytes;
    m_nWritten = 0;
    m_strBuffer.clear();
    m_eStopped = ECaptureStop::None;
    m_strStopError.clear();
    m_tpLastFlush = std::chrono::steady_clock::now();

    std::string section;
    Append32(section, kByteOrderMagic);
    Append16(section, 1); // version 1.0
    Append16(section, 0);
    Append32(section, 0xFFFFFFFF); // section length not known
    Append32(section, 0xFFFFFFFF);
    AppendOption(section, kShbUserApplication, application);
    Append32(section, kOptionEnd);

    std::string interface;
    Append16(interface, kLinkTypeEthernet);
    Append16(interface, 0);
    Append32(interface, kSnapLength);
    AppendOption(interface, kIfName, "kestrune");
    AppendOption(interface, kIfDescription, interfaceDescription);
    AppendOption(interface, kIfTimeResolution, std::string(1, static_cast<char>(kMicroseconds)));
    Append32(interface, kOptionEnd);

    // The headers are written even past a tiny limit: a file without them is no capture.
    m_strBuffer = MakeBlock(kSectionHeaderBlock, section) + MakeBlock(kInterfaceBlock, interface);
    if (!Flush()) {
        error = m_strStopError;
        Close();
        return false;
    }
    return true;
}

void CPcapngWriter::AppendPacketBlock(uint64_t timeUs, const void* frame, size_t length,
                                      const std::string& comment, std::string& out)
{
    // Written straight into out (whose size is a whole number of blocks, so a multiple of 4):
    // this runs for every packet, under the capture's lock.
    const size_t padded = (length + 3) & ~size_t{3};
    const size_t commentBytes = std::min<size_t>(comment.size(), kMaxOptionBytes);
    const size_t options = comment.empty() ? 0 : 4 + ((commentBytes + 3) & ~size_t{3}) + 4;
    const uint32_t total = static_cast<uint32_t>(12 + 20 + padded + options);
    out.reserve(out.size() + total);
    Append32(out, kEnhancedPacketBlock);
    Append32(out, total);
    Append32(out, 0); // interface 0
    Append32(out, static_cast<uint32_t>(timeUs >> 32));
    Append32(out, static_cast<uint32_t>(timeUs));
    Append32(out, static_cast<uint32_t>(length));
    Append32(out, static_cast<uint32_t>(length));
    out.append(static_cast<const char*>(frame), length);
    out.append(padded - length, '\0');
    if (!comment.empty()) {
        AppendOption(out, kOptionComment, comment);
        Append32(out, kOptionEnd);
    }
    Append32(out, total);
}

bool CPcapngWriter::WriteBlocks(const std::string& blocks)
{
    if (m_eStopped != ECaptureStop::None || m_hFile < 0)
        return false;
    return blocks.empty() || AddBlock(blocks);
}

bool CPcapngWriter::WriteTlsSecrets(const std::string& keyLogLines)
{
    if (m_eStopped != ECaptureStop::None || m_hFile < 0)
        return false;
    std::string body;
    Append32(body, kTlsKeyLogSecrets);
    Append32(body, static_cast<uint32_t>(keyLogLines.size()));
    body += keyLogLines;
    PadTo4(body);
    return AddBlock(MakeBlock(kDecryptionSecretsBlock, body));
}

bool CPcapngWriter::AddBlock(const std::string& block)
{
    if (Size() + block.size() > m_nLimit) {
        Flush();
        if (m_eStopped == ECaptureStop::None)
            m_eStopped = ECaptureStop::Limit;
        return false;
    }
    m_strBuffer += block;
    const auto now = std::chrono::steady_clock::now();
    if (m_strBuffer.size() >= kPcapngBufferBytes || now - m_tpLastFlush >= kPcapngFlushInterval)
        return Flush();
    return true;
}

bool CPcapngWriter::Flush()
{
    m_tpLastFlush = std::chrono::steady_clock::now();
    if (m_hFile < 0 || m_strBuffer.empty())
        return m_eStopped != ECaptureStop::WriteFailed;
    if (!WriteAllBytes(m_hFile, m_strBuffer.data(), m_strBuffer.size())) {
        Fail(errno);
        return false;
    }
    m_nWritten += m_strBuffer.size();
    m_strBuffer.clear();
    return true;
}

void CPcapngWriter::Fail(int error)
{
    // A block cut short by a full disk is taken back, so the file still ends on a whole block.
    if (::ftruncate(m_hFile, static_cast<off_t>(m_nWritten)) == 0)
        ::lseek(m_hFile, static_cast<off_t>(m_nWritten), SEEK_SET);
    m_strBuffer.clear();
    m_strBuffer.shrink_to_fit();
    m_eStopped = ECaptureStop::WriteFailed;
    m_strStopError = std::strerror(error);
}

void CPcapngWriter::Close()
{
    if (m_hFile < 0)
        return;
    Flush();
    ::close(m_hFile);
    m_hFile = -1;
    std::string().swap(m_strBuffer);
}
