// The widget tree of the settings dialog, with its fixed object names.
#pragma once

class QCheckBox;
class QComboBox;
class QDialog;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFontComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QVBoxLayout;
class QWidget;
class ProxyConfigWidget;

// Widgets and layouts are reached through these raw pointers. None has an initializer, so a form
// created without value-initialization holds indeterminate pointers until each one is assigned;
// don't read a member before then. The struct declares no destructor, so destroying a form deletes
// none of the widgets.
struct SettingsDialogForm
{
    QTabWidget *tabs;
    QDialogButtonBox *buttonBox;

    QCheckBox *joinMessagesCheck;
    QCheckBox *textEmoticonsCheck;
    QCheckBox *windowsStartupCheck;
    QCheckBox *spellCheck;
    QCheckBox *enableIdle;
    QSpinBox *minutesSpinBox;
    QComboBox *languageCombo;
    QFontComboBox *fontComboBox;
    // Holds fractional values, unlike the integer minutesSpinBox.
    QDoubleSpinBox *fontSpinBox;
    QLabel *fontWarningLabel;

    QVBoxLayout *notificationsLayout;
    QCheckBox *openRoomCheck;
    QCheckBox *privateRoomCheck;
    QCheckBox *mentionedCheck;
    QCheckBox *pmCheck;
    // The Linux and Windows notification members are declared without platform conditionals, so
    // code using them compiles on either system. Compiling therefore says nothing about whether a
    // given pointer was set.
    QVBoxLayout *linuxNotifications;
    QGroupBox *linuxPopupGroup;
    QRadioButton *systemNotificationRadio;
    QCheckBox *keepToasterNotificationsVisibleLinux;
    QCheckBox *windowsPopupCheck;
    QCheckBox *keepToasterNotificationsVisibleWindows;
    QCheckBox *windowsSoundCheck;
    QCheckBox *windowsBlinkTaskbarCheck;
    QCheckBox *oneToOneNotificationsCheck;

    QWidget *callsPage;
    QGridLayout *callsLayout;
    QWidget *deleteThisWidget;
    QProgressBar *levelMeter;
    QComboBox *webcamCombo;
    QComboBox *microphoneCombo;
    QComboBox *speakerCombo;
    QPushButton *testSoundButton;

    ProxyConfigWidget *proxyWidget;

    QLabel *subscriptionText;

    void setupUi(QDialog *dialog);

private:
    // Each tab builder takes the parent and returns a page as a plain QWidget.
    QWidget *generalTab(QWidget *parent);
    QWidget *notificationsTab(QWidget *parent);
    QWidget *callsTab(QWidget *parent);
    QWidget *connectionTab(QWidget *parent);
    QWidget *subscriptionTab(QWidget *parent);
};
