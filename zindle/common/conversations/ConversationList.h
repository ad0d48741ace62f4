// The open conversations in display order; entries read as null once deleted.
#pragma once

#include "zindle/common/conversations/Conversation.h"

#include <QList>
#include <QMetaType>
#include <QPointer>

using ConversationList = QList<QPointer<Conversation>>;
Q_DECLARE_METATYPE(ConversationList)
