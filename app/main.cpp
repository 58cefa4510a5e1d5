#include "messagehandler.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KESTOV"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kestov.example"));
    QCoreApplication::setApplicationName(QStringLiteral("KESTOV Internet"));
    qInstallMessageHandler(messageHandler);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("KESTOV Cloud %0").arg(QStringLiteral("1.5")));
    window.show();
    return app.exec();
}
