// The media controller at the boundary to the media engine: notes every request, and emits
// its signals from a thread of its own as the engine's callbacks do.
#pragma once

#include "zindle/common/MediaDeviceController.h"

#include <QStringList>

#include <functional>
#include <thread>

class FakeMediaController : public MediaDeviceController
{
public:
    bool cameraAvailable() const override { return false; }
    void queryWebcams() override { note(QStringLiteral("queryWebcams")); }
    void queryMicrophones() override { note(QStringLiteral("queryMicrophones")); }
    void querySpeakers() override { note(QStringLiteral("querySpeakers")); }
    void setWebcam(const QString &deviceId) override { note(QStringLiteral("setWebcam ") + deviceId); }
    void setMicrophone(const QString &deviceId) override { note(QStringLiteral("setMicrophone ") + deviceId); }
    void setSpeaker(const QString &deviceId) override { note(QStringLiteral("setSpeaker ") + deviceId); }
    void refLocalVideo(bool retry) override { note(QStringLiteral("refLocalVideo %1").arg(retry)); }
    void derefLocalVideo(const QString &sinkId) override { note(QStringLiteral("derefLocalVideo ") + sinkId); }
    void startMicSignals() override { note(QStringLiteral("startMicSignals")); }
    void stopMicSignals() override { note(QStringLiteral("stopMicSignals")); }
    void playTestSound() override { note(QStringLiteral("playTestSound")); }

    // Runs the emission on another thread and waits for it; receivers get it queued.
    void emitFromEngineThread(const std::function<void(FakeMediaController &)> &emission)
    {
        std::thread engine([this, &emission] { emission(*this); });
        engine.join();
    }

    // Requests starting with the prefix, in order.
    QStringList calls(const QString &prefix = QString()) const
    {
        QStringList matching;
        for (const QString &call : m_calls) {
            if (call.startsWith(prefix))
                matching << call;
        }
        return matching;
    }
    void forgetCalls() { m_calls.clear(); }

private:
    void note(const QString &call) { m_calls << call; }

    QStringList m_calls;
};
