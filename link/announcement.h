// Reads one announcement datagram of the scoring server: the host and TCP port of its stream.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class Announcement
{
public:
    // Nothing when the datagram has fewer than six fields, no decimal number in field 5, or a
    // control character (below U+0020, or U+007F) in the host.
    static std::optional<Announcement> parse(const QByteArray &datagram);

    QString host;
    int port = 0;
};
