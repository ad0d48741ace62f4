// The process-wide notifier for message and call sounds.
#pragma once

#include <QObject>

class SoundNotification : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Created on first use (again after the previous one was destroyed), owned by the application.
    static SoundNotification *instance();

    virtual void incomingMessage() = 0;
    virtual void playIncomingCall() = 0;
    virtual void playOutgoingCall() = 0;
    virtual void stopSounds() = 0;

public slots:
    virtual void setSoundEnabled(bool enabled) = 0;
    // Lets the message sound play while sounds are otherwise off (do not disturb).
    virtual void enableOneToOneSoundWhenDoNotDistrurb(bool enabled) = 0;
};
