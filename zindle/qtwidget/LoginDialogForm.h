// The widget tree of the sign-in window, with its fixed object names. Page 0 of the stack is
// the form; the dialog adds the animation page itself.
#pragma once

class QCheckBox;
class QComboBox;
class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

struct LoginDialogForm
{
    QVBoxLayout *mainLoginLayout_2;
    QStackedWidget *stackedWidget;
    QWidget *loginWidget;
    QVBoxLayout *mainLoginLayout;
    QWidget *debugWidget;
    QVBoxLayout *verticalLayout;
    QComboBox *loggingComboBox;
    QWidget *imageWidget;
    QVBoxLayout *verticalLayout_2;
    QLabel *zindleLabel;
    QLineEdit *emailLineEdit;
    QLineEdit *passwordLineEdit;
    QHBoxLayout *horizontalLayout_7;
    QCheckBox *rememberMeCheck;
    QPushButton *signInButton;
    QLabel *signUpLabel;

    void setupUi(QDialog *dialog);
};
