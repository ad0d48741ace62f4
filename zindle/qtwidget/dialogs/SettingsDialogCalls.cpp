// The Calls tab: device lists from the media controller, the local camera video, the microphone
// level and the test sound.
#include "zindle/qtwidget/dialogs/SettingsDialog.h"

#include "zindle/common/AudioDeviceChoice.h"
#include "zindle/common/Settings.h"
#include "zindle/common/TolvioQuickItem.h"
#include "zindle/qtwidget/QuickWindowContainer.h"
#include "zindle/qtwidget/dialogs/SettingsDialogForm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QQmlContext>
#include <QtDebug>

#include <memory>

struct SettingsDeviceKind
{
    QComboBox *SettingsDialogForm::*combo;
    void (MediaDeviceController::*listSignal)(const DeviceList &, const DeviceKeys &);
    QString (Settings::*storedId)() const;
    void (Settings::*store)(const QString &);
    // Microphones and speakers only: their ids are places in the list, so the stored choice
    // under this key keeps more (AudioDeviceChoice).
    const char *audioChoiceKey;
    const char *firstNotFoundText;
    const char *laterNotFoundText;
    bool isCamera;
};

namespace {

// In the order their first-list handlers are connected.
const SettingsDeviceKind deviceKinds[] = {
    {&SettingsDialogForm::webcamCombo, &MediaDeviceController::webcamList, &Settings::webcam, &Settings::setWebcam,
     nullptr, QT_TRANSLATE_NOOP("SettingsDialog", "No webcams found."),
     QT_TRANSLATE_NOOP("SettingsDialog", "No webcams found."), true},
    {&SettingsDialogForm::speakerCombo, &MediaDeviceController::speakerList, &Settings::speaker, &Settings::setSpeaker,
     "speaker", QT_TRANSLATE_NOOP("SettingsDialog", "No speakers found."),
     QT_TRANSLATE_NOOP("SettingsDialog", "No speakers found."), false},
    {&SettingsDialogForm::microphoneCombo, &MediaDeviceController::microphoneList, &Settings::mic, &Settings::setMic,
     "mic", QT_TRANSLATE_NOOP("SettingsDialog", "No microphones found"),
     QT_TRANSLATE_NOOP("SettingsDialog", "No microphones found."), false},
};

// Where an entry keeps the sound server's name of its device.
constexpr int deviceKeyRole = Qt::UserRole + 1;

QString currentDeviceId(const QComboBox *combo)
{
    return combo->currentData().toString();
}

QString text(const char *source)
{
    return QCoreApplication::translate("SettingsDialog", source);
}

// The entry of a chosen device that is not plugged in.
const char *const awayText = QT_TRANSLATE_NOOP("SettingsDialog", "%1 (unplugged)");

// The stored choice of this kind; a camera's is its id alone.
AudioDeviceChoice storedChoice(const SettingsDeviceKind &kind)
{
    const Settings &settings = *Settings::instance();
    if (!kind.audioChoiceKey)
        return {(settings.*kind.storedId)(), QString(), std::nullopt};
    return storedAudioDeviceChoice(settings, QLatin1String(kind.audioChoiceKey));
}

// The name of the stored choice when this list does not hold it; empty otherwise.
QString awayDeviceName(const SettingsDeviceKind &kind, const DeviceList &devices, const DeviceKeys &keys)
{
    if (!kind.audioChoiceKey)
        return QString();
    const AudioDeviceChoice choice = storedChoice(kind);
    return isAudioDeviceAway(devices, choice, keys) ? choice.name : QString();
}

// The entry that shows the stored choice in this list.
QString storedDeviceId(const SettingsDeviceKind &kind, const DeviceList &devices, const DeviceKeys &keys)
{
    const AudioDeviceChoice choice = storedChoice(kind);
    return kind.audioChoiceKey ? findAudioDevice(devices, choice, keys) : choice.id;
}

// The list the combo shows, to tell the picked device from others of its name.
DeviceList shownDevices(const QComboBox *combo)
{
    DeviceList devices;
    for (int i = 0; i < combo->count(); ++i)
        devices.insert(combo->itemData(i).toString(), combo->itemText(i));
    return devices;
}

DeviceKeys shownKeys(const QComboBox *combo)
{
    DeviceKeys keys;
    for (int i = 0; i < combo->count(); ++i) {
        const QString key = combo->itemData(i, deviceKeyRole).toString();
        if (!key.isEmpty())
            keys.insert(combo->itemData(i).toString(), key);
    }
    return keys;
}

} // namespace

