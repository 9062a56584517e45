// The daily log file: lines from many threads reach it in UTF-8 without waiting for the disk, a
// failing write keeps the lines and says so once, and stopping writes everything.
#include "emulators/log_file_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "config/encoding.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

// Collects the writer's failure messages (called on its thread).
class CMessages {
public:
    // The handler keeps a pointer to this object, so the object must outlive the writer. The tests
    // declare it before the writer, which makes it the later of the two to be destroyed.
    CLogFileWriter::FailureHandler Handler()
    {
        return [this](bool failed, const std::string& message) {
            std::lock_guard<std::mutex> guard(m_mtxMessages);
            m_vecMessages.push_back((failed ? "failed: " : "recovered: ") + message);
        };
    }
    // Returns a copy made under the lock, so a test can look through the messages while the
    // writer's thread adds more.
    std::vector<std::string> Get() const
    {
        std::lock_guard<std::mutex> guard(m_mtxMessages);
        return m_vecMessages;
    }

private:
    // Mutable so that the const Get can lock it.
    mutable std::mutex m_mtxMessages;
    std::vector<std::string> m_vecMessages;
};

// A file that cannot be read counts as empty, which lets the polling loops start before the writer
// has created it.
std::string FileText(const std::string& path)
{
    std::string bytes;
    return ReadTestFile(path, bytes) ? bytes : std::string();
}

} // namespace

TEST(LogFileWriter, DailyNameCarriesTheLocalDate)
{
    // tm counts years from 1900 and months from 0, so 126, 0 and 5 stand for 5 January 2026.
    struct tm local {};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 5;
    // Noon is far from both ends of the day, so a clock change of an hour cannot move the date.
    local.tm_hour = 12;
    // Lets mktime work out whether summer time applies; the zero from the initializer would claim
    // that it does not.
    local.tm_isdst = -1;
    EXPECT_EQ(DailyLogFileName(std::mktime(&local)), "kestrune-20260105.log");
}

TEST(LogFileWriter, LinesFromThreadsArriveInOrderWithinTheFlushTime)
{
    CTempDir dir;
    CMessages messages;
    CLogFileWriter writer(dir.File("logs"), messages.Handler());
    writer.Start();
    constexpr int kLinesPerThread = 5000;
    auto produce = [&writer](char name) {
        for (int i = 0; i < kLinesPerThread; ++i)
            writer.AddLine(std::string(1, name) + " " + std::to_string(i));
    };
    std::thread first(produce, 'A');
    std::thread second(produce, 'B');
    first.join();
    second.join();
    // Added after both threads have been joined, so it must be the last line of the file. It goes
    // in as ANSI text and is expected back as UTF-8.
    writer.AddLines({Utf8ToAnsi("12:00:00 음원 재생")});

    // Written by the writer's own turn, before any stop: the file is complete while it runs.
    const std::string path = writer.CurrentPath();
    EXPECT_EQ(path, dir.File("logs/" + DailyLogFileName(std::time(nullptr))));
    // 2 x 5000 numbered lines and the one Korean line: 10001 newlines.
    const size_t expectedLines = 2 * kLinesPerThread + 1;
    ASSERT_TRUE(WaitUntil([&] {
        const std::string text = FileText(path);
        return size_t(std::count(text.begin(), text.end(), '\n')) == expectedLines;
    }, 4 * kLogFileFlushMs + 5000));

    const std::string text = FileText(path);
    int nextA = 0;
    int nextB = 0;
    size_t start = 0;
    std::string last;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // Each line, the last one too, must end in a newline, so a search from a line's start has
        // to find one.
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(start, end - start);
        if (line[0] == 'A' || line[0] == 'B') {
            // The two threads may interleave in any way, but each has its own counter, so its
            // lines must come in rising order. A lost, repeated or swapped line shows up as a
            // wrong number after the two-character prefix.
            int& next = line[0] == 'A' ? nextA : nextB;
            ASSERT_EQ(line.substr(2), std::to_string(next)) << line;
            ++next;
        }
        last = line;
        start = end + 1;
    }
    EXPECT_EQ(nextA, kLinesPerThread);
    EXPECT_EQ(nextB, kLinesPerThread);
    EXPECT_EQ(last, "12:00:00 음원 재생"); // UTF-8 in the file
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask leaves only the permission bits: the owner may read and write, nobody else may do
    // anything.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(messages.Get().empty());
}

