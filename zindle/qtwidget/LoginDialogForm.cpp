/*
 * Builds the sign-in form in code: a stack inside the dialog, whose first page holds the logging
 * selector, the logo, the two input fields, the row with the check box and button, and the links.
 * setupUi() creates everything in one pass and stores the pointers in the struct's fields, which
 * have no initial values, so it must run before a field is read. The helpers above it supply
 * translated text, named child widgets, text colours and the link markup. Widgets belong to their
 * Qt parents; the struct deletes nothing.
 */
#include "zindle/qtwidget/LoginDialogForm.h"

#include "zindle/common/HostedService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Looks the text up in the translation context "LoginDialog", whatever the name of the struct; a
// text without a translation comes back unchanged.
QString text(const char *source)
{
    return QCoreApplication::translate("LoginDialog", source);
}

// The new widget is owned by parent. Its object name is what style sheets and findChild() can
// address.
template <typename Widget>
Widget *named(QWidget *parent, const char *name)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Active and Inactive get the same colour, so the text does not change when the window loses
// focus. Both roles are set because input fields draw with Text, labels and check boxes with
// WindowText.
void setTextColours(QWidget *widget, const QColor &normal, const QColor &disabled)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Active, QPalette::Text, normal);
    palette.setColor(QPalette::Inactive, QPalette::Text, normal);
    palette.setColor(QPalette::Active, QPalette::WindowText, normal);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, normal);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    widget->setPalette(palette);
}

QString signUpLinks()
{
    // Escaped because the address is placed inside an href attribute.
    const QString web = (QStringLiteral("https://") + HostedService::wwwHost()).toHtmlEscaped();
    // Both places are filled by one two-argument arg() call, so a percent sequence within the
    // address is not taken for the place of the caption.
    const QString link = QStringLiteral("<a href=\"%1\" style=\"text-decoration:none; color:#CCCCCC\">%2</a>");
    return QStringLiteral("<p style=\"margin:0; font-size:4px\">&nbsp;</p>")
        + link.arg(web + QStringLiteral("/signup"), text("Sign up for Zindle"))
        + QStringLiteral("<p style=\"margin:0\">")
        + link.arg(QStringLiteral("zindle://configureproxy"), text("Configure Connection"))
        + QStringLiteral("</p><p style=\"margin:0\">")
        + link.arg(web + QStringLiteral("/help"), text("Help Center")) + QStringLiteral("</p>");
}

} // namespace