void SettingsDialog::createPreview()
{
    // Before the first scene that names the video item; the call flow may not exist yet.
    static const bool videoItemRegistered = (TolvioQuickItem::registerQmlTypes(), true);
    Q_UNUSED(videoItemRegistered)
    auto *preview = new QuickWindowContainer();
    m_preview = preview;
    preview->rootContext()->setContextProperty(QStringLiteral("Tolvio"), m_controller.data());
    preview->setSource(QUrl(QStringLiteral("qrc:/qml/SettingsLocalVideo.qml")));
    delete ui->deleteThisWidget;
    ui->deleteThisWidget = nullptr;
    preview->setFixedSize(300, 225);
    ui->callsLayout->addWidget(preview, 0, 0, 1, 3, Qt::AlignHCenter);
}

void SettingsDialog::connectFirstDeviceLists()
{
    if (!m_controller)
        return;
    connect(m_controller, &MediaDeviceController::localVideoStarted, this, &SettingsDialog::onLocalVideoStarted,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    for (const SettingsDeviceKind &kind : deviceKinds) {
        connect(m_controller, kind.listSignal, this, [this, &kind](const DeviceList &devices, const DeviceKeys &keys) {
            onFirstDeviceList(kind, devices, keys);
        });
    }
}

void SettingsDialog::requestDevices()
{
    if (m_controller) {
        m_controller->querySpeakers();
        m_controller->queryMicrophones();
        m_controller->queryWebcams();
        connect(m_controller, &MediaDeviceController::micActivity, ui->levelMeter, &QProgressBar::setValue);
        m_controller->startMicSignals();
    }
    connect(ui->testSoundButton, &QPushButton::clicked, this, &SettingsDialog::testSound);
    connect(ui->webcamCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &SettingsDialog::videoComboChanged);
    // Showing a list applies nothing: only a device the user picks.
    connect(ui->microphoneCombo, qOverload<int>(&QComboBox::activated), this, &SettingsDialog::micComboChanged);
    for (QComboBox *combo : {ui->speakerCombo, ui->microphoneCombo}) {
        connect(combo, qOverload<int>(&QComboBox::activated), this, [this, combo] {
            // The entry of the stored choice that is away picks nothing new.
            if (currentDeviceId(combo).isEmpty())
                m_pickedDevices.remove(combo);
            else
                m_pickedDevices.insert(combo);
        });
    }
}

void SettingsDialog::fillDeviceCombo(const QPointer<QComboBox> &combo, const DeviceList &devices,
                                     const DeviceKeys &keys, const QString &selectedId, const QString &notFoundText,
                                     const QString &awayName)
{
    qDebug() << combo << devices << selectedId << awayName;
    if (!combo)
        return;
    if (devices.isEmpty()) {
        combo->addItem(notFoundText);
        combo->setEnabled(false);
        return;
    }
    combo->setEnabled(true);
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        combo->addItem(it.value(), it.key());
        combo->setItemData(combo->count() - 1, keys.value(it.key()), deviceKeyRole);
    }
    // The stored choice stays shown while it is away, without an id to apply.
    if (!awayName.isEmpty()) {
        combo->addItem(text(awayText).arg(awayName));
        combo->setCurrentIndex(combo->count() - 1);
        return;
    }
    const int position = devices.keys().indexOf(selectedId);
    if (position < 0)
        qDebug() << selectedId << "not found in" << devices;
    combo->setCurrentIndex(qMax(position, 0));
}

void SettingsDialog::onFirstDeviceList(const SettingsDeviceKind &kind, const DeviceList &devices,
                                       const DeviceKeys &keys)
{
    fillDeviceCombo(ui.get()->*kind.combo, devices, keys, storedDeviceId(kind, devices, keys),
                    text(kind.firstNotFoundText), awayDeviceName(kind, devices, keys));
    if (!m_controller)
        return;
    if (kind.isCamera) {
        m_lastCameraListEmpty = devices.isEmpty();
        if (!devices.isEmpty()) {
            qDebug() << "referencing local video";
            m_controller->refLocalVideo(true);
            m_localVideoReferenced = true;
        }
    }
    // Later lists refresh the combo instead; the dialog is the list signal's only receiver.
    disconnect(m_controller, kind.listSignal, nullptr, nullptr);
    connect(m_controller, kind.listSignal, this,
            [this, &kind](const DeviceList &laterDevices, const DeviceKeys &laterKeys) {
                onLaterDeviceList(kind, laterDevices, laterKeys);
            });
}

void SettingsDialog::onLaterDeviceList(const SettingsDeviceKind &kind, const DeviceList &devices,
                                       const DeviceKeys &keys)
{
    // A chosen device stays chosen while it is away: showing a list stores nothing.
    QComboBox *combo = ui.get()->*kind.combo;
    // The refilled combo shows the stored choice again, not what was picked before.
    m_pickedDevices.remove(combo);
    combo->clear();
    fillDeviceCombo(combo, devices, keys, storedDeviceId(kind, devices, keys), text(kind.laterNotFoundText),
                    awayDeviceName(kind, devices, keys));
    if (kind.isCamera)
        m_lastCameraListEmpty = devices.isEmpty();
}

