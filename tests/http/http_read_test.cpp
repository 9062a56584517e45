// Reading one HTTP message from a socket: completion rules, time-outs and the size cap.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <sys/socket.h>
#include <thread>

#include "http/http_message.h"
#include "http/http_read.h"
#include "net/socket_util.h"

namespace {

// The two ends of a local socket pair stand in for a connection: tests write or close m_hWriter,
// and Read runs the function under test on m_hReader.
class ReadHttpMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        m_hReader = CSocketHandle(pair[0]);
        m_hWriter = CSocketHandle(pair[1]);
    }
    // Expects one send to take all the bytes, which suits short messages; the tests near the size
    // cap loop over partial sends instead. MSG_NOSIGNAL turns a closed peer into an error return,
    // where SIGPIPE would end the test process.
    void Write(const std::string& bytes)
    {
        ASSERT_EQ(::send(m_hWriter.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The results land in m_strHeader and m_strBody, which the tests look at after a successful
    // read.
    bool Read(int timeoutMs, bool readToClose, const std::function<bool()>& stopRequested = nullptr)
    {
        return ReadHttpMessage(m_hReader.Get(), timeoutMs, readToClose, stopRequested, m_strHeader, m_strBody);
    }
    CSocketHandle m_hReader;
    CSocketHandle m_hWriter;
    std::string m_strHeader;
    std::string m_strBody;
};

TEST_F(ReadHttpMessageTest, DeclaredLengthCutsTheBodyAndEndsAtOnce)
{
    Write("HTTP/1.1 200 OK\r\ncontent-LENGTH:   5\r\n\r\n12345678");
    const auto start = std::chrono::steady_clock::now();
    // The writer stays open and readToClose is set, so the declared length has to win over waiting
    // for the close. Of the 8 body bytes sent, the 3 past the length are dropped.
    ASSERT_TRUE(Read(5000, true));
    // Complete without waiting for a close that never comes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
    EXPECT_EQ(m_strHeader, "HTTP/1.1 200 OK\r\ncontent-LENGTH:   5");
    EXPECT_EQ(m_strBody, "12345");
}

TEST_F(ReadHttpMessageTest, WithoutLengthEndsAtTheHeaderUnlessReadingToClose)
{
    Write("GET / HTTP/1.1\r\nHost: x\r\n\r\nextra");
    // The body bytes came in the same send as the header, so they are handed over although no
    // length was declared.
    ASSERT_TRUE(Read(5000, false));
    EXPECT_EQ(m_strHeader, "GET / HTTP/1.1\r\nHost: x");
    EXPECT_EQ(m_strBody, "extra");
}

TEST_F(ReadHttpMessageTest, ReadToCloseTakesEverythingUpToTheClose)
{
    Write("HTTP/1.1 200 OK\r\n\r\npart one,");
    // The delay lets the read start with the first part alone, so it has to go on waiting after a
    // complete header until the close.
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Write(" part two");
        m_hWriter.Close();
    });
    // The result is kept until after the join. A failing ASSERT returns at once, and destroying a
    // thread that was not joined ends the process.
    const bool read = Read(5000, true);
    later.join();
    ASSERT_TRUE(read);
    EXPECT_EQ(m_strBody, "part one, part two");
}

TEST_F(ReadHttpMessageTest, ReadToCloseKeepsWhatCameWhenTheTimeRunsOut)
{
    Write("HTTP/1.1 200 OK\r\n\r\nso far");
    // The writer never closes here. Once the header is whole and no length was declared, running
    // out of time counts as the end of the body and not as a failure.
    ASSERT_TRUE(Read(300, true));
    EXPECT_EQ(m_strBody, "so far");
}

TEST_F(ReadHttpMessageTest, IncompleteHeaderFails)
{
    EXPECT_FALSE(Read(0, false));
    EXPECT_FALSE(Read(250, false)); // nothing at all
    Write("HTTP/1.1 200 OK\r\n");
    m_hWriter.Close();
    EXPECT_FALSE(Read(5000, true)); // a start line and the close
}

TEST_F(ReadHttpMessageTest, NulBeforeTheBlankLineHidesIt)
{
    // The explicit length keeps the bytes behind the NUL in the string. The blank line does
    // arrive, but it is not recognised, so the close finds the header incomplete.
    Write(std::string("HTTP/1.1 200 OK\r\nX: \0\r\n\r\nbody", 26));
    m_hWriter.Close();
    EXPECT_FALSE(Read(5000, true));
}

