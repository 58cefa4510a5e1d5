// TCP keep-alive for the stream: the link never writes, so without probes a scoring server that
// vanished (power cut, pulled cable, rebooted PC) would leave the connection open for ever.
#pragma once

#include <QString>

class QAbstractSocket;

namespace keepalive {

// Silence before the first probe, time between probes, and unanswered probes that end the link.
// A server that answers them stays connected however long it sends nothing.
constexpr int idleSeconds = 15;
constexpr int intervalSeconds = 5;
constexpr int probeCount = 6;
// How long a vanished server goes unnoticed after its last packet, give or take the second or so
// by which the system rounds its timers up.
constexpr int budgetSeconds = idleSeconds + intervalSeconds * probeCount;

// For a connected socket; returns what the system refused, empty when all was set.
QString enable(QAbstractSocket *socket);

} // namespace keepalive
