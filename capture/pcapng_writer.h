#pragma once
// CPcapngWriter: a pcapng file (one section, one Ethernet interface) written block by block as
// packets come, so the file is readable up to its last complete block whenever the program
// stops, even by a kill.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// Bytes gathered before they are written out; the writer also writes what it holds once a
// second (kPcapngFlushInterval) and when closed.
constexpr size_t kPcapngBufferBytes = 64 * 1024;
constexpr std::chrono::milliseconds kPcapngFlushInterval{1000};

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

    // Adds whole blocks made by AppendPacketBlock. False once the writer has stopped (see
    // Stopped()); blocks that would pass the limit stop it.
    bool WriteBlocks(const std::string& blocks);

    // Adds a decryption secrets block holding TLS key log lines (NSS format).
    bool WriteTlsSecrets(const std::string& keyLogLines);

    // Writes out what is gathered. False when the write failed (the writer then stops).
    bool Flush();

    // Flushes and closes the file; further writes are refused. Safe to call twice.
    void Close();

    ECaptureStop Stopped() const { return m_eStopped; }
    // The system's words for a failed write; empty otherwise.
    const std::string& StopError() const { return m_strStopError; }
    // The file's size as far as it is written or gathered.
    uint64_t Size() const { return m_nWritten + m_strBuffer.size(); }

private:
    bool AddBlock(const std::string& block);
    void Fail(int error);

    int m_hFile = -1;
    uint64_t m_nLimit = 0;
    uint64_t m_nWritten = 0; // bytes safely in the file: a whole number of blocks
    std::string m_strBuffer;
    std::chrono::steady_clock::time_point m_tpLastFlush;
    ECaptureStop m_eStopped = ECaptureStop::None;
    std::string m_strStopError;
};
