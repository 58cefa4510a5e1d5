/*
 * Switches on TCP keep-alive for a connected socket and sets the three probe timers on its
 * descriptor, collecting each refusal instead of stopping at the first.
 */
#include "keepalive.h"

#include <QAbstractSocket>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace keepalive {

QString enable(QAbstractSocket *socket)
{
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // The option is read back, since setSocketOption reports no failure.
    if (socket->socketOption(QAbstractSocket::KeepAliveOption).toInt() != 1)
        return QStringLiteral("SO_KEEPALIVE not set");
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor < 0)
        return QStringLiteral("no descriptor");
    // The system's own timers wait two hours before the first probe.
    const struct
    {
        int option;
        int value;
        const char *name;
    } timers[] = { { TCP_KEEPIDLE, idleSeconds, "TCP_KEEPIDLE" },
                   { TCP_KEEPINTVL, intervalSeconds, "TCP_KEEPINTVL" },
                   { TCP_KEEPCNT, probeCount, "TCP_KEEPCNT" } };
    QStringList refused;
    for (const auto &timer : timers) {
        // errno is read right after the failing call, and the loop goes on so that one refusal
        // does not skip the other timers.
        if (::setsockopt(static_cast<int>(descriptor), IPPROTO_TCP, timer.option, &timer.value,
                         sizeof timer.value)
            != 0)
            refused << QStringLiteral("%1: %2").arg(QLatin1String(timer.name),
                                                    QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Empty when every call succeeded; otherwise, for example, "TCP_KEEPCNT: " followed by the
    // system's message, with entries separated by commas.
    return refused.join(QStringLiteral(", "));
}

} // namespace keepalive
