#include "announcement.h"

#include <QStringList>

namespace {

// A lone surrogate counts as the category Cs, a noncharacter as Cn.
bool isPrintable(uint codePoint)
{
    if (QChar::isNonCharacter(codePoint))
        return false;
    switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

} // namespace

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
    for (int i = 0; i < host.size(); ++i) {
        uint codePoint = host.at(i).unicode();
        if (QChar::isHighSurrogate(codePoint) && i + 1 < host.size()
            && host.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(host.at(i), host.at(i + 1));
            ++i;
        }
        if (!isPrintable(codePoint))
            return std::nullopt;
    }
    return Announcement { host, port };
}
