// The cookie jar of the client's network access manager, which inserts the service's session
// cookies into it directly.
#pragma once

#include <QNetworkCookieJar>

class ZinCookieJar : public QNetworkCookieJar
{
    Q_OBJECT

public:
    explicit ZinCookieJar(QObject *parent = nullptr);
};
