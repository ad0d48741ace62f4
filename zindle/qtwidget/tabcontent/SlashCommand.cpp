/*
 * Looks up the first word in a fixed table and copies the matching row into the result. Several
 * words can share a kind and differ only in presence.
 */
#include "zindle/qtwidget/tabcontent/SlashCommand.h"

SlashCommand SlashCommand::parse(const QString &text)
{
    static const struct {
        const char *word;
        Kind kind;
        QXmppPresence::AvailableStatusType presence;
    } commands[] = {{"/part", Part, QXmppPresence::Online},      {"/topic", Topic, QXmppPresence::Online},
                    {"/away", Status, QXmppPresence::Away},      {"/dnd", Status, QXmppPresence::DND},
                    {"/available", Status, QXmppPresence::Online}, {"/back", Status, QXmppPresence::Online},
                    {"/here", Status, QXmppPresence::Online},    {"/clear", Clear, QXmppPresence::Online}};

    const int space = text.indexOf(QLatin1Char(' '));
    const QString word = space < 0 ? text : text.left(space);
    SlashCommand command;
    for (const auto &known : commands) {
        if (word == QLatin1String(known.word)) {
            command.kind = known.kind;
            command.presence = known.presence;
            // Only the first space is dropped: "/away back soon" gives "back soon", and "/away"
            // alone an empty argument.
            command.argument = space < 0 ? QString() : text.mid(space + 1);
            break;
        }
    }
    // An unknown word such as "/foo" leaves the defaults, so kind must be tested first.
    return command;
}
