/*
 * Fills the settings form from the stored values, keeps dependent controls in step while it is
 * open, and writes the values back when the dialog is accepted. The constructor builds the form
 * before anything touches it, then loads values and sets dependent controls by direct calls, since
 * signals connected later do not report what was loaded earlier. Accepting runs saveSettings and
 * rejecting saves nothing; both end in deleteLater, so the dialog must live on the heap. The
 * subscription line is not loaded here but filled in through showSubscription.
 */
#include "zindle/qtwidget/dialogs/SettingsDialog.h"

#include "zindle/common/HtmlEscape.h"
#include "zindle/common/Settings.h"
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/dialogs/ProxyConfigWidget.h"
#include "zindle/qtwidget/dialogs/SettingsDialogForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QtDebug>

#include <Sonnet/Speller>

namespace {

// The one plan number shown as paid; showSubscription gives other numbers the free text.
const int paidPlan = 2;
// The single-shot timer calls timeOutTestSound this long after it is started: 5000 ms, or 5
// seconds.
const std::chrono::milliseconds defaultTestSoundTimeout{5000};

QString text(const char *source)
{
    return QCoreApplication::translate("SettingsDialog", source);
}

// The billing page on the web host, or an empty URL when the host is no plain host[:port] that
// makes an https address of it.
QUrl billingUrl(const QString &host)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setAuthority(host, QUrl::StrictMode);
    // Strict parsing refuses malformed text instead of repairing it, and the last comparison
    // refuses a host that QUrl had to alter. A lower-case host with port 8443 passes; one with a
    // user name before an @ does not, nor does one in capitals, because QUrl lower-cases it.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.authority() != host)
        return QUrl();
    url.setPath(QStringLiteral("/admin/billing"));
    return url;
}

QString billingLink(const QUrl &url, const QString &caption)
{
    // Both values go into one arg call, which replaces in a single pass: a percent sequence in the
    // encoded address is not mistaken for a placeholder. The caption is inserted as it is, so it
    // must already be fit for rich text.
    return QStringLiteral("<a href='%1'>%2</a>").arg(htmlEscape(url.toString(QUrl::FullyEncoded)), caption);
}

} // namespace

SettingsDialog::SettingsDialog(MediaDeviceController *controller)
    : QDialog(nullptr)
    , ui(std::make_unique<SettingsDialogForm>())
    , m_dictionaries(Sonnet::Speller().availableDictionaries())
    , m_controller(controller)
{
    ui->setupUi(this);
    m_testSoundTimeout.setSingleShot(true);
    m_testSoundTimeout.setInterval(defaultTestSoundTimeout);
    connect(&m_testSoundTimeout, &QTimer::timeout, this, &SettingsDialog::timeOutTestSound);
    connect(ui->subscriptionText, &QLabel::linkActivated, this, &Utils::launchUrlString);

    loadGeneralSettings();
    removeAlternativeNotificationGroup();
    // The connection covers later changes only; the stored value was loaded before it existed,
    // hence the direct call after it.
    connect(ui->windowsPopupCheck, &QCheckBox::toggled, this, &SettingsDialog::setupWindowsPopupGroup);
    setupWindowsPopupGroup();
    // Must follow loadGeneralSettings: without dictionaries it clears the spell check box that was
    // loaded there.
    loadLanguages();

    connect(this, &QDialog::accepted, this, &SettingsDialog::saveSettings);
    connect(this, &QDialog::rejected, this, &QObject::deleteLater);
    createPreview();
    // A thin bar under the preview.
    ui->levelMeter->setFixedHeight(ui->levelMeter->sizeHint().height() / 2);
    connectFirstDeviceLists();

    ui->minutesSpinBox->setValue(Settings::instance()->idleTime());
    ui->enableIdle->setChecked(Settings::instance()->idleEnabled());
    // stateChanged is connected only at the end of the constructor, so the minutes box gets its
    // first state from this call.
    idleEnabledChanged(ui->enableIdle->checkState());

    requestDevices();
    connect(ui->enableIdle, &QCheckBox::stateChanged, this, &SettingsDialog::idleEnabledChanged);
}

