#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;

// Writes every diagnostic message as one log line: debug and warning to the standard output,
// critical and fatal to the standard error; a fatal message aborts the process.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
