/*
 * Starts the application: sets the names QSettings uses to find its storage, installs the message
 * handler, then shows the main window and runs the event loop.
 */
#include "mainwindow.h"
#include "messagehandler.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KESTOV"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kestov.example"));
    QCoreApplication::setApplicationName(QStringLiteral("KESTOV Internet"));
    qInstallMessageHandler(messageHandler);

    MainWindow window;
    window.show();
    return app.exec();
}
