// What a conversation needs of the view that shows it: a place to hand its notifications.
#pragma once

#include <QString>

struct MessageNotification {
    QString sender;
    QString body;
    bool notify = false;
};

class ConversationView
{
public:
    virtual ~ConversationView() = default;
    virtual void onMessageNotification(const QString &sender, const QString &body, bool notify) = 0;
};
