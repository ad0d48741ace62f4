/*
 * Builds the settings dialog's widget tree in code and wires the few connections that need no
 * settings or devices. setupUi creates the tab widget and runs one builder per tab; a builder
 * fills its page, keeps in members the widgets that other code works with, and returns the page to
 * be added. The members are therefore usable only after setupUi has run. The Qt parents own the
 * widgets, so the member pointers must not outlive the dialog. Stored settings are neither read
 * nor written here: the values set below are only starting states.
 */
#include "zindle/qtwidget/dialogs/SettingsDialogForm.h"

#include "zindle/qtwidget/dialogs/NamedWidget.h"
#include "zindle/qtwidget/dialogs/ProxyConfigWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Looks the string up in the same translation context as the dialog's own code, so both share one
// set of translations. Without a matching translation Qt returns the source text.
QString text(const char *source)
{
    return QCoreApplication::translate("SettingsDialog", source);
}

// Works for any widget class with setText, here labels, check boxes, radio buttons and push
// buttons. The caption is translated once, at creation, so a translator installed later does not
// change an open dialog.
template <typename Widget>
Widget *captioned(QWidget *parent, const char *name, const char *caption)
{
    auto *widget = named<Widget>(parent, name);
    widget->setText(text(caption));
    return widget;
}

// With an owner the layout becomes that widget's top-level layout at once. Without one it has no
// parent until the caller passes it to addLayout, which then takes ownership; a row that is never
// added would neither be placed nor freed.
template <typename Layout>
Layout *namedLayout(const char *name, QWidget *owner = nullptr)
{
    auto *layout = owner ? new Layout(owner) : new Layout;
    layout->setObjectName(QLatin1String(name));
    return layout;
}

// Changes a copy of the label's own font, so family and size stay as the style set them and only
// the weight differs.
QLabel *boldLabel(QWidget *parent, const char *name, const char *caption)
{
    auto *label = captioned<QLabel>(parent, name, caption);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The height is only the preferred one: the expanding policy lets the spacer take spare room and
// push the widgets above it to the top. The layout that receives it owns it, as a spacer has no
// parent object.
QSpacerItem *verticalSpacer(int height)
{
    return new QSpacerItem(20, height, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

} // namespace

void SettingsDialogForm::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("SettingsDialog"));
    dialog->resize(507, 583);
    dialog->setWindowTitle(text("Zindle Settings"));
    auto *layout = namedLayout<QVBoxLayout>("verticalLayout", dialog);
    tabs = named<QTabWidget>(dialog, "tabs");
    // The order of the addTab calls fixes the tab indexes, General being 0.
    tabs->addTab(generalTab(tabs), text("General"));
    tabs->addTab(notificationsTab(tabs), text("Notifications"));
    // Keeping the page pointer lets code select this tab without relying on its index.
    callsPage = callsTab(tabs);
    tabs->addTab(callsPage, text("Calls"));
    tabs->addTab(connectionTab(tabs), text("Connection"));
    tabs->addTab(subscriptionTab(tabs), text("Subscription"));
    tabs->setCurrentIndex(0);
    layout->addWidget(tabs);
    buttonBox = named<QDialogButtonBox>(dialog, "buttonBox");
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttonBox);
    // The buttons only close the dialog with a result. Nothing is saved here; saving has to hang
    // on the dialog being accepted.
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

