/*
 * Takes a bound socket, keeps its port number and closes it at the end.
 */
#include "support/closed_port.h"

#include "net/socket_util.h"
#include "support/loopback_listener.h"

// m_hSocket is declared before m_nPort, so it is initialized before LocalPortOf reads it.
CClosedPort::CClosedPort() : m_hSocket(OpenTestListener(0)), m_nPort(LocalPortOf(m_hSocket))
{
}

CClosedPort::~CClosedPort()
{
    CloseSocket(m_hSocket);
}
