// Item roles of people rows, shared by the roster, the room occupants and the special mention
// names, and read by the completion models.
#pragma once

#include <Qt>

enum UserRoles {
    UserJidRole = Qt::UserRole + 1, // 257
    UserNameRole,
    MentionNameRole,
    PresenceCodeRole,
    StatusTextRole,
    IsAdminRole,
    SpecialMentionRole,
    IsSelfRole,
    IdleSinceRole,
    IdleTextRole,
    ParticipantJidRole, // 267
};
