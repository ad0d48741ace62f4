// The HTML a chat page starts from: style sheets, the font of the conversation widget, the
// page scripts, the empty block container and, for one-to-one chats, the hidden typing line.
#pragma once

#include <QFont>
#include <QString>

namespace ChatPageSkeleton {

// "local://chat.css" when chat.css lies beside the program (served by the shared network
// access manager), else the built-in "qrc:/web/chat.css".
QString styleSheetUrl();
// typingText: the typing line's text (already escaped); empty for a room page, which has none.
QString html(const QFont &font, const QString &typingText);

} // namespace ChatPageSkeleton
