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
// That room's JID on the service's room host.
QString directoryRoomJid(int room);

// People 1..people of group 100 (person n signs in as user<n>@example.com with pw-<n>) and the
// rooms; firstPersonStartup, when given, is person 1's start-up data (the rooms to reopen, say).
QByteArray directoryJson(int people, const QJsonArray &rooms, const QJsonObject &firstPersonStartup = QJsonObject());

// Writes the directory to the file and starts the service with it; empty, or why it did not start.
QString startWithDirectory(ChatService &service, QTemporaryFile &file, const QByteArray &directory);
