/*
 * Opens a loopback listener on a port the system chooses, with the smallest backlog, and never
 * accepts on it. It then starts non-blocking connections until one stays pending, which shows the
 * backlog is full. Every descriptor is kept in descriptors and closed by the destructor. failure
 * stays empty only when a connection is left pending.
 */
#include "unansweredport.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

UnansweredPort::UnansweredPort()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) {
        failure = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    descriptors.push_back(listener);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is zero from the value initialisation, so bind picks a free port; getsockname
    // writes it back into the same address, which later serves as the target of connect.
    socklen_t length = sizeof address;
    auto *raw = reinterpret_cast<sockaddr *>(&address);
    if (::bind(listener, raw, length) != 0 || ::listen(listener, 0) != 0
        || ::getsockname(listener, raw, &length) != 0) {
        failure = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    listenPort = ntohs(address.sin_port);

    // Handshakes that complete fill the backlog; the first one left waiting shows it is full.
    for (int i = 0; i < 8; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (filler < 0)
            break;
        descriptors.push_back(filler);
        ::connect(filler, raw, length);
        pollfd poll { filler, POLLOUT, 0 };
        // No writability within 500 ms means the handshake was left unanswered, so the backlog is
        // full and construction succeeds with failure empty; a completed attempt moves on to the
        // next filler.
        if (::poll(&poll, 1, 500) == 0)
            return;
    }
    failure = QStringLiteral("the listen backlog never filled up");
}

UnansweredPort::~UnansweredPort()
{
    for (int descriptor : descriptors)
        ::close(descriptor);
}