void SettingsDialog::onLocalVideoStarted(const QString &sinkId)
{
    qDebug() << sinkId << m_preview << m_controller;
    m_localVideoStarted = true;
    // The reference to release, whether or not the preview shows it.
    m_localVideoSinkId = sinkId;
    if (!m_preview || !m_controller)
        return;
    QQuickItem *root = m_preview->rootItem();
    auto *video = qobject_cast<TolvioQuickItem *>(root);
    if (!video) {
        qDebug() << root << "did not cast";
        return;
    }
    qDebug() << "starting render" << video->objectName();
    video->startRender(sinkId, true);
    video->setAntialiasing(true);
}

void SettingsDialog::videoComboChanged(int)
{
    if (m_controller)
        m_controller->setWebcam(currentDeviceId(ui->webcamCombo));
}

void SettingsDialog::micComboChanged(int)
{
    const QString microphone = currentDeviceId(ui->microphoneCombo);
    if (m_controller && !microphone.isEmpty())
        m_controller->setMicrophone(microphone);
}

void SettingsDialog::testSound()
{
    if (!m_controller)
        return;
    // The stored speaker is away: the engine plays on the default meanwhile.
    if (currentDeviceId(ui->speakerCombo).isEmpty()) {
        m_controller->playTestSound();
        return;
    }
    const QMetaObject::Connection connection =
        connect(m_controller, &MediaDeviceController::speakerChanged, this, &SettingsDialog::testSoundReady,
                Qt::UniqueConnection);
    if (!connection)
        return;
    m_testSoundConnection = connection;
    ui->testSoundButton->setEnabled(false);
    m_testSoundTimeout.start();
    m_controller->setSpeaker(currentDeviceId(ui->speakerCombo));
}

void SettingsDialog::testSoundReady()
{
    // Confirmations reported together arrive queued after the first one ended the wait.
    if (!m_testSoundConnection)
        return;
    if (m_controller)
        m_controller->playTestSound();
    timeOutTestSound();
}

// A speaker change that is never confirmed must not keep the button dead.
void SettingsDialog::timeOutTestSound()
{
    m_testSoundTimeout.stop();
    disconnect(m_testSoundConnection);
    ui->testSoundButton->setEnabled(true);
}

void SettingsDialog::saveDevices()
{
    const QString camera = currentDeviceId(ui->webcamCombo);
    // Only a speaker or microphone the user picked is applied, as it is the only one stored.
    const auto picked = [this](const QComboBox *combo) {
        return m_pickedDevices.contains(combo) ? currentDeviceId(combo) : QString();
    };
    const QString speaker = picked(ui->speakerCombo);
    const QString microphone = picked(ui->microphoneCombo);
    for (const SettingsDeviceKind &kind : deviceKinds)
        saveDevice(kind);
    if (!m_controller)
        return;
    if (!camera.isEmpty())
        m_controller->setWebcam(camera);
    if (!speaker.isEmpty())
        m_controller->setSpeaker(speaker);
    if (!microphone.isEmpty())
        m_controller->setMicrophone(microphone);
}

void SettingsDialog::saveDevice(const SettingsDeviceKind &kind)
{
    Settings *settings = Settings::instance();
    const QComboBox *combo = ui.get()->*kind.combo;
    if (!kind.audioChoiceKey) {
        (settings->*kind.store)(currentDeviceId(combo));
        return;
    }
    // The combo shows the stored choice as this list holds it, or the default in its stead: only
    // a device the user picked is a choice to store.
    if (!m_pickedDevices.contains(combo))
        return;
    storeAudioDeviceChoice(*settings, QLatin1String(kind.audioChoiceKey),
                           audioDeviceChoice(shownDevices(combo), currentDeviceId(combo), shownKeys(combo)));
}

void SettingsDialog::releaseLocalVideo()
{
    if (!m_controller)
        return;
    if (m_lastCameraListEmpty) {
        qDebug() << "last webcam list was empty, no dereferencing";
    } else {
        qDebug() << "local video referenced: " << m_localVideoReferenced << " local video started: "
                 << m_localVideoStarted;
        if (m_localVideoStarted) {
            m_controller->derefLocalVideo(m_localVideoSinkId);
        } else if (m_localVideoReferenced) {
            // The start is still pending: release the camera once it is reported, dialog or not.
            const QPointer<MediaDeviceController> controller = m_controller;
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = connect(controller, &MediaDeviceController::localVideoStarted, controller,
                                  [controller, connection](const QString &sinkId) {
                                      // Starts reported together arrive queued after the first
                                      // one cut the connection.
                                      if (!*connection)
                                          return;
                                      qDebug() << "dereferencing local video after Settings instance destruction";
                                      if (controller)
                                          controller->derefLocalVideo(sinkId);
                                      QObject::disconnect(*connection);
                                  });
        }
    }
    m_controller->stopMicSignals();
}
