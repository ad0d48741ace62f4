#include "tests/zindle/support/CallServices.h"

#include <QFile>
#include <QUrl>

CallServices::CallServices()
    : m_streamerAuthority(m_directory.path(), QStringLiteral("streamer")),
      m_media(m_directory.path(), m_streamerAuthority.serverCertificatePath(), m_streamerAuthority.serverKeyPath())
{
}

QString CallServices::start()
{
    if (!m_streamerAuthority.isValid())
        return QStringLiteral("no streamer certificate");
    // The media service first: the chat service's resolver names it and shares its secret.
    if (!m_media.start())
        return QStringLiteral("the media service did not start: ") + m_media.output();
    ChatService::Options options;
    options.streamer = QStringLiteral("127.0.0.1:%1").arg(m_media.port());
    options.secretFile = m_directory.filePath(QStringLiteral("call-signing-secret"));
    if (!m_chat.start(options))
        return QStringLiteral("the chat service did not start: ") + m_chat.errorText();

    QFile bundle(authorityFile());
    if (!bundle.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + bundle.fileName();
    for (const QString &path : {m_chat.caCertificatePath(), m_streamerAuthority.caCertificatePath()}) {
        QFile authority(path);
        if (!authority.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read ") + path;
        bundle.write(authority.readAll());
    }
    return QString();
}

QString CallServices::authorityFile() const
{
    return m_directory.filePath(QStringLiteral("authorities.pem"));
}

QString CallServices::resolverHost() const
{
    return QUrl(m_chat.resolverUrl()).authority();
}
