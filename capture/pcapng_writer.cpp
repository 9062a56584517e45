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
    m_eStopped = ECaptureStop::None;
    m_strStopError.clear();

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
    const std::string headers = MakeBlock(kSectionHeaderBlock, section) + MakeBlock(kInterfaceBlock, interface);
    if (!WriteAllBytes(m_hFile, headers.data(), headers.size())) {
        error = std::strerror(errno);
        Close();
        return false;
    }
    m_nWritten = headers.size();
    return true;
}

void CPcapngWriter::AppendPacketBlock(uint64_t timeUs, const void* frame, size_t length,
                                      const std::string& comment, std::string& out)
{
    // Written straight into out (whose size is a whole number of blocks, so a multiple of 4),
    // the fixed part in one piece: this runs for every packet, under a connection's lock.
    const size_t padded = (length + 3) & ~size_t{3};
    const size_t commentBytes = std::min<size_t>(comment.size(), kMaxOptionBytes);
    const size_t options = comment.empty() ? 0 : 4 + ((commentBytes + 3) & ~size_t{3}) + 4;
    const uint32_t total = static_cast<uint32_t>(12 + 20 + padded + options);
    const uint32_t head[7] = {kEnhancedPacketBlock,
                              total,
                              0, // interface 0
                              static_cast<uint32_t>(timeUs >> 32),
                              static_cast<uint32_t>(timeUs),
                              static_cast<uint32_t>(length),
                              static_cast<uint32_t>(length)};
    out.reserve(out.size() + total);
    out.append(reinterpret_cast<const char*>(head), sizeof head);
    out.append(static_cast<const char*>(frame), length);
    out.append(padded - length, '\0');
    if (!comment.empty()) {
        AppendOption(out, kOptionComment, comment);
        Append32(out, kOptionEnd);
    }
    Append32(out, total);
}

void CPcapngWriter::AppendTlsSecretsBlock(const std::string& keyLogLines, std::string& out)
{
    std::string body;
    Append32(body, kTlsKeyLogSecrets);
    Append32(body, static_cast<uint32_t>(keyLogLines.size()));
    body += keyLogLines;
    PadTo4(body);
    out += MakeBlock(kDecryptionSecretsBlock, body);
}

bool CPcapngWriter::WriteBlocks(const std::string& blocks)
{
    if (m_eStopped != ECaptureStop::None || m_hFile < 0)
        return false;
    if (blocks.empty())
        return true;
    if (m_nWritten + blocks.size() > m_nLimit) {
        m_eStopped = ECaptureStop::Limit;
        return false;
    }
    if (!WriteAllBytes(m_hFile, blocks.data(), blocks.size())) {
        // A full disk takes part of the batch: the whole blocks in that part stay in the file.
        const int error = errno;
        const off_t end = ::lseek(m_hFile, 0, SEEK_CUR);
        const uint64_t taken = end > static_cast<off_t>(m_nWritten) ? static_cast<uint64_t>(end) - m_nWritten : 0;
        uint64_t kept = 0;
        while (kept + 8 <= taken) {
            uint32_t length = 0;
            std::memcpy(&length, blocks.data() + kept + 4, sizeof length);
            if (length < 12 || kept + length > taken)
                break;
            kept += length;
        }
        m_nWritten += kept;
        Fail(error);
        return false;
    }
    m_nWritten += blocks.size();
    return true;
}

bool CPcapngWriter::WriteTlsSecrets(const std::string& keyLogLines)
{
    std::string block;
    AppendTlsSecretsBlock(keyLogLines, block);
    return WriteBlocks(block);
}

void CPcapngWriter::Fail(int error)
{
    // A block cut short by a full disk is taken back, so the file still ends on a whole block
    // (m_nWritten counts whole blocks only).
    if (::ftruncate(m_hFile, static_cast<off_t>(m_nWritten)) == 0)
        ::lseek(m_hFile, static_cast<off_t>(m_nWritten), SEEK_SET);
    m_eStopped = ECaptureStop::WriteFailed;
    m_strStopError = std::strerror(error);
}

void CPcapngWriter::Close()
{
    if (m_hFile < 0)
        return;
    ::close(m_hFile);
    m_hFile = -1;
}
