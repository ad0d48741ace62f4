#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// One part of a multipart body as it went over the wire.
struct MultipartPart
{
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
};

// Splits a multipart body by the boundary named in its Content-Type header value.
// Returns no parts when the content type carries no boundary or the body is malformed.
QList<MultipartPart> parseMultipart(const QByteArray &contentType, const QByteArray &body);
