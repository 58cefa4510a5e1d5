#include "formencoding.h"

namespace formencoding {

QByteArray encode(const QString &value)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = value.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')
            || (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.'
            || byte == '_') {
            out.append(c);
        } else if (byte == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(hex[byte >> 4]);
            out.append(hex[byte & 0x0f]);
        }
    }
    return out;
}

QByteArray body(const QList<Field> &fields)
{
    QByteArray out;
    for (int i = 0; i < fields.size(); ++i) {
        const Field &field = fields.at(i);
        if (i > 0)
            out.append('&');
        out.append(field.first.toUtf8());
        out.append('=');
        out.append(encode(field.second));
    }
    return out;
}

} // namespace formencoding
