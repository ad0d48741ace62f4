#include "crashferry/SomeSlots.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkReply>

void SomeSlots::onFinished(QNetworkReply *reply)
{
    qDebug() << "We've finished crash dump upload" << reply->readAll();
    reply->deleteLater();
    QCoreApplication::quit();
}
