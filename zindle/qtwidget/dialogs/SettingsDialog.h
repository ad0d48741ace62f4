// The preferences window: General, Notifications, Calls, Connection and Subscription tabs.
// Every control is loaded in the constructor; OK writes everything in one fixed order, Cancel
// writes nothing; either way the dialog deletes itself.
#pragma once

#include "zindle/common/MediaDeviceController.h"

#include <QDialog>
#include <QMap>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class QComboBox;
class QuickWindowContainer;
struct SettingsDeviceKind;
struct SettingsDialogForm;

class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // The controller may be null, and may go away while the dialog is open.
    explicit SettingsDialog(MediaDeviceController *controller);
    ~SettingsDialog() override;

    // The account's plan (2 is the paid plan) with a link to the billing page on the web host.
    void showSubscription(int plan, const QString &host, bool isAdmin);
    void showCallsTab();
    // How long a test sound waits for the speaker change before the button works again.
    void setTestSoundTimeout(std::chrono::milliseconds timeout) { m_testSoundTimeout.setInterval(timeout); }

public slots:
    void saveSettings();
    void onLocalVideoStarted(const QString &sinkId);
    void testSound();
    void testSoundReady();
    void videoComboChanged(int index);
    void micComboChanged(int index);
    void idleEnabledChanged(int state);
    void setupWindowsPopupGroup();

private:
    void loadGeneralSettings();
    void loadLanguages();
    void removeAlternativeNotificationGroup();
    void saveFontIfChanged();
    void createPreview();
    void connectFirstDeviceLists();
    void requestDevices();
    // awayName: the stored choice, not in the list, shown as chosen and away.
    void fillDeviceCombo(const QPointer<QComboBox> &combo, const DeviceList &devices, const DeviceKeys &keys,
                         const QString &selectedId, const QString &notFoundText, const QString &awayName);
    void onFirstDeviceList(const SettingsDeviceKind &kind, const DeviceList &devices, const DeviceKeys &keys);
    void onLaterDeviceList(const SettingsDeviceKind &kind, const DeviceList &devices, const DeviceKeys &keys);
    void saveDevices();
    void saveDevice(const SettingsDeviceKind &kind);
    void releaseLocalVideo();
    void timeOutTestSound();

    std::unique_ptr<SettingsDialogForm> ui;
    QMap<QString, QString> m_dictionaries; // display name → language code
    QPointer<MediaDeviceController> m_controller;
    QPointer<QuickWindowContainer> m_preview;
    bool m_localVideoReferenced = false;
    bool m_localVideoStarted = false;
    bool m_lastCameraListEmpty = false;
    QString m_localVideoSinkId;
    // Device combos the user picked from since they were last filled.
    QSet<const QComboBox *> m_pickedDevices;
    QMetaObject::Connection m_testSoundConnection;
    QTimer m_testSoundTimeout;
};
