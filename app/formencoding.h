// The application/x-www-form-urlencoded serializer of the URL Standard, for the web site's forms
// and the upload page's query.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace formencoding {

using Field = QPair<QString, QString>;

// The value's UTF-8 bytes: ASCII letters, digits, "*", "-", ".", "_" as they are, a blank as "+",
// every other byte as "%" and two upper-case hexadecimal digits.
QByteArray encode(const QString &value);

// "name=value" pairs in the given order, joined by "&"; names are written unchanged.
QByteArray body(const QList<Field> &fields);

} // namespace formencoding