SettingsDialog::~SettingsDialog()
{
    qDebug() << "deleting" << this;
    // Saving and cancelling both lead to this destructor, so local video is released either way.
    releaseLocalVideo();
}

void SettingsDialog::loadGeneralSettings()
{
    Settings *settings = Settings::instance();
    ui->joinMessagesCheck->setChecked(settings->showPresenceMessages());
    ui->textEmoticonsCheck->setChecked(settings->enableEmoticons());
    ui->mentionedCheck->setChecked(settings->notifyMentions());
    ui->openRoomCheck->setChecked(settings->notifyForOpen());
    ui->pmCheck->setChecked(settings->notifyForPm());
    ui->privateRoomCheck->setChecked(settings->notifyForPrivate());
    ui->spellCheck->setChecked(settings->spellCheckEnabled());
    ui->windowsStartupCheck->setChecked(settings->windowsStartup());
    const QFont font = settings->font();
    ui->fontComboBox->setCurrentFont(font);
    ui->oneToOneNotificationsCheck->setChecked(settings->oneToOneNotifications());
    // One setting feeds both boxes. The Linux one is hidden by removeAlternativeNotificationGroup,
    // and saveSettings reads the Windows one.
    ui->keepToasterNotificationsVisibleLinux->setChecked(settings->keepToasterNotificationsVisible());
    ui->keepToasterNotificationsVisibleWindows->setChecked(settings->keepToasterNotificationsVisible());
    ui->fontSpinBox->setValue(font.pointSizeF());

    // The warning only matters while the stored font is not the one in use.
    if (QApplication::font() == font)
        ui->fontWarningLabel->hide();

    ui->windowsSoundCheck->setChecked(settings->soundEnabled());
    // A two-state box stands for the notification type: anything but PopupNotification appears
    // unchecked and is saved as NoNotification.
    ui->windowsPopupCheck->setChecked(settings->notificationType() == Settings::PopupNotification);
    ui->windowsBlinkTaskbarCheck->setChecked(settings->blinkTaskbar());
}

// This desktop has one set of pop-up controls; the other platform's group is taken out.
void SettingsDialog::removeAlternativeNotificationGroup()
{
    // Detaching the nested layout does not hide its widgets, so they are hidden one by one before
    // it is deleted; widget() is null for spacers and inner layouts. The widgets belong to their
    // parent widget and survive the layout, so their pointers in the form stay valid, while the
    // layout's own pointer is null from here on.
    ui->notificationsLayout->removeItem(ui->linuxNotifications);
    for (int i = 0; i < ui->linuxNotifications->count(); ++i) {
        if (QWidget *widget = ui->linuxNotifications->itemAt(i)->widget())
            widget->hide();
    }
    delete ui->linuxNotifications;
    ui->linuxNotifications = nullptr;
}

