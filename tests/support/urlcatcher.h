// Stands in for the desktop's URL handler (QDesktopServices::setUrlHandler), so that no browser
// opens and a test sees every address handed over.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void openUrl(const QUrl &url) { urls.append(url); }
};