// Expects a dialog that has no layout yet, since Qt does not install a second one on the same
// widget.
void LoginDialogForm::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("LoginDialog"));
    dialog->resize(256, 362);
    // Changes a copy of the dialog's own font, so the family stays and only the size becomes 10
    // points.
    QFont dialogFont = dialog->font();
    dialogFont.setPointSize(10);
    dialog->setFont(dialogFont);
    // The selector matches the direct children of the stack, so a page added later gets the
    // background too.
    dialog->setStyleSheet(QStringLiteral("QStackedWidget > QWidget {\n\tbackground-image: url(:/lobby/login_bg.png);\n}\n"));

    mainLoginLayout_2 = new QVBoxLayout(dialog);
    mainLoginLayout_2->setObjectName(QStringLiteral("mainLoginLayout_2"));
    mainLoginLayout_2->setSpacing(0);
    // No margins or spacing here: the page and its background reach the edges of the dialog.
    mainLoginLayout_2->setContentsMargins(0, 0, 0, 0);
    stackedWidget = named<QStackedWidget>(dialog, "stackedWidget");
    stackedWidget->setLineWidth(0);
    mainLoginLayout_2->addWidget(stackedWidget);

    loginWidget = named<QWidget>(stackedWidget, "loginWidget");
    mainLoginLayout = new QVBoxLayout(loginWidget);
    mainLoginLayout->setObjectName(QStringLiteral("mainLoginLayout"));
    // Only top and bottom are replaced; left and right keep the style's defaults.
    QMargins margins = mainLoginLayout->contentsMargins();
    margins.setTop(0);
    margins.setBottom(14);
    mainLoginLayout->setContentsMargins(margins);

    debugWidget = named<QWidget>(loginWidget, "debugWidget");
    verticalLayout = new QVBoxLayout(debugWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    loggingComboBox = named<QComboBox>(debugWidget, "loggingComboBox");
    // The items carry no data, so their order matters to code that reads the index: 0 is no
    // logging, 3 the About dialog.
    loggingComboBox->addItems({text("No Logging"), text("Log to File (Desktop or home)"), text("Log to stdout"),
                               text("Log to About Dialog")});
    verticalLayout->addWidget(loggingComboBox);
    mainLoginLayout->addWidget(debugWidget);

    imageWidget = named<QWidget>(loginWidget, "imageWidget");
    verticalLayout_2 = new QVBoxLayout(imageWidget);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    margins = verticalLayout_2->contentsMargins();
    margins.setTop(52);
    margins.setBottom(40);
    verticalLayout_2->setContentsMargins(margins);
    zindleLabel = named<QLabel>(imageWidget, "zindleLabel");
    zindleLabel->setAlignment(Qt::AlignCenter);
    zindleLabel->setPixmap(QPixmap(QStringLiteral(":/lobby/login_logo.png")));
    QFont logoFont = zindleLabel->font();
    logoFont.setPointSize(24);
    logoFont.setBold(true);
    zindleLabel->setFont(logoFont);
    setTextColours(zindleLabel, QColor(155, 203, 217), QColor(155, 203, 217));
    verticalLayout_2->addWidget(zindleLabel);
    mainLoginLayout->addWidget(imageWidget);

    // The default tab order follows creation order: email, password, check box, button. Creating
    // these in another order changes how the keyboard moves through the form.
    emailLineEdit = named<QLineEdit>(loginWidget, "emailLineEdit");
    emailLineEdit->setPlaceholderText(text("Email"));
    setTextColours(emailLineEdit, Qt::black, QColor(169, 167, 167));
    mainLoginLayout->addWidget(emailLineEdit);
    passwordLineEdit = named<QLineEdit>(loginWidget, "passwordLineEdit");
    passwordLineEdit->setPlaceholderText(text("Password"));
    passwordLineEdit->setEchoMode(QLineEdit::Password);
    mainLoginLayout->addWidget(passwordLineEdit);

    // Created without a parent; addLayout() below hands it to the page's layout.
    horizontalLayout_7 = new QHBoxLayout;
    horizontalLayout_7->setObjectName(QStringLiteral("horizontalLayout_7"));
    rememberMeCheck = named<QCheckBox>(loginWidget, "rememberMeCheck");
    rememberMeCheck->setText(text("Remember me"));
    setTextColours(rememberMeCheck, QColor(204, 204, 204), QColor(190, 190, 190));
    signInButton = named<QPushButton>(loginWidget, "signInButton");
    signInButton->setText(text("Sign in"));
    horizontalLayout_7->addWidget(rememberMeCheck);
    // The expanding spacer keeps the check box at the left and the button at the right. The layout
    // owns it.
    horizontalLayout_7->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout_7->addWidget(signInButton);
    mainLoginLayout->addLayout(horizontalLayout_7);

    signUpLabel = named<QLabel>(loginWidget, "signUpLabel");
    signUpLabel->setAlignment(Qt::AlignCenter);
    signUpLabel->setTextFormat(Qt::RichText);
    // A click emits linkActivated instead of opening a browser, which lets the program handle the
    // zindle: link itself.
    signUpLabel->setOpenExternalLinks(false);
    signUpLabel->setText(signUpLinks());
    mainLoginLayout->addWidget(signUpLabel);

    // The first page added gets index 0 and becomes the current one.
    stackedWidget->addWidget(loginWidget);
}
