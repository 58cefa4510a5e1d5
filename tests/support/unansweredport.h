// A loopback port where a connection attempt goes unanswered until it gives up, like a host of
// the network that does not answer: a listener whose backlog is full, so that the system drops
// every further handshake.
#pragma once

#include <QString>

#include <vector>

class UnansweredPort
{
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort &) = delete;
    UnansweredPort &operator=(const UnansweredPort &) = delete;

    // Empty once the backlog is full; otherwise what went wrong.
    QString error() const { return failure; }
    int port() const { return listenPort; }

private:
    std::vector<int> descriptors;
    QString failure;
    int listenPort = 0;
};
