// The one-message vendors (ITG, Two-Wins Com, Newkorea, Hitek Vision) against a loopback VMS,
// and the connect failures every TCP vendor shares.

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "emulators/hitek.h"
#include "emulators/idm_networks.h"
#include "emulators/itg.h"
#include "emulators/newkorea.h"
#include "emulators/twowins_com.h"
#include "net/socket_util.h"
#include "support/closed_port.h"
#include "support/fake_vms.h"
#include "support/recording_log.h"

namespace {

using Lines = std::vector<std::string>;
// Raises one alarm with the emulator under test; returns SendEvent's result.
using SendFn = std::function<bool(CLogList*, const std::string& host, uint16_t port)>;

// The closure copies camera and creates a new emulator on every call, so one SendFn can be used
// for many targets without carrying state from one send to the next.
SendFn Itg(uint16_t camera)
{
    return [=](CLogList* log, const std::string& host, uint16_t port) {
        return CBrannic_ITG(log).SendEvent(host, port, camera);
    };
}

SendFn Twowins(uint16_t camera)
{
    return [=](CLogList* log, const std::string& host, uint16_t port) {
        return CBrannic_TwowinsCom(log).SendEvent(host, port, camera);
    };
}

SendFn Newkorea(const std::string& camera)
{
    // Capturing by value copies the string behind the reference, so the closure stays valid after
    // a temporary argument such as "007" is gone.
    return [=](CLogList* log, const std::string& host, uint16_t port) {
        return CBrannic_Newkorea(log).SendEvent(host, port, camera);
    };
}

SendFn Hitek(const std::string& bellNumber)
{
    return [=](CLogList* log, const std::string& host, uint16_t port) {
        return CBrannic_Hitek(log).SendEvent(host, port, bellNumber);
    };
}

SendFn Idm(uint16_t camera)
{
    return [=](CLogList* log, const std::string& host, uint16_t port) {
        return CBrannic_IDMNetworks(log).SendEvent(host, port, camera);
    };
}

// Builds a message from numbers because the Hitek frames contain 0x00, where a std::string made
// from a plain literal would end.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

struct SendCase {
    const char* pName;
    SendFn fnSend;
    std::string strWire;       // the bytes the VMS must receive
    // For Hitek this is the frame as spaced hex; for the other vendors it is the sent text itself,
    // including Newkorea's trailing newline.
    std::string strLogMessage; // the one log line, without its time stamp
};

// The Hitek rows pin down how a bell number becomes the last three bytes: each of the first three
// character pairs is read as a decimal number, so "123456" gives 12, 34, 56, or 0C 22 38. A
// missing or incomplete pair gives 00, as the lone 5 in "12345" does, and characters after the
// sixth are ignored. In "-1 9x7+5" the pairs are "-1", " 9" and "x7", giving FF, 09 and 00.
std::vector<SendCase> SendCases()
{
    // Shared by the wire and log columns. The size field counts the whole message: 73 fixed
    // characters plus two camera digits make 75.
    const std::string twowins12 = "@size=0075@qt=emergency@hnum=1@ip=10.4.1.2@id=emergency@emergencydata=12###";
    return {
        {"itg camera 7", Itg(7), "7", "SENT: 7"},
        {"itg camera 0", Itg(0), "0", "SENT: 0"},
        {"itg camera 65535", Itg(65535), "65535", "SENT: 65535"},
        {"twowins camera 12", Twowins(12), twowins12, "SENT: " + twowins12},
        {"twowins camera 0", Twowins(0),
         "@size=0074@qt=emergency@hnum=1@ip=10.4.1.2@id=emergency@emergencydata=0###",
         "SENT: @size=0074@qt=emergency@hnum=1@ip=10.4.1.2@id=emergency@emergencydata=0###"},
        {"newkorea leading zeros", Newkorea("007"), "007\n", "SENT: 007\n"},
        {"newkorea empty camera", Newkorea(""), "\n", "SENT: \n"},
        {"newkorea CP949 text", Newkorea("\xB0\xA1"), "\xB0\xA1\n", "SENT: \xB0\xA1\n"},
        {"hitek 010203", Hitek("010203"), Bytes({0x50, 0x4D, 0x03, 0x00, 0x01, 0x02, 0x03}),
         "SENT: 50 4D 03 00 01 02 03"},
        {"hitek 123456", Hitek("123456"), Bytes({0x50, 0x4D, 0x03, 0x00, 0x0C, 0x22, 0x38}),
         "SENT: 50 4D 03 00 0C 22 38"},
        {"hitek one character", Hitek("7"), Bytes({0x50, 0x4D, 0x03, 0x00, 0x00, 0x00, 0x00}),
         "SENT: 50 4D 03 00 00 00 00"},
        {"hitek five characters", Hitek("12345"), Bytes({0x50, 0x4D, 0x03, 0x00, 0x0C, 0x22, 0x00}),
         "SENT: 50 4D 03 00 0C 22 00"},
        {"hitek eight characters", Hitek("12345678"), Bytes({0x50, 0x4D, 0x03, 0x00, 0x0C, 0x22, 0x38}),
         "SENT: 50 4D 03 00 0C 22 38"},
        {"hitek signs, blanks, letters", Hitek("-1 9x7+5"), Bytes({0x50, 0x4D, 0x03, 0x00, 0xFF, 0x09, 0x00}),
         "SENT: 50 4D 03 00 FF 09 00"},
        {"hitek empty", Hitek(""), Bytes({0x50, 0x4D, 0x03, 0x00, 0x00, 0x00, 0x00}),
         "SENT: 50 4D 03 00 00 00 00"},
    };
}

TEST(ClientVendors, SendExactBytesLogOneLineAndClose)
{
    for (const SendCase& c : SendCases()) {
        SCOPED_TRACE(c.pName);
        // A new server for each case keeps the connection count at one and the received bytes free
        // of earlier sends.
        CFakeVms vms;
        // An answer is never read: the connection closes right after the send either way.
        ASSERT_TRUE(vms.Start({{"unread answer"}, false}));
        CRecordingLog log;
        EXPECT_TRUE(c.fnSend(&log, "127.0.0.1", vms.Port()));
        // Compares the whole list, so an extra log line fails as surely as a wrong one.
        EXPECT_EQ(log.Messages(), Lines{c.strLogMessage});
        EXPECT_TRUE(log.AllLinesStamped());
        // Wait for the close before taking the connections; an earlier snapshot could miss bytes
        // still on their way or the close itself.
        ASSERT_TRUE(vms.WaitForClosed(1));
        const std::vector<FakeVmsConnection> connections = vms.Connections();
        // Must stop the test on failure, since the next lines index the first element.
        ASSERT_EQ(connections.size(), 1u);
        EXPECT_EQ(connections[0].Received(), c.strWire);
        EXPECT_TRUE(connections[0].bClosedByClient);
    }
}

TEST(ClientVendors, WithoutALogListTheAlarmStillGoesOut)
{
    CFakeVms vms;
    ASSERT_TRUE(vms.Start({}));
    // A null log list must suppress only the logging; the frame still has to arrive complete.
    EXPECT_TRUE(Hitek("010101")(nullptr, "127.0.0.1", vms.Port()));
    ASSERT_TRUE(vms.WaitForClosed(1));
    EXPECT_EQ(vms.Connections()[0].Received(), Bytes({0x50, 0x4D, 0x03, 0x00, 0x01, 0x01, 0x01}));
}

TEST(ClientVendors, ConnectFailuresLogTheTargetAndReturnFalse)
{
    CClosedPort closedPort;
    // Port 0 has its own row below, so a zero here would leave the closed port case untested.
    ASSERT_NE(closedPort.Port(), 0);
    const std::string closed = std::to_string(closedPort.Port());
    struct Target {
        const char* pName;
        std::string strHost;
        uint16_t nPort;
        std::string strExpected;
    };
    // The expected text repeats host and port exactly as passed in, even when the host is empty or
    // the port is 0. The 65535 row relies on nothing listening there on the test machine.
    const Target targets[] = {
        {"nothing listening", "127.0.0.1", closedPort.Port(), "Connecting to [127.0.0.1:" + closed + "] failed.."},
        {"port 0", "127.0.0.1", 0, "Connecting to [127.0.0.1:0] failed.."},
        {"port 65535", "127.0.0.1", 65535, "Connecting to [127.0.0.1:65535] failed.."},
        {"empty host", "", 9200, "Connecting to [:9200] failed.."},
        {"broadcast host", "255.255.255.255", 9300, "Connecting to [255.255.255.255:9300] failed.."},
    };
    // The camera and bell values are arbitrary, because no connection succeeds and they never show
    // up in the expected log line.
    const std::pair<const char*, SendFn> vendors[] = {
        {"idm", Idm(1)}, {"itg", Itg(1)}, {"twowins", Twowins(1)},
        {"newkorea", Newkorea("1\n")}, {"hitek", Hitek("010101")},
    };
    for (const auto& [vendor, send] : vendors) {
        for (const Target& target : targets) {
            SCOPED_TRACE(std::string(vendor) + ": " + target.pName);
            CRecordingLog log;
            EXPECT_FALSE(send(&log, target.strHost, target.nPort));
            // One line exactly: a failed connect must not be followed by a "SENT:" entry.
            EXPECT_EQ(log.Messages(), Lines{target.strExpected});
        }
    }
}

TEST(BuildTwowinsMessage, SizeFieldStatesTheFinalLength)
{
    struct Case {
        uint16_t nCamera;
        size_t nLength;
    };
    // The cameras sit on both sides of each change in digit count, where the length moves by one:
    // 9 gives 73 + 1 = 74 and 10 gives 73 + 2 = 75. 65535 is the uint16_t maximum.
    const Case cases[] = {{0, 74}, {9, 74}, {10, 75}, {99, 75}, {100, 76},
                          {999, 76}, {1000, 77}, {9999, 77}, {10000, 78}, {65535, 78}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nCamera);
        const std::string message = BuildTwowinsMessage(c.nCamera);
        EXPECT_EQ(message.size(), c.nLength);
        // The field is four digits wide; the literal "00" is enough padding because every length
        // in the table has two digits.
        EXPECT_EQ(message.substr(0, 10), "@size=00" + std::to_string(c.nLength));
        // Together with the ten-character prefix above, this covers the entire message, so nothing
        // can be added or dropped unnoticed.
        EXPECT_EQ(message.substr(10), "@qt=emergency@hnum=1@ip=10.4.1.2@id=emergency@emergencydata=" +
                                          std::to_string(c.nCamera) + "###");
    }
}

} // namespace