TEST_F(ReadHttpMessageTest, StopPredicateEndsAWaitWithinARound)
{
    Write("GET / HTTP/1.1\r\n");
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    // The start line alone can't complete the header, so without the predicate this call would
    // wait out its 30 seconds.
    EXPECT_FALSE(Read(30000, false, [&] { return stop.load(); }));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10 * kHttpReadRoundMs));
    // A predicate that never fires leaves the time-out in charge, and the next read works.
    Write("GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(Read(5000, false, [] { return false; }));
    // The start line taken in by the stopped read is not carried over; otherwise it would stand in
    // front of this header.
    EXPECT_EQ(m_strHeader, "GET / HTTP/1.1");
}

TEST(HttpMessageReader, BytesInAnyPiecesGiveTheSameMessage)
{
    const std::string message = "POST /p HTTP/1.1\r\nContent-Length: 4\r\n\r\nbodyEXTRA";
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, message.size()}) {
        SCOPED_TRACE(piece);
        CHttpMessageReader reader(false);
        CHttpMessageReader::EState state = CHttpMessageReader::EState::NeedMore;
        // With pieces of one byte the message is complete after "body", and five more calls bring
        // "EXTRA". Those must neither change the state nor reach the body.
        for (size_t at = 0; at < message.size(); at += piece)
            state = reader.Add(message.data() + at, std::min(piece, message.size() - at));
        EXPECT_EQ(state, CHttpMessageReader::EState::Complete);
        std::string header, body;
        ASSERT_TRUE(reader.Take(header, body));
        EXPECT_EQ(header, "POST /p HTTP/1.1\r\nContent-Length: 4");
        EXPECT_EQ(body, "body");
    }
    // A NUL that arrives before the header end, even in an earlier piece, hides it for good.
    CHttpMessageReader hidden(false);
    hidden.Add("GET / HTTP/1.1\r\nX: \0", 20);
    // The reader reports no error for a hidden header end, it just keeps asking for more. Ending
    // the read is up to the caller, through a time-out or the close.
    EXPECT_EQ(hidden.Add("\r\n\r\n", 4), CHttpMessageReader::EState::NeedMore);
    EXPECT_FALSE(hidden.HasHeader());
}

TEST_F(ReadHttpMessageTest, MessageOverTheCapFails)
{
    // The sender needs its own thread, because send blocks once the socket buffer is full and this
    // thread has to drain it.
    std::thread writer([this] {
        const std::string big = "HTTP/1.1 200 OK\r\n\r\n" + std::string(kMaxHttpMessageBytes, 'z');
        size_t sent = 0;
        while (sent < big.size()) {
            const ssize_t count = ::send(m_hWriter.Get(), big.data() + sent, big.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                break; // the reader gave up and closed
            sent += static_cast<size_t>(count);
        }
    });
    EXPECT_FALSE(Read(5000, true));
    // Closing comes before the join: a writer blocked in send is released by the error, while
    // joining first could wait forever.
    m_hReader.Close();
    writer.join();
}

TEST_F(ReadHttpMessageTest, MessageJustUnderTheCapIsRead)
{
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: ";
    // The 4 is the blank line's CR LF CR LF and the 7 is the number of digits in the length
    // itself. The assertion below fails if a changed cap gives a length with another number of
    // digits. The whole message then has exactly kMaxHttpMessageBytes bytes, which is still
    // accepted.
    const size_t bodyBytes = kMaxHttpMessageBytes - head.size() - 7 - 4;
    const std::string message = head + std::to_string(bodyBytes) + "\r\n\r\n" + std::string(bodyBytes, 'b');
    ASSERT_EQ(message.size(), kMaxHttpMessageBytes);
    std::thread writer([this, &message] {
        size_t sent = 0;
        while (sent < message.size()) {
            const ssize_t count = ::send(m_hWriter.Get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                break;
            sent += static_cast<size_t>(count);
        }
    });
    const bool read = Read(5000, true);
    writer.join();
    ASSERT_TRUE(read);
    EXPECT_EQ(m_strBody.size(), bodyBytes);
}

} // namespace
