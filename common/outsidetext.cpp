/*
 * Decides which code points may be shown and splits outside text into lines. lines reads one code
 * point at a time through readCodePoint, ends a line at each break, and keeps or replaces the rest
 * by isShowable.
 */
#include "outsidetext.h"

namespace outsidetext {

namespace {

bool isBreak(uint codePoint)
{
    switch (codePoint) {
    case 0x0a: // line feed
    case 0x0b: // vertical tab
    case 0x0c: // form feed
    case 0x0d: // carriage return
    case 0x85: // next line
    case QChar::LineSeparator:
    case QChar::ParagraphSeparator:
        return true;
    default:
        return false;
    }
}

} // namespace

bool isShowable(uint codePoint)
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

uint readCodePoint(const QString &text, int &i)
{
    const QChar first = text.at(i++);
    // A lone or trailing high surrogate comes back as itself, which isShowable then rejects as a
    // surrogate.
    if (first.isHighSurrogate() && i < text.size() && text.at(i).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(i++));
    return first.unicode();
}

QStringList lines(const QString &text)
{
    QStringList result;
    QString line;
    bool afterBreak = false;
    for (int i = 0; i < text.size();) {
        const int start = i;
        const uint codePoint = readCodePoint(text, i);
        // afterBreak tells whether the last code point was a break; empty text leaves it false and
        // yields one empty line, and "a\r\nb" yields "a" and "b".
        afterBreak = isBreak(codePoint);
        if (afterBreak) {
            if (codePoint == '\r' && i < text.size() && text.at(i) == QLatin1Char('\n'))
                ++i;
            result.append(line);
            line.clear();
        } else if (codePoint == '\t' || isShowable(codePoint)) {
            // Copies the one or two UTF-16 units just read, so a surrogate pair stays whole.
            line.append(text.constData() + start, i - start);
        } else {
            line.append(QChar::ReplacementCharacter);
        }
    }
    if (!afterBreak)
        result.append(line);
    return result;
}

} // namespace outsidetext
