// Feeds arbitrary datagrams to the announcement parser and checks its result against a second,
// independent reading of the same text.
#include "announcement.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const std::optional<Announcement> announcement = Announcement::parse(datagram);

    const QString text = QString::fromUtf8(datagram.constData(),
                                           static_cast<int>(qstrnlen(datagram.constData(), size)));
    // section() gives an empty text for a field that does not exist, and that is no number.
    bool isNumber = false;
    const int port = text.section(QLatin1Char(','), 5, 5).toInt(&isNumber, 10);
    const QString host = text.section(QLatin1Char(','), 3, 3);
    bool plainHost = true;
    for (int i = 0; i < host.size(); ++i)
        plainHost = plainHost && host.at(i) >= QLatin1Char(' ') && host.at(i) != QChar(0x7f);

    if (announcement.has_value() != (isNumber && plainHost))
        std::abort();
    if (announcement
        && (announcement->port != port
            || announcement->host != host))
        std::abort();
    return 0;
}
