#include "zindle/common/ZinCookieJar.h"

ZinCookieJar::ZinCookieJar(QObject *parent)
    : QNetworkCookieJar(parent)
{
}
