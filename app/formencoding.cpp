/*
 * Serializes form fields as application/x-www-form-urlencoded bytes. A compile-time table marks
 * the bytes copied unchanged; appendEncoded writes each value's UTF-8 bytes through it, and
 * appendFields joins name=value pairs with "&". Each public function starts an empty buffer and
 * runs these helpers; the second body adds one already-UTF-8 field after the list.
 */
#include "formencoding.h"

namespace formencoding {

namespace {

// The bytes that stand for themselves; a blank becomes "+", every other byte "%XX".
struct SafeBytes
{
    bool safe[256] = {};
    constexpr SafeBytes()
    {
        for (int c = 'a'; c <= 'z'; ++c)
            safe[c] = true;
        for (int c = 'A'; c <= 'Z'; ++c)
            safe[c] = true;
        for (int c = '0'; c <= '9'; ++c)
            safe[c] = true;
        safe[int('*')] = safe[int('-')] = safe[int('.')] = safe[int('_')] = true;
    }
};
constexpr SafeBytes safeBytes;

void appendEncoded(QByteArray &out, const QByteArray &utf8)
{
    static const char hex[] = "0123456789ABCDEF";
    const int start = out.size();
    // Room for the worst case, written through a pointer and cut to size after.
    out.resize(start + utf8.size() * 3);
    char *to = out.data() + start;
    for (const char c : utf8) {
        // Unsigned, so bytes above 0x7F index the table at 128 to 255 instead of going negative.
        const auto byte = static_cast<unsigned char>(c);
        if (safeBytes.safe[byte]) {
            *to++ = c;
        } else if (byte == ' ') {
            *to++ = '+';
        } else {
            *to++ = '%';
            *to++ = hex[byte >> 4];
            *to++ = hex[byte & 0x0f];
        }
    }
    // Trims to what was written: "a b" reserves 9 bytes but writes the 3 of "a+b".
    out.resize(int(to - out.constData()));
}

void appendFields(QByteArray &out, const QList<Field> &fields)
{
    for (int i = 0; i < fields.size(); ++i) {
        const Field &field = fields.at(i);
        if (i > 0)
            out.append('&');
        out.append(field.first.toUtf8());
        out.append('=');
        appendEncoded(out, field.second.toUtf8());
    }
}

} // namespace

QByteArray encode(const QString &value)
{
    return encode(value.toUtf8());
}

QByteArray encode(const QByteArray &utf8)
{
    QByteArray out;
    appendEncoded(out, utf8);
    return out;
}

QByteArray body(const QList<Field> &fields)
{
    QByteArray out;
    appendFields(out, fields);
    return out;
}

QByteArray body(const QList<Field> &fields, const QString &name, const QByteArray &utf8Value)
{
    QByteArray out;
    out.reserve(utf8Value.size() * 2 + 256);
    appendFields(out, fields);
    // An "&" only after at least one pair, so an empty list gives just "name=value".
    if (!fields.isEmpty())
        out.append('&');
    out.append(name.toUtf8());
    out.append('=');
    appendEncoded(out, utf8Value);
    return out;
}

} // namespace formencoding
