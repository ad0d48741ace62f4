// Stands for the search tab in the list of open conversations: named "Search Results" with the
// search icon, it never sends anything and never alerts the user.
#pragma once

#include "zindle/common/conversations/Conversation.h"

class SearchResultConversation : public Conversation
{
    Q_OBJECT

public:
    // The JID the search tab is registered under.
    static QString searchJid() { return QStringLiteral("searchie"); }

    SearchResultConversation();

    unsigned webId() const override { return 0; }
    QString sendMessage(const QString &) override { return QString(); }
    QString name() const override { return tr("Search Results"); }
    QString iconQrc() const override { return QStringLiteral("qrc:/icons/tabview_search.png"); }
    QString defaultIconQrc() const override { return iconQrc(); }
    bool notificationsEnabled() const override { return false; }
};
