// Stands in for the desktop's link handler while it lives: records what would have been opened
// for the web, mail and ftp schemes.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    OpenedUrls();
    ~OpenedUrls() override;

    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};