TEST(LogFileWriter, StopWritesWhatIsLeftAndAppendsToAnExistingFile)
{
    CTempDir dir;
    // Folder and file exist before the writer starts, so it has to accept both and add to the end.
    ASSERT_EQ(::mkdir(dir.File("logs").c_str(), 0700), 0);
    const std::string path = dir.File("logs/" + DailyLogFileName(std::time(nullptr)));
    ASSERT_TRUE(WriteTestFile(path, "from an earlier run\n"));
    {
        CLogFileWriter writer(dir.File("logs"), nullptr);
        writer.Start();
        writer.AddLine("one");
        writer.Stop();
        // Checked without any wait: Stop returns only once the line is in the file.
        EXPECT_EQ(FileText(path), "from an earlier run\none\n");
        writer.AddLine("after stop"); // the destructor still writes it
    }
    EXPECT_EQ(FileText(path), "from an earlier run\none\nafter stop\n");
}

TEST(LogFileWriter, FailingWritesKeepTheLinesAndReportOnceThenRecover)
{
    CTempDir dir;
    CMessages messages;
    CLogFileWriter writer(dir.File("logs"), messages.Handler());
    const std::string path = writer.CurrentPath();
    std::string expected;
    {
        // Files may not grow past 100 bytes until this block ends. The 40 lines need 10 x 14 + 30
        // x 15 = 590 bytes, so the writer is sure to hit the limit.
        CFileSizeLimit limit(100);
        ASSERT_TRUE(limit.IsSet());
        writer.Start();
        for (int i = 0; i < 40; ++i) {
            const std::string line = "line number " + std::to_string(i);
            writer.AddLine(line);
            // Collects the exact bytes the file must hold in the end, in the order the lines were
            // added.
            expected += line + "\n";
        }
        ASSERT_TRUE(WaitUntil([&] { return !messages.Get().empty(); }, 4 * kLogFileFlushMs + 5000));
        writer.AddLine("while failing");
        expected += "while failing\n";
        const std::vector<std::string> failing = messages.Get();
        ASSERT_EQ(failing.size(), 1u);
        EXPECT_NE(failing[0].find("failed: Auto-save could not write " + path), std::string::npos) << failing[0];
        EXPECT_NE(failing[0].find("File too large"), std::string::npos) << failing[0];
        // The first lines take 14 bytes each, so 100 bytes are seven whole lines and two bytes of
        // the eighth. The writer must later go on inside that line, neither repeating nor skipping
        // a byte.
        EXPECT_EQ(FileText(path).size(), 100u); // as much as the limit let through
    }
    // The limit is gone: the next turn writes the rest after the cut-off part.
    ASSERT_TRUE(WaitUntil([&] { return FileText(path) == expected; }, 4 * kLogFileFlushMs + 5000));
    // One report for the failure however many turns failed, one for the recovery.
    ASSERT_TRUE(WaitUntil([&] { return messages.Get().size() >= 2; }));
    EXPECT_EQ(messages.Get().size(), 2u);
    EXPECT_NE(messages.Get()[1].find("recovered: Auto-save writes to " + path + " again"), std::string::npos) << messages.Get()[1];
    writer.Stop();
    // Stopping after the recovery must not write any of the kept lines a second time.
    EXPECT_EQ(FileText(path), expected);
}

TEST(LogFileWriter, AFolderThatCannotBeMadeIsReportedAndLinesWaitForIt)
{
    CTempDir dir;
    // A plain file holds the folder's name, so the folder cannot be created while it is there.
    ASSERT_TRUE(WriteTestFile(dir.File("logs"), "a file where the folder should be"));
    CMessages messages;
    CLogFileWriter writer(dir.File("logs"), messages.Handler());
    writer.Start();
    writer.AddLine("kept");
    ASSERT_TRUE(WaitUntil([&] { return !messages.Get().empty(); }, 4 * kLogFileFlushMs + 5000));
    EXPECT_NE(messages.Get()[0].find("could not write"), std::string::npos);
    ASSERT_EQ(::unlink(dir.File("logs").c_str()), 0);
    // With the obstacle gone, the line is written by a turn of the writer or at the latest by
    // Stop; the check below holds either way.
    writer.Stop();
    EXPECT_EQ(FileText(writer.CurrentPath()), "kept\n");
}
