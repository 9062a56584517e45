#pragma once
// Reading one fixed-size frame from each of many client sockets at once, as a benchmark does to
// see when an event reached every connected client.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "net/socket_util.h"

class CFrameCollector {
public:
    // What a client's slot ended with: frame points at its frameBytes bytes; closed when the
    // connection ended (or failed) before they were all there.
    using DoneHandler = std::function<void(size_t client, const uint8_t* frame, bool closed)>;

    // Slots for clientCount clients, each waiting for frameBytes bytes.
    CFrameCollector(size_t clientCount, size_t frameBytes);

    // Waits at most waitMs for any of clients (as many as the slots) whose slot is still open,
    // reads what arrived and calls onDone once for each slot that became done.
    void Step(const std::vector<CSocketHandle>& clients, int waitMs, const DoneHandler& onDone);
    // True when every slot is done.
    bool AllDone() const { return m_nDone == m_vecReceived.size(); }

private:
    size_t m_nFrameBytes;
    size_t m_nDone = 0;
    std::vector<size_t> m_vecReceived;
    std::vector<uint8_t> m_vecBuffers;
};