QWidget *SettingsDialogForm::generalTab(QWidget *parent)
{
    auto *tab = named<QWidget>(parent, "generalTab");
    auto *layout = namedLayout<QVBoxLayout>("verticalLayout_2", tab);
    joinMessagesCheck = captioned<QCheckBox>(tab, "joinMessagesCheck", "Show room join and leave messages");
    textEmoticonsCheck = captioned<QCheckBox>(tab, "textEmoticonsCheck", "Replace text emoticons with images");
    // An entry in the desktop's autostart directory (XDG autostart).
    windowsStartupCheck = captioned<QCheckBox>(tab, "windowsStartupCheck", "Start Zindle when I log in");
    windowsStartupCheck->setToolTip(text("Adds Zindle to the programs your desktop starts when you log in."));
    spellCheck = captioned<QCheckBox>(tab, "spellCheck", "Enable spell check");
    spellCheck->setChecked(true);
    spellCheck->setTristate(false);
    for (QWidget *check : {joinMessagesCheck, textEmoticonsCheck, windowsStartupCheck, spellCheck})
        layout->addWidget(check);

    auto *idleRow = namedLayout<QHBoxLayout>("horizontalLayout_3");
    enableIdle = captioned<QCheckBox>(tab, "enableIdle", "idle");
    minutesSpinBox = named<QSpinBox>(tab, "minutesSpinBox");
    // One minute to one day (24 × 60 = 1440). The spin box clamps what it is given, so a value of
    // 0 would show as 1.
    minutesSpinBox->setRange(1, 1440);
    minutesSpinBox->setSingleStep(1);
    auto *minutes = captioned<QLabel>(tab, "labelMinutes", "minutes");
    minutes->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The stretch factors share the row 4:1:2. With 350 pixels to share, that is about 200, 50 and
    // 100, as long as the widgets' size limits allow it.
    idleRow->addWidget(enableIdle, 4);
    idleRow->addWidget(minutesSpinBox, 1);
    idleRow->addWidget(minutes, 2);
    layout->addLayout(idleRow);

    auto *languageRow = namedLayout<QHBoxLayout>("horizontalLayout");
    auto *languageLabel = captioned<QLabel>(tab, "languageLabel", "Spell check language:");
    languageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    languageCombo = named<QComboBox>(tab, "languageCombo");
    languageRow->addWidget(languageLabel);
    languageRow->addWidget(languageCombo);
    layout->addLayout(languageRow);

    auto *fontRow = namedLayout<QHBoxLayout>("horizontalLayout_2");
    fontComboBox = named<QFontComboBox>(tab, "fontComboBox");
    fontSpinBox = named<QDoubleSpinBox>(tab, "fontSpinBox");
    // The arrows move by half a point, 9.5 to 10.0, but a typed size may have any single decimal,
    // such as 9.7.
    fontSpinBox->setDecimals(1);
    fontSpinBox->setSingleStep(0.5);
    fontSpinBox->setValue(9.5);
    fontRow->addWidget(fontComboBox);
    fontRow->addWidget(fontSpinBox);
    layout->addLayout(fontRow);

    fontWarningLabel =
        captioned<QLabel>(tab, "fontWarningLabel", "Font changes will take effect after restarting Zindle.");
    QFont warningFont = fontWarningLabel->font();
    // 75 equals QFont::Bold on the 0 to 99 weight scale.
    warningFont.setWeight(75);
    fontWarningLabel->setFont(warningFont);
    fontWarningLabel->setWordWrap(true);
    layout->addWidget(fontWarningLabel);
    layout->addItem(verticalSpacer(40));

    // Connected after the 9.5 above is set, so that call does not reach the label. Later changes
    // made by code emit these signals just as the user's do: whoever loads the stored font must
    // hide the label after loading it, not before, if it is to appear only on a real change.
    QObject::connect(fontComboBox, &QFontComboBox::currentFontChanged, fontWarningLabel, &QLabel::show);
    QObject::connect(fontSpinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), fontWarningLabel, &QLabel::show);
    return tab;
}

