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
// The same for a value that is UTF-8 already.
QByteArray encode(const QByteArray &utf8);

// "name=value" pairs in the given order, joined by "&"; names are written unchanged.
QByteArray body(const QList<Field> &fields);
// The same, followed by one more field whose value is UTF-8 already (a document's JSON text).
QByteArray body(const QList<Field> &fields, const QString &name, const QByteArray &utf8Value);

} // namespace formencoding
