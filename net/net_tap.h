#pragma once
// The net tap: one observer of every connection the network routines open, the bytes they
// write and read, and how each connection ends. The capture writer hooks in here once, so no
// emulator needs to know it is being recorded. With no tap installed each hook costs one relaxed
// atomic load.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// One end of a connection: IPv4 address and port, both in host byte order.
struct TapEndpoint {
    uint32_t nAddress = 0;
    uint16_t nPort = 0;
};

// What a tap is told. Called from any thread, several at once (each socket from one thread at a
// time); implementations lock what they share and never call back into the network routines.
// A socket number names one connection from OnOpened until OnClosing: the number is only
// reused after the close that follows OnClosing.
class CNetTap {
public:
    virtual ~CNetTap() = default;

    // A connection was set up: outgoing (this side connected) or accepted from a peer.
    virtual void OnOpened(int hSocket, const TapEndpoint& local, const TapEndpoint& peer,
                          bool outgoing) = 0;
    // Bytes went out (sent) or came in on the socket, exactly as they passed the socket.
    virtual void OnBytes(int hSocket, bool sent, const void* data, size_t length) = 0;
    // The peer ended the connection: its FIN (a read returned end of stream) or a reset.
    virtual void OnPeerClosed(int hSocket, bool reset) = 0;
    // This side closes the socket: a FIN, or a reset when the close aborts the connection.
    virtual void OnClosing(int hSocket, bool reset) = 0;
    // The next packet of the connection carries this comment.
    virtual void OnComment(int hSocket, const std::string& text) = 0;
};

// Installs the tap (null: none). Every tap once installed stays allocated until the process ends,
// so a hook that was running in it when it was replaced finishes safely; release what it holds
// when it is removed. Any thread.
void InstallNetTap(std::shared_ptr<CNetTap> pTap);

// True while a tap is installed; one relaxed load.
bool IsNetTapInstalled();

// The hooks the network routines call. Each returns at once when no tap is installed.
// NetTapOpened reads both ends of the socket itself.
void NetTapOpened(int hSocket, bool outgoing);
void NetTapBytes(int hSocket, bool sent, const void* data, size_t length);
void NetTapPeerClosed(int hSocket, bool reset);
void NetTapClosing(int hSocket, bool reset);

// Reports a failed read or write on the socket with its errno: a reset or broken pipe becomes
// NetTapPeerClosed(reset); would-block and interruptions are not an end. errno is left as it was.
void NetTapSocketError(int hSocket, int error);

// Attaches a comment ("FAULT split at 3") to the next packet of the connection. Any thread.
void NetTapComment(int hSocket, const std::string& text);

// Attaches a comment ("alarm 17", "step: VMS plays clip 3") to the next packet the calling
// thread causes, on whatever connection it opens or uses next. A later call replaces a comment
// that has not been used yet.
void NetTapCommentNext(const std::string& text);

// Attaches a comment to the next packet of any connection on any thread: for a step whose
// exchange may start on a server's thread ("step: VMS plays clip 3").
void NetTapCommentNextAnyThread(const std::string& text);