// Builds the Linux and the Windows block one below the other, whatever the platform. Choosing
// between them is left to the dialog, which is why the page layout and the Linux block's layout
// are members.
QWidget *SettingsDialogForm::notificationsTab(QWidget *parent)
{
    auto *tab = named<QWidget>(parent, "notificationsTab");
    notificationsLayout = namedLayout<QVBoxLayout>("verticalLayout_3", tab);
    notificationsLayout->addWidget(boldLabel(tab, "notifyMeWhenlabel", "Notify me when..."));
    openRoomCheck = captioned<QCheckBox>(tab, "openRoomCheck", "An open room I'm in has a new message");
    privateRoomCheck = captioned<QCheckBox>(tab, "privateRoomCheck", "A private room I'm in has a new message");
    mentionedCheck = captioned<QCheckBox>(tab, "mentionedCheck", "I'm mentioned");
    pmCheck = captioned<QCheckBox>(tab, "pmCheck", "I receive a private message");
    for (QWidget *check : {openRoomCheck, privateRoomCheck, mentionedCheck, pmCheck})
        notificationsLayout->addWidget(check);

    linuxNotifications = namedLayout<QVBoxLayout>("linuxNotifications");
    linuxNotifications->addWidget(boldLabel(tab, "notifyMeByLabel", "Notify me by..."));
    linuxPopupGroup = named<QGroupBox>(tab, "linuxPopupGroup");
    linuxPopupGroup->setTitle(text("Pop-up"));
    // Unchecking the group's title disables both radio buttons inside but keeps which one is
    // selected. The "keep visible" box further down lies outside the group and stays enabled.
    linuxPopupGroup->setCheckable(true);
    auto *popupLayout = namedLayout<QVBoxLayout>("verticalLayout_4", linuxPopupGroup);
    // The two radio buttons share a parent and so exclude each other. One member is enough: when
    // this one is unchecked, application notifications are selected.
    systemNotificationRadio = captioned<QRadioButton>(linuxPopupGroup, "systemNotificationRadio", "Use system notification");
    systemNotificationRadio->setChecked(true);
    popupLayout->addWidget(systemNotificationRadio);
    popupLayout->addWidget(
        captioned<QRadioButton>(linuxPopupGroup, "linuxApplicationRadio", "Use application notification"));
    linuxNotifications->addWidget(linuxPopupGroup);
    keepToasterNotificationsVisibleLinux = captioned<QCheckBox>(tab, "keepToasterNotificationsVisibleLinux",
                                                                "Keep pop-ups visible until Zindle is focused");
    linuxNotifications->addWidget(keepToasterNotificationsVisibleLinux);
    // This box and the taskbar one below have no member; their object names are the way to find
    // them later.
    auto *linuxSound = captioned<QCheckBox>(tab, "linuxSoundCheck", "Playing a sound");
    linuxSound->setChecked(true);
    linuxNotifications->addWidget(linuxSound);
    linuxNotifications->addWidget(captioned<QCheckBox>(tab, "linuxBlinkTaskbarCheck", "Blink taskbar"));
    notificationsLayout->addLayout(linuxNotifications);

    auto *windowsNotifications = namedLayout<QVBoxLayout>("windowsNotifications");
    windowsNotifications->addWidget(boldLabel(tab, "windowsNotifyMeByLabel", "Notify me by..."));
    windowsPopupCheck = captioned<QCheckBox>(tab, "windowsPopupCheck", "Showing a pop-up");
    keepToasterNotificationsVisibleWindows = captioned<QCheckBox>(tab, "keepToasterNotificationsVisibleWindows",
                                                                  "Keep pop-ups visible until Zindle is focused");
    windowsSoundCheck = captioned<QCheckBox>(tab, "windowsSoundCheck", "Playing a sound");
    windowsBlinkTaskbarCheck = captioned<QCheckBox>(tab, "windowsBlinkTaskbarCheck", "Blink taskbar");
    oneToOneNotificationsCheck = captioned<QCheckBox>(
        tab, "oneToOneNotificationsCheck", "Enable 1:1 and mention notifications while status is set to Do Not Disturb");
    // A braced list in a range-for needs a single element type; the casts make each pointer a
    // QWidget *.
    for (QWidget *check : {static_cast<QWidget *>(windowsPopupCheck), static_cast<QWidget *>(keepToasterNotificationsVisibleWindows),
                           static_cast<QWidget *>(windowsSoundCheck), static_cast<QWidget *>(windowsBlinkTaskbarCheck),
                           static_cast<QWidget *>(oneToOneNotificationsCheck)})
        windowsNotifications->addWidget(check);
    notificationsLayout->addLayout(windowsNotifications);
    notificationsLayout->addItem(verticalSpacer(40));
    return tab;
}

