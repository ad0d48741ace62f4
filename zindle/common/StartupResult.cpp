#include "zindle/common/StartupResult.h"

namespace {

QString childText(const QDomElement &parent, const char *tagName)
{
    return parent.firstChildElement(QLatin1String(tagName)).text();
}

bool isOn(const QDomElement &features, const char *tagName)
{
    return childText(features, tagName) == QLatin1String("1");
}

} // namespace

StartupResult StartupResult::fromElement(const QDomElement &query)
{
    StartupResult result;
    result.fullName = childText(query, "name");
    result.mentionName = childText(query, "mention_name");
    result.isAdmin = childText(query, "is_admin") == QLatin1String("True");

    const QDomElement features = query.firstChildElement(QStringLiteral("features"));
    result.features.createRooms = isOn(features, "create_rooms");
    result.features.fileSharing = isOn(features, "file_sharing");
    result.features.guestAccess = isOn(features, "guest_access");
    result.features.sendInvites = isOn(features, "send_invites");
    result.features.oneToOneChat = isOn(features, "oto_chat");
    result.features.groupVideo = isOn(features, "groupvideo");

    result.token = query.firstChildElement(QStringLiteral("token"));
    result.applicationIdText = childText(query, "tolvio_app_id");
    const QDomElement plan = query.firstChildElement(QStringLiteral("plan"));
    result.hasPlan = !plan.isNull();
    result.planType = plan.attribute(QStringLiteral("type")).toInt();

    result.preferences = query.firstChildElement(QStringLiteral("preferences"));
    const QDomElement autoJoin = result.preferences.firstChildElement(QStringLiteral("autoJoin"));
    for (QDomElement child = autoJoin.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QDomElement x = child.firstChildElement(QStringLiteral("x"));
        AutoJoinEntry entry;
        entry.jid = child.attribute(QStringLiteral("jid"));
        entry.name = child.attribute(QStringLiteral("name"));
        entry.id = childText(x, "id");
        entry.isPublic = childText(x, "privacy") == QLatin1String("public");
        entry.archived = !x.firstChildElement(QStringLiteral("is_archived")).isNull();
        result.autoJoin.append(entry);
    }
    result.chatToFocus = childText(result.preferences, "chatToFocus");
    return result;
}
