// Feeds arbitrary datagrams to the announcement parser and checks its result against a second,
// independent reading of the same text.
#include "announcement.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

// Lists what may stay, the other way round from the parser, so that a category left out on
// either side shows.
bool isShown(uint codePoint)
{
    // A surrogate left here had no partner.
    if ((codePoint >= 0xfdd0 && codePoint <= 0xfdef) || (codePoint & 0xfffe) == 0xfffe
        || (codePoint >= 0xd800 && codePoint < 0xe000))
        return false;
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
    case QChar::Separator_Space:
        return true;
    default:
        return false;
    }
}

} // namespace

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
    for (int i = 0; i < host.size(); ++i) {
        uint codePoint = host.at(i).unicode();
        const uint next = i + 1 < host.size() ? host.at(i + 1).unicode() : 0;
        if (codePoint >= 0xd800 && codePoint < 0xdc00 && next >= 0xdc00 && next < 0xe000) {
            codePoint = 0x10000 + ((codePoint - 0xd800) << 10) + (next - 0xdc00);
            ++i;
        }
        plainHost = plainHost && isShown(codePoint);
    }

    if (announcement.has_value() != (isNumber && plainHost))
        std::abort();
    if (announcement
        && (announcement->port != port
            || announcement->host != host))
        std::abort();
    return 0;
}
