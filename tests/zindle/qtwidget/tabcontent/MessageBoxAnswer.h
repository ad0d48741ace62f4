// Answers the next message box a test brings up with OK and keeps what it said.
#pragma once

#include <QString>
#include <QTimer>

class MessageBoxAnswer
{
public:
    MessageBoxAnswer();

    QString title;
    QString text;

private:
    QTimer m_poll;
};
