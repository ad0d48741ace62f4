/*
 * Builds a JSON directory of numbered accounts and rooms, writes it to a temporary file and starts
 * a ChatService on it. The caller gathers the room objects into an array, which is joined with the
 * generated accounts, and passes the resulting bytes to the start step. Names derive from the
 * numbers, so a caller can work out a login or room address without reading the JSON back.
 */
#include "bench/zindle/ServiceDirectory.h"

#include "tests/service/ChatService.h"

#include <QJsonDocument>
#include <QTemporaryFile>

QJsonObject directoryRoom(int room, bool isPrivate, bool archived)
{
    return QJsonObject{{QStringLiteral("node"), QStringLiteral("100_room%1").arg(room)},
                       {QStringLiteral("name"), QStringLiteral("Room %1").arg(room)},
                       {QStringLiteral("id"), QString::number(room)},
                       {QStringLiteral("topic"), QStringLiteral("Topic %1").arg(room)},
                       {QStringLiteral("privacy"), isPrivate ? QStringLiteral("private") : QStringLiteral("public")},
                       {QStringLiteral("owner"), QStringLiteral("100_1@localhost")},
                       {QStringLiteral("archived"), archived}};
}

QString directoryRoomJid(int room)
{
    return QStringLiteral("100_room%1@conference.localhost").arg(room);
}

QByteArray directoryJson(int people, const QJsonArray &rooms, const QJsonObject &firstPersonStartup)
{
    QJsonArray accounts;
    for (int user = 1; user <= people; ++user) {
        QJsonObject account{{QStringLiteral("email"), QStringLiteral("user%1@example.com").arg(user)},
                            {QStringLiteral("password"), QStringLiteral("pw-%1").arg(user)},
                            {QStringLiteral("group"), QStringLiteral("100")},
                            {QStringLiteral("user"), QString::number(user)},
                            {QStringLiteral("name"), QStringLiteral("Person %1").arg(user)},
                            {QStringLiteral("mention"), QStringLiteral("person%1").arg(user)}};
        // With an empty object the startup key is left out altogether.
        if (user == 1 && !firstPersonStartup.isEmpty())
            account.insert(QStringLiteral("startup"), firstPersonStartup);
        accounts.append(account);
    }
    const QJsonObject directory{{QStringLiteral("domain"), QStringLiteral("localhost")},
                                {QStringLiteral("muc_host"), QStringLiteral("conference.localhost")},
                                {QStringLiteral("api_host"), QStringLiteral("api.localhost")},
                                {QStringLiteral("www_host"), QStringLiteral("www.localhost")},
                                {QStringLiteral("accounts"), accounts},
                                {QStringLiteral("rooms"), rooms}};
    return QJsonDocument(directory).toJson();
}

QString startWithDirectory(ChatService &service, QTemporaryFile &file, const QByteArray &directory)
{
    // The flush pushes buffered bytes to disk before the service is given the file by name. The
    // caller owns the file, and a QTemporaryFile by default deletes it when destroyed.
    if (!file.open() || file.write(directory) != directory.size() || !file.flush())
        return QStringLiteral("cannot write the service's directory");
    ChatService::Options options;
    options.directoryFile = file.fileName();
    // An empty result means the service started.
    return service.start(options) ? QString() : service.errorText();
}
