// Directories of accounts and rooms for the local chat service, as benchmarks need them large.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class ChatService;
class QTemporaryFile;

// Room number `room` of group 100: node 100_room<room>, "Room <room>", owned by person 1.
QJsonObject directoryRoom(int room, bool isPrivate = false, bool archived = false);

// People 1..people of group 100 (person n signs in as user<n>@example.com with pw-<n>) and the rooms.
QByteArray directoryJson(int people, const QJsonArray &rooms);

// Writes the directory to the file and starts the service with it; empty, or why it did not start.
QString startWithDirectory(ChatService &service, QTemporaryFile &file, const QByteArray &directory);
