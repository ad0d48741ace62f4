// What the settings dialog needs of the client's media controller: device lists, the device
// choice, the local camera video, the microphone level and the test sound. Signals may be
// emitted from the media engine's callback thread.
#pragma once

#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>

// Device id → display label, iterated in id order.
using DeviceList = QMap<QString, QString>;
// Microphone or speaker id → the sound server's own name of the device, where the engine tells
// it: the same while the device goes and comes back, and another for each of alike devices.
using DeviceKeys = QMap<QString, QString>;

class MediaDeviceController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable NOTIFY cameraAvailableChanged)

public:
    explicit MediaDeviceController(QObject *parent = nullptr) : QObject(parent)
    {
        qRegisterMetaType<DeviceList>("DeviceList");
        qRegisterMetaType<DeviceKeys>("DeviceKeys");
    }

    virtual bool cameraAvailable() const = 0;

    // Each answer arrives later as the matching list signal.
    virtual void queryWebcams() = 0;
    virtual void queryMicrophones() = 0;
    virtual void querySpeakers() = 0;
    virtual void setWebcam(const QString &deviceId) = 0;
    virtual void setMicrophone(const QString &deviceId) = 0;
    // Confirmed by speakerChanged.
    virtual void setSpeaker(const QString &deviceId) = 0;
    // One reference on the local camera video; localVideoStarted once it runs. With retry, a
    // start the engine refuses as busy is tried again later.
    virtual void refLocalVideo(bool retry) = 0;
    virtual void derefLocalVideo(const QString &sinkId) = 0;
    virtual void startMicSignals() = 0;
    virtual void stopMicSignals() = 0;

public slots:
    virtual void playTestSound() = 0;

signals:
    // Cameras have no keys.
    void webcamList(const DeviceList &devices, const DeviceKeys &keys = DeviceKeys());
    void microphoneList(const DeviceList &devices, const DeviceKeys &keys = DeviceKeys());
    void speakerList(const DeviceList &devices, const DeviceKeys &keys = DeviceKeys());
    void speakerChanged();
    void localVideoStarted(const QString &sinkId);
    // 0 to 255.
    void micActivity(int level);
    void cameraAvailableChanged(bool available);
};
