#include "announcement.h"

#include "outsidetext.h"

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
    // name holds an invisible or unprintable character, and a line or paragraph break, a
    // noncharacter or a reversing mark would forge or disguise lines in the activity log.
    const QString &host = fields.at(3);
    for (int i = 0; i < host.size();) {
        if (!outsidetext::isShowable(outsidetext::readCodePoint(host, i)))
            return std::nullopt;
    }
    return Announcement { host, port };
}