// Three columns: captions, combos, and a last one for the test button beside the speaker combo.
// The other two combos span columns 1 and 2 to end flush with that button. All three combos start
// empty and are filled when the device lists arrive.
QWidget *SettingsDialogForm::callsTab(QWidget *parent)
{
    auto *tab = named<QWidget>(parent, "callsTab");
    callsLayout = namedLayout<QGridLayout>("callsLayout", tab);
    // Holds the place of the camera preview in row 0. createPreview() deletes it, nulls the
    // pointer and adds a preview of the same 300 × 225 size there, so this member must not be used
    // after that.
    deleteThisWidget = named<QWidget>(tab, "deleteThisWidget");
    deleteThisWidget->setFixedSize(300, 225);
    callsLayout->addWidget(deleteThisWidget, 0, 0, 1, 2);
    levelMeter = named<QProgressBar>(tab, "levelMeter");
    // Microphone levels go straight into setValue, which ignores values outside the range: a level
    // of 300 would leave the bar where it was instead of filling it.
    levelMeter->setRange(0, 255);
    levelMeter->setValue(0);
    levelMeter->setTextVisible(false);
    callsLayout->addWidget(levelMeter, 1, 0, 1, 3);
    callsLayout->addWidget(captioned<QLabel>(tab, "cameraLabel", "Camera"), 2, 0);
    webcamCombo = named<QComboBox>(tab, "webcamCombo");
    callsLayout->addWidget(webcamCombo, 2, 1, 1, 2);
    callsLayout->addWidget(captioned<QLabel>(tab, "microphoneLabel", "Microphone"), 3, 0);
    microphoneCombo = named<QComboBox>(tab, "microphoneCombo");
    callsLayout->addWidget(microphoneCombo, 3, 1, 1, 2);
    auto *speakerLabel = captioned<QLabel>(tab, "speakerLabel", "Speaker");
    speakerLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    callsLayout->addWidget(speakerLabel, 4, 0);
    speakerCombo = named<QComboBox>(tab, "speakerCombo");
    speakerCombo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    callsLayout->addWidget(speakerCombo, 4, 1);
    testSoundButton = captioned<QPushButton>(tab, "testSoundButton", "Test Sound");
    testSoundButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    callsLayout->addWidget(testSoundButton, 4, 2);
    callsLayout->addItem(verticalSpacer(315), 5, 1);
    return tab;
}

QWidget *SettingsDialogForm::connectionTab(QWidget *parent)
{
    auto *tab = named<QWidget>(parent, "proxyTab");
    auto *layout = namedLayout<QVBoxLayout>("verticalLayout_5", tab);
    auto *notice = captioned<QLabel>(tab, "label", "You must log out and log back in for changes to take effect.");
    notice->setWordWrap(true);
    layout->addWidget(notice);
    proxyWidget = new ProxyConfigWidget(tab);
    proxyWidget->setObjectName(QStringLiteral("proxyWidget"));
    // The widget's size hint is its minimum and it takes the spare room, so this page needs no
    // spacer at the bottom.
    proxyWidget->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    layout->addWidget(proxyWidget);
    return tab;
}

// The page has no layout: both labels sit at fixed pixel positions and neither moves with the
// dialog nor grows with its text. The text label is left empty for the dialog to fill in.
QWidget *SettingsDialogForm::subscriptionTab(QWidget *parent)
{
    auto *tab = named<QWidget>(parent, "subscriptionTab");
    auto *heading = boldLabel(tab, "notifyMeWhenlabel_2", "Zindle subscription");
    heading->setGeometry(20, 20, 386, 15);
    subscriptionText = named<QLabel>(tab, "subscriptionText");
    subscriptionText->setGeometry(20, 50, 511, 91);
    subscriptionText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    subscriptionText->setWordWrap(true);
    // Rich text is set explicitly instead of being detected, so whatever goes into this label is
    // parsed as markup, and a literal < or & in it has to be escaped first.
    subscriptionText->setTextFormat(Qt::RichText);
    return tab;
}
