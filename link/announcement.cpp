#include "announcement.h"

#include <QStringList>

std::optional<Announcement> Announcement::parse(const QByteArray &datagram)
{
    // The server's text ends at the first zero byte; whatever follows it is padding.
    const int end = datagram.indexOf('\0');
    const QString text = QString::fromUtf8(end < 0 ? datagram : datagram.left(end));
    const QStringList fields = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (fields.size() < 6)
        return std::nullopt;

    bool isNumber = false;
    const int port = fields.at(5).toInt(&isNumber, 10);
    if (!isNumber)
        return std::nullopt;

    // The host is passed on as written: it may be a name, and only the connection can tell. No
    // name holds a control character, and a line feed would forge lines in the activity log.
    const QString &host = fields.at(3);
    for (const QChar c : host) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    }
    return Announcement { host, port };
}
