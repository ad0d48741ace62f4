#pragma once

#include <QObject>

class QNetworkReply;

// Receives the end of the upload: logs the server's answer and ends the event loop.
class SomeSlots : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void onFinished(QNetworkReply *reply);
};
