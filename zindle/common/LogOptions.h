// Where the client's log goes and how much it says; one record per process (Utils::logOptions).
#pragma once

#include <QFile>
#include <QString>
#include <QTextStream>

#include <memory>

struct LogOptions
{
    enum Destination { NoLog = 0, LogFile = 1, StandardOutput = 2, AboutBuffer = 3 };
    // Characters reserved in the about dialog's log when it becomes the destination.
    static constexpr int aboutBufferReserve = 100000;

    qint32 destination = NoLog;
    // The open log file and the stream on it; set up by the log handler on first use.
    std::unique_ptr<QFile> file;
    std::unique_ptr<QTextStream> stream;
    bool verbose = false;
    // While set, message bodies and request addresses stay out of the log.
    bool stripMessages = true;

    // What a log line may say of a text the user wrote or received.
    QString loggedContent(const QString &text) const
    {
        return stripMessages ? QStringLiteral("(%1 characters)").arg(text.size()) : text;
    }
};
