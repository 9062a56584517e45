#pragma once
// CPcapngWriter: a pcapng file (one section, one Ethernet interface) written whole blocks at a
// time as packets come, so the file is readable up to its last complete block whenever the
// program stops, even by a kill.

#include <cstddef>
#include <cstdint>
#include <string>

// Why a writer stopped taking packets.
enum class ECaptureStop { None, Limit, WriteFailed };

// Not thread-safe: its owner serialises the calls. Move-free; one file per writer.
class CPcapngWriter {
public:
    CPcapngWriter() = default;
    ~CPcapngWriter();
    CPcapngWriter(const CPcapngWriter&) = delete;
    CPcapngWriter& operator=(const CPcapngWriter&) = delete;

    // Creates (or empties) the file with mode 0644 and writes the section header (naming
    // application) and the interface description (naming interfaceDescription, the command)
    // at once. limitBytes bounds the whole file. False with error set to the system's words when
    // the file cannot be created or written.
    bool Open(const std::string& path, const std::string& application,
              const std::string& interfaceDescription, uint64_t limitBytes, std::string& error);

    // Appends to out the packet block of one Ethernet frame taken at timeUs (microseconds since
    // 1970), with a comment when not empty; out must hold whole blocks. Callers gather packets
    // this way and add them with WriteBlocks.
    static void AppendPacketBlock(uint64_t timeUs, const void* frame, size_t length,
                                  const std::string& comment, std::string& out);

    // Appends to out a decryption secrets block holding TLS key log lines (NSS format).
    static void AppendTlsSecretsBlock(const std::string& keyLogLines, std::string& out);

    // Writes whole blocks made by the Append functions to the file at once (one write for all of
    // them). False once the writer has stopped (see Stopped()): blocks that would pass the limit
    // stop it, and so does a failed write, whose part already written is taken back so the file
    // still ends on a whole block.
    bool WriteBlocks(const std::string& blocks);

    // Adds a decryption secrets block holding TLS key log lines (NSS format).
    bool WriteTlsSecrets(const std::string& keyLogLines);

    // Closes the file; further writes are refused. Safe to call twice.
    void Close();

    ECaptureStop Stopped() const { return m_eStopped; }
    // The system's words for a failed write; empty otherwise.
    const std::string& StopError() const { return m_strStopError; }
    // The file's size: a whole number of blocks.
    uint64_t Size() const { return m_nWritten; }
    uint64_t Limit() const { return m_nLimit; }

private:
    void Fail(int error);

    int m_hFile = -1;
    uint64_t m_nLimit = 0;
    uint64_t m_nWritten = 0; // bytes safely in the file: a whole number of blocks
    ECaptureStop m_eStopped = ECaptureStop::None;
    std::string m_strStopError;
};