void SettingsDialog::loadLanguages()
{
    if (m_dictionaries.isEmpty()) {
        ui->spellCheck->setChecked(false);
        ui->spellCheck->setEnabled(false);
        ui->languageCombo->addItem(text("No dictionaries installed."));
        ui->languageCombo->setEnabled(false);
        return;
    }
    ui->languageCombo->addItems(m_dictionaries.keys());
    // Dictionary names are the map's keys and codes its values, so key() searches backwards. A
    // stored en-GB becomes en_GB and is then looked up as a code. An unknown code gives an empty
    // name, findText returns -1 and the box shows no choice.
    const QString code = Settings::instance()->spellCheckLanguage().replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString name = m_dictionaries.key(code);
    ui->languageCombo->setCurrentIndex(ui->languageCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
    qDebug() << "setting language to " << name << m_dictionaries;
}

void SettingsDialog::showCallsTab()
{
    ui->tabs->setCurrentWidget(ui->callsPage);
}

void SettingsDialog::showSubscription(int plan, const QString &host, bool isAdmin)
{
    const QUrl url = billingUrl(host);
    if (url.isEmpty())
        qWarning() << "no billing link for the web host" << host;
    QString subscription;
    // The administrator flag matters only on the paid plan. When the host gives no address, the
    // paid text ends after its first sentence and the free text keeps the upgrade words without a
    // link. Those words are escaped then, because the line break tag makes the whole string rich
    // text.
    if (plan == paidPlan) {
        subscription = text("You're on %1.").arg(text("Zindle Plus"));
        if (isAdmin && !url.isEmpty())
            subscription += text(" You can %1").arg(billingLink(url, text("manage your subscription.")));
    } else {
        const QString upgrade = text("Upgrade your subscription");
        subscription = text("You're on %1. %2 to get<br>video chat and unlimited history.")
                           .arg(text("Zindle Free"), url.isEmpty() ? upgrade.toHtmlEscaped() : billingLink(url, upgrade));
    }
    ui->subscriptionText->setText(subscription);
}

void SettingsDialog::saveSettings()
{
    Settings *settings = Settings::instance();
    settings->setShowPresenceMessages(ui->joinMessagesCheck->isChecked());
    settings->setEnableEmoticons(ui->textEmoticonsCheck->isChecked());
    settings->setNotifyForMentions(ui->mentionedCheck->isChecked());
    settings->setNotifyForOpen(ui->openRoomCheck->isChecked());
    settings->setNotifyForPm(ui->pmCheck->isChecked());
    settings->setNotifyForPrivateRoom(ui->privateRoomCheck->isChecked());

    settings->setSpellCheckEnabled(ui->spellCheck->isChecked());
    settings->setWindowsStartup(ui->windowsStartupCheck->isChecked());
    settings->setOneToOneNotifications(ui->oneToOneNotificationsCheck->isChecked());

    settings->setIdleEnabled(ui->enableIdle->checkState() == Qt::Checked);
    settings->setIdleTime(ui->minutesSpinBox->value());

    settings->setSoundEnabled(ui->windowsSoundCheck->isChecked());
    settings->setBlinkTaskbar(ui->windowsBlinkTaskbarCheck->isChecked());
    settings->setNotificationType(ui->windowsPopupCheck->isChecked() ? Settings::PopupNotification
                                                                      : Settings::NoNotification);

    settings->savePreferences();

    // The box shows the map's keys, so this is the direct lookup from name to code, the reverse of
    // loadLanguages.
    settings->setSpellCheckLanguage(m_dictionaries.value(ui->languageCombo->currentText()));
    saveFontIfChanged();
    ui->proxyWidget->saveSettings();
    saveDevices();
    settings->setKeepToasterNotificationsVisible(ui->keepToasterNotificationsVisibleWindows->isChecked());
    // This runs inside the dialog's own accepted signal, so the object has to outlive the call;
    // deletion waits for the event loop.
    deleteLater();
}

// Untouched font keys keep following the application font.
void SettingsDialog::saveFontIfChanged()
{
    // Starts from the stored font so that attributes such as weight and italics survive; only size
    // and family are replaced. With 10 points stored and 11 in the box, the font is written even
    // if the family is the same.
    QFont font = Settings::instance()->font();
    const QString family = ui->fontComboBox->currentFont().family();
    if (family == font.family() && font.pointSizeF() == ui->fontSpinBox->value())
        return;
    font.setPointSizeF(ui->fontSpinBox->value());
    font.setFamily(family);
    Settings::instance()->setFont(font);
}

void SettingsDialog::idleEnabledChanged(int state)
{
    // Only Qt::Checked counts as on, the same test saveSettings uses for the stored flag.
    ui->minutesSpinBox->setEnabled(state == Qt::Checked);
}

void SettingsDialog::setupWindowsPopupGroup()
{
    // Disabling the box leaves its tick as it is, so saveSettings still stores that choice while
    // pop-ups are off.
    ui->keepToasterNotificationsVisibleWindows->setEnabled(ui->windowsPopupCheck->isChecked());
}
