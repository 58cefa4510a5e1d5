// Reads one announcement datagram of the scoring server: the host and TCP port of its stream.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class Announcement
{
public:
    // Nothing when the datagram has fewer than six fields, no decimal number in field 5, or a
    // host holding a control, format, separator (line or paragraph), surrogate, private use,
    // unassigned or noncharacter code point.
    static std::optional<Announcement> parse(const QByteArray &datagram);

    QString host;
    int port = 0;
};
