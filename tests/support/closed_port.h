#pragma once
// A loopback port where nothing listens, for connect-failure tests.

#include <cstdint>

// Binds 127.0.0.1 on a port the system picks and never listens, so a connect there is refused.
// Holding the port bound keeps the system from handing it out as a client's own port, which
// could otherwise connect to itself. Released on destruction.
class CClosedPort {
public:
    CClosedPort();
    ~CClosedPort();
    CClosedPort(const CClosedPort&) = delete;
    CClosedPort& operator=(const CClosedPort&) = delete;

    // The port, 0 when binding failed.
    uint16_t Port() const { return m_nPort; }

private:
    int m_hSocket = -1;
    uint16_t m_nPort = 0;
};
