/*
 * Constructs the base conversation with the fixed search JID.
 */
#include "zindle/qtwidget/tabcontent/SearchResultConversation.h"

SearchResultConversation::SearchResultConversation()
    : Conversation(searchJid(), nullptr, QXmppMessage::Normal)
{
}
