// The commands a message can start with ("/part", "/topic", "/away", ...). The command is
// the text before the first space, matched case-sensitively; the rest is its argument.
#pragma once

#include <QString>
#include <QXmppPresence.h>

struct SlashCommand {
    enum Kind { NotACommand, Part, Topic, Status, Clear };

    static SlashCommand parse(const QString &text);

    Kind kind = NotACommand;
    // For Status: the presence to set.
    QXmppPresence::AvailableStatusType presence = QXmppPresence::Online;
    QString argument;
};
