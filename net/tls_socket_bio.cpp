/*
 * Carries a TLS stream's encrypted bytes between OpenSSL and a socket. NewTlsSocketBio stores the
 * socket number in the BIO, and the write and read callbacks take it out again for each transfer.
 * They report moved bytes and hard errors to the net tap, and mark a would-block as a retry, which
 * is how SSL tells waiting from failure.
 */
#include "net/tls_socket_bio.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <openssl/bio.h>
#include <sys/socket.h>

#include "net/net_tap.h"

namespace {

// The data pointer holds the number itself, not an address, so there is nothing to allocate or
// free with the BIO.
int SocketOf(BIO* bio)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

bool IsRetryable(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int SocketBioWrite(BIO* bio, const char* data, int length)
{
    // A retry flag left from the previous call would make a hard error look like a would-block.
    BIO_clear_retry_flags(bio);
    if (length <= 0)
        return 0;
    ssize_t result;
    do {
        result = ::send(SocketOf(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (result < 0 && errno == EINTR);
    if (result > 0)
        NetTapBytes(SocketOf(bio), true, data, static_cast<size_t>(result));
    else if (result < 0 && IsRetryable(errno))
        BIO_set_retry_write(bio);
    else if (result < 0)
        NetTapSocketError(SocketOf(bio), errno);
    // A short send is returned as it is: if 1000 of 1400 bytes went, libssl offers the other 400
    // in a later call.
    return result < 0 ? -1 : static_cast<int>(result);
}

int SocketBioRead(BIO* bio, char* buffer, int capacity)
{
    BIO_clear_retry_flags(bio);
    if (capacity <= 0)
        return 0;
    ssize_t result;
    do {
        result = ::recv(SocketOf(bio), buffer, static_cast<size_t>(capacity), 0);
    } while (result < 0 && errno == EINTR);
    // A result of 0 is the peer's end of the stream. No retry flag is set for it, so SSL does not
    // wait for more.
    if (result > 0)
        NetTapBytes(SocketOf(bio), false, buffer, static_cast<size_t>(result));
    else if (result == 0)
        NetTapPeerClosed(SocketOf(bio), false);
    else if (IsRetryable(errno))
        BIO_set_retry_read(bio);
    else
        NetTapSocketError(SocketOf(bio), errno);
    return result < 0 ? -1 : static_cast<int>(result);
}

long SocketBioControl(BIO*, int command, long, void*)
{
    // Writes go straight to the socket, so there is never anything to flush; every other
    // control (pushing filters, kernel TLS) is not offered.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int SocketBioCreate(BIO* bio)
{
    // Until NewTlsSocketBio has stored a socket and set this to 1, OpenSSL refuses to read or
    // write through the BIO.
    BIO_set_init(bio, 0);
    return 1;
}

int SocketBioDestroy(BIO* bio)
{
    // The socket belongs to the stream's owner.
    return bio != nullptr ? 1 : 0;
}

// Made once for the process and never freed: BIOs of every thread use it.
const BIO_METHOD* SocketBioMethod()
{
    static std::once_flag once;
    static BIO_METHOD* pMethod = nullptr;
    // Threads that arrive during the setup wait here, so none sees a method table with callbacks
    // still unset.
    std::call_once(once, [] {
        BIO_METHOD* pNew = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK,
                                        "kestrune socket");
        if (pNew == nullptr)
            return;
        BIO_meth_set_write(pNew, SocketBioWrite);
        BIO_meth_set_read(pNew, SocketBioRead);
        BIO_meth_set_ctrl(pNew, SocketBioControl);
        BIO_meth_set_create(pNew, SocketBioCreate);
        BIO_meth_set_destroy(pNew, SocketBioDestroy);
        pMethod = pNew;
    });
    return pMethod;
}

} // namespace

BIO* NewTlsSocketBio(int hSocket)
{
    const BIO_METHOD* pMethod = SocketBioMethod();
    if (pMethod == nullptr)
        return nullptr;
    BIO* bio = BIO_new(pMethod);
    if (bio == nullptr)
        return nullptr;
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(hSocket)));
    BIO_set_init(bio, 1);
    return bio;
}
