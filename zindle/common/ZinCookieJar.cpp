#include "ZinCookieJar.h"

ZinCookieJar::ZinCookieJar(QObject *parent)
    : QNetworkCookieJar(parent)
{
}
