// The Lua dissector (packaging/wireshark/kestrune_bells.lua) over captures of every bell kind:
// whole, split over segments, several in one segment and malformed. Each case's fields, as
// "tshark -T fields" prints them, are compared with tests/capture/dissector_expected/<case>.txt.

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "capture/capture_session.h"
#include "net/socket_util.h"
#include "net/tcp_client.h"
#include "support/fake_vms.h"
#include "support/loopback_listener.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/tshark.h"
#include "support/wait_until.h"

namespace {

// Given to each TcpSendAll call on its own, so the pieces of one case do not share a single time
// budget.
constexpr int kTestTimeoutMs = 2000;

// The root is a macro set by the build and joined here as a string, so the script and the expected
// texts do not depend on the directory the tests are started in.
std::string SourcePath(const std::string& relative)
{
    return std::string(KESTRUNE_SOURCE_DIR) + "/" + relative;
}

std::string DissectorPath()
{
    return SourcePath("packaging/wireshark/kestrune_bells.lua");
}

// The fields each protocol's cases print, after the Info column and the expert messages.
std::vector<std::string> FieldsOf(const std::string& protocol)
{
    // The order in each list is the column order of the printed lines. Adding, removing or moving
    // a field changes every expected text of that protocol.
    if (protocol == "bell_idm")
        return {"bell_idm.length", "bell_idm.command", "bell_idm.argument", "bell_idm.camera",
                "bell_idm.address"};
    if (protocol == "bell_itg")
        return {"bell_itg.camera"};
    if (protocol == "bell_twowins")
        return {"bell_twowins.size", "bell_twowins.qt", "bell_twowins.ip", "bell_twowins.camera"};
    if (protocol == "bell_newkorea")
        return {"bell_newkorea.camera"};
    if (protocol == "bell_hitek")
        return {"bell_hitek.group1", "bell_hitek.group2", "bell_hitek.group3", "bell_hitek.camera"};
    // Reached for every name not matched above, so a new protocol needs its own branch before this
    // line. Without one, its packets would be printed with NewSol's columns, which tshark leaves
    // empty for fields a packet does not have.
    return {"bell_newsol.type", "bell_newsol.length", "bell_newsol.user", "bell_newsol.camera"};
}

// The dissected packets of protocol in file, one line each: Info, expert messages, fields.
// decodeAsPort != 0 chooses the protocol for that port ("Decode As"); 0 leaves it to the ports
// and recognisers of the dissector.
std::string DissectedLines(const std::string& file, const std::string& protocol, uint16_t decodeAsPort)
{
    // The script is loaded for this one run from the source tree, so the result does not rest on a
    // copy installed in tshark's plugin folder.
    std::vector<std::string> args = {"-X", "lua_script:" + DissectorPath()};
    // For port 40001 and bell_idm this adds "-d" and "tcp.port==40001,bell_idm". The two must stay
    // separate arguments in this order.
    if (decodeAsPort != 0)
        args.insert(args.end(), {"-d", "tcp.port==" + std::to_string(decodeAsPort) + "," + protocol});
    std::vector<std::string> fields = {"_ws.col.Info", "_ws.expert.message"};
    const std::vector<std::string> own = FieldsOf(protocol);
    fields.insert(fields.end(), own.begin(), own.end());
    // Tabs between the fields: IDM's own texts hold "|".
    args.insert(args.end(), {"-Y", protocol, "-T", "fields", "-E", "separator=/t"});
    for (const std::string& field : fields)
        args.insert(args.end(), {"-e", field});
    return RunTshark(file, args).strStdout;
}

// The caller compares the text byte for byte. Tabs around empty columns and the newline after the
// last packet count, so an editor that trims trailing blanks breaks a case.
std::string Expected(const std::string& name)
{
    std::string text;
    ReadTestFile(SourcePath("tests/capture/dissector_expected/" + name + ".txt"), text);
    return text;
}

// Records a connection whose client writes each piece with its own send, so each piece is one
// segment in the capture; the peer (outside the capture) reads everything.
bool CaptureSegments(const std::string& file, const std::vector<std::string>& pieces, uint16_t& serverPort)
{
    CLoopbackListener listener;
    if (!listener.IsValid())
        return false;
    // Handed out because the listener's port differs from run to run, and the caller needs the
    // number for "Decode As".
    serverPort = listener.Port();
    CCaptureSession session;
    std::string error;
    CaptureSettings settings;
    settings.strPath = file;
    settings.strCommand = "dissector test";
    // The session runs before TcpConnect and is stopped only after the client has closed, so both
    // ends of the connection's life fall inside the recording.
    if (!session.Start(settings, nullptr, error))
        return false;
    CSocketHandle client(TcpConnect("127.0.0.1", serverPort));
    if (!client.IsValid())
        return false;
    for (const std::string& piece : pieces) {
        // An error result and a short count both differ from the piece's size and end the capture
        // as failed. A partly sent piece would give other segments than the case describes, and
        // the comparison would then blame the dissector.
        if (TcpSendAll(client.Get(), piece.data(), static_cast<int>(piece.size()), kTestTimeoutMs) !=
            static_cast<int>(piece.size()))
            return false;
    }
    client.Close();
    // Stopped before returning, because the caller opens the file with tshark at once.
    session.Stop();
    return true;
}

// Builds a frame of 24 bytes: 7 at the head, 12 for the user, 4 for the camera and 1 at the end.
// Cases that cut a frame rely on these offsets. The end byte is a parameter so that a malformed
// case can replace it.
std::string NewSolFrame(uint8_t type, uint32_t camera, uint8_t end = 0x7E)
{
    std::string frame = {'\x7E', '\xF4', '\xF2', static_cast<char>(type), '\x00', '\x11', '\x06'};
    // The length is given because a string made from the bare literal would stop at the first NUL
    // and hold 5 bytes instead of 12, shifting the camera forward.
    frame += std::string("admin\0\0\0\0\0\0\0", 12);
    // Writes the camera with its highest byte first: 65537 is 0x00010001 and becomes 00 01 00 01.
    // The counter must be signed, since the loop ends when it falls to -8.
    for (int shift = 24; shift >= 0; shift -= 8)
        frame += static_cast<char>((camera >> shift) & 0xFF);
    frame += static_cast<char>(end);
    return frame;
}

// The four leading digits equal the size of the whole message, themselves included: 4 + 43 = 47
// here, and 4 + 14 = 18 for the stop below. Whoever edits a text must count again.
const std::string kIdmAlarm = "0047CCTV_CALL 12|EMBELL|EMBELL|12|192.168.1.202";
const std::string kIdmStop = "0018CCTV_CALL STOP";
// The size counts the whole text, from the first "@" to the last "#": 74 characters. The malformed
// case swaps only the first 10 of them for "@size=0070", so the number no longer fits the rest.
const std::string kTwowins = "@size=0074@qt=emergency@hnum=1@ip=10.4.1.2@id=emergency@emergencydata=7###";
// The fourth byte is zero, so the length of 7 has to be given; without it the string would end
// after three bytes.
const std::string kHitek("\x50\x4D\x03\x00\x01\x02\x03", 7);

struct DissectorCase {
    const char* pName; // also the expected file's name
    const char* pProtocol;
    std::vector<std::string> vecPieces;
};

TEST(Dissector, DecodesSplitJoinedAndMalformedMessagesOfEveryProtocol)
{
    SKIP_WITHOUT_TSHARK();
    // Cuts are placed where a reader of the stream is most easily misled. idm_split sends 2, 20
    // and 43 bytes: the first cut falls inside the length digits, and the last piece holds the
    // alarm's remaining 25 bytes plus the 18 of the stop. twowins_split cuts after "@size=00",
    // amid the number. newsol_split sends 4, 10 and 10 bytes, the first ending right after the
    // type.
    const DissectorCase cases[] = {
        {"idm_alarm_and_stop", "bell_idm", {kIdmAlarm, kIdmStop}},
        {"idm_split", "bell_idm", {kIdmAlarm.substr(0, 2), kIdmAlarm.substr(2, 20), kIdmAlarm.substr(22) + kIdmStop}},
        {"idm_two_in_one_segment", "bell_idm", {kIdmAlarm + kIdmStop}},
        {"idm_malformed", "bell_idm", {"00x7CCTV_CALL 12", "0019CCTV_CALL 1|2|3"}},
        {"itg", "bell_itg", {"65535"}},
        {"itg_malformed", "bell_itg", {"12a"}},
        {"twowins", "bell_twowins", {kTwowins}},
        {"twowins_split", "bell_twowins", {kTwowins.substr(0, 8), kTwowins.substr(8)}},
        {"twowins_malformed", "bell_twowins", {"@size=0070" + kTwowins.substr(10)}},
        {"newkorea", "bell_newkorea", {"007\n", "\xB0\xA1\n"}},
        {"newkorea_split", "bell_newkorea", {"00", "7\n12\n"}},
        {"newkorea_malformed", "bell_newkorea", {"1\x01\n"}},
        {"hitek", "bell_hitek", {kHitek + kHitek}},
        {"hitek_malformed", "bell_hitek", {"PN\x03\x00\x01\x02\x03"}},
        {"newsol", "bell_newsol", {NewSolFrame(0xE7, 7), NewSolFrame(0xE9, 5) + NewSolFrame(0xE4, 65537)}},
        {"newsol_split", "bell_newsol", {NewSolFrame(0xE7, 7).substr(0, 4), NewSolFrame(0xE7, 7).substr(4, 10),
                                         NewSolFrame(0xE7, 7).substr(14)}},
        {"newsol_malformed", "bell_newsol",
         {NewSolFrame(0xE7, 7, 0x00), std::string("\x7E\xF4\xF2\xE7\x00\x01\x06\x7E", 8), "\x7F\x00"}},
    };
    CTempDir dir;
    for (const DissectorCase& c : cases) {
        SCOPED_TRACE(c.pName);
        // All cases share one folder, so their names must differ or a later capture would take the
        // place of an earlier one.
        const std::string file = dir.File(std::string(c.pName) + ".pcapng");
        uint16_t port = 0;
        // A capture that cannot be made ends the whole test, while a difference in the next line
        // is only noted and the remaining cases still run.
        ASSERT_TRUE(CaptureSegments(file, c.vecPieces, port));
        EXPECT_EQ(DissectedLines(file, c.pProtocol, port), Expected(c.pName));
    }
}

TEST(Dissector, RecognisesNewSolIdmTwowinsAndHitekOnAnyPort)
{
    SKIP_WITHOUT_TSHARK();
    CTempDir dir;
    // ITG and Newkorea have no row; the cases above cover them with their protocol chosen by port.
    const struct {
        const char* pName;
        const char* pProtocol;
        std::string strMessage;
    } cases[] = {
        {"newsol", "bell_newsol", NewSolFrame(0xE7, 7)},
        {"idm", "bell_idm", kIdmAlarm},
        {"twowins", "bell_twowins", kTwowins},
        {"hitek", "bell_hitek", kHitek},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string file = dir.File(std::string(c.pName) + ".pcapng");
        uint16_t port = 0;
        ASSERT_TRUE(CaptureSegments(file, {c.strMessage}, port));
        // No "-d" is passed, unlike in DissectedLines, so the dissector has to claim the
        // connection without being told its port. The whole message goes out in one piece, hence
        // exactly one matching packet.
        const std::vector<std::string> packets =
            TsharkFields(file, c.pProtocol, {"_ws.col.Protocol"}, {"-X", "lua_script:" + DissectorPath()});
        EXPECT_EQ(packets.size(), 1u);
    }
}

// Every client kind as the emulators send it, through kestrune-cli --capture, on the kind's
// default port chosen with "Decode As".
TEST(Dissector, DecodesWhatEachClientKindSends)
{
    SKIP_WITHOUT_TSHARK();
    // strInfo lists the Info text of every packet of the protocol, in capture order. IDM has four
    // lines because its answers are dissected too; "2 bytes" is the size of the "OK" given to the
    // fake VMS.
    const struct {
        const char* pKind;
        const char* pCamera;
        const char* pProtocol;
        std::string strInfo;
    } cases[] = {
        {"idm", "12", "bell_idm", "IDM alarm, camera 12\nIDM answer, 2 bytes\nIDM stop\nIDM answer, 2 bytes\n"},
        {"itg", "65535", "bell_itg", "ITG alarm, camera 65535\n"},
        {"twowins", "7", "bell_twowins", "Two-Wins alarm, camera 7\n"},
        {"newkorea", "007", "bell_newkorea", "Newkorea alarm, camera 007\n"},
        {"hitek", "010203", "bell_hitek", "Hitek alarm, bell 010203\n"},
    };
    CTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pKind);
        CFakeVms vms;
        ASSERT_TRUE(vms.Start({{"OK", "OK"}, false}));
        const std::string file = dir.File(std::string(c.pKind) + ".pcapng");
        const ProcessResult result =
            RunProcess(KESTRUNE_CLI_PATH, {"send", c.pKind, "--host", "127.0.0.1", "--port",
                                           std::to_string(vms.Port()), "--camera", c.pCamera,
                                           "--capture", file});
        // Checked before the capture is read, so a failed send is reported with the program's own
        // output and not as missing packets.
        ASSERT_EQ(result.nExitCode, 0) << result.strStdout << result.strStderr;
        std::string info;
        for (const std::string& line :
             TsharkFields(file, c.pProtocol, {"_ws.col.Info"},
                          {"-X", "lua_script:" + DissectorPath(), "-d",
                           "tcp.port==" + std::to_string(vms.Port()) + "," + c.pProtocol}))
            info += line + "\n";
        // Comparing one joined text checks the number and the order of the packets along with
        // their wording.
        EXPECT_EQ(info, c.strInfo);
        // Expects no frame at all to match. The three columns matter only on failure, when they
        // show which frame was complained about and why.
        EXPECT_EQ(TsharkFields(file, "_ws.malformed || _ws.expert.severity >= 0x00800000",
                               {"frame.number", "_ws.col.Info", "_ws.expert.message"},
                               {"-X", "lua_script:" + DissectorPath()}),
                  std::vector<std::string>());
    }
}

} // namespace
