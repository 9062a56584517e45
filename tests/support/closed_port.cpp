#include "support/closed_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/socket_util.h"

CClosedPort::CClosedPort()
{
    m_hSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_hSocket < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_hSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        m_nPort = LocalPortOf(m_hSocket);
}

CClosedPort::~CClosedPort()
{
    CloseSocket(m_hSocket);
}
