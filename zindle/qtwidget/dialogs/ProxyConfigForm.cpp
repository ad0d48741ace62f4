/*
 * Creates the page's widgets, layouts and start values and stores their pointers in the form for
 * its owner to use. setupUi builds two groups, the server choice above and the proxy choice below;
 * proxyFields makes the HTTP and the SOCKS 5 block by the same recipe and hands back their input
 * fields. Both blocks and the server field start disabled, to match the radio buttons checked at
 * first. Only the server field is switched from here; enabling the proxy blocks is left to the
 * owner.
 */
#include "zindle/qtwidget/dialogs/ProxyConfigForm.h"

#include "zindle/qtwidget/dialogs/NamedWidget.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The translation context is ProxyConfigWidget, not the name of this struct. Strings looked up
// under another context would miss their translations and appear in the source language.
QString text(const char *source)
{
    return QCoreApplication::translate("ProxyConfigWidget", source);
}

// Filled by position from the brace lists in setupUi, so the order of these members and of those
// lists must change together.
struct ProxyFieldNames {
    const char *outerGrid, *innerGrid;
    const char *hostLabel, *host, *portLabel, *port, *userLabel, *user, *passwordLabel, *password;
};

// Host and port, user and password of one proxy, in a container that is enabled with its radio.
QWidget *proxyFields(QWidget *parent, const char *containerName, const ProxyFieldNames &names, QLineEdit *&host,
                     QSpinBox *&port, QLineEdit *&user, QLineEdit *&password)
{
    auto *container = named<QWidget>(parent, containerName);
    // Disabling the container greys its labels and fields as well, so one call switches the whole
    // block.
    container->setEnabled(false);
    auto *outer = new QGridLayout(container);
    outer->setObjectName(QLatin1String(names.outerGrid));
    auto *grid = new QGridLayout;
    grid->setObjectName(QLatin1String(names.innerGrid));
    outer->addLayout(grid, 0, 0);

    auto label = [container](const char *name, const char *caption) {
        auto *widget = named<QLabel>(container, name);
        widget->setText(text(caption));
        return widget;
    };
    // The four references are bound to members of the form, so these assignments set the form's
    // own pointers.
    host = named<QLineEdit>(container, names.host);
    port = named<QSpinBox>(container, names.port);
    // A spin box ends at 99 by default, and the later setValue(8080) would be cut to 99 if the
    // maximum were not raised first. 65535 is the highest port number.
    port->setMaximum(65535);
    user = named<QLineEdit>(container, names.user);
    password = named<QLineEdit>(container, names.password);
    password->setEchoMode(QLineEdit::Password);
    grid->addWidget(label(names.hostLabel, "Host Name"), 0, 0);
    grid->addWidget(host, 0, 1);
    grid->addWidget(label(names.portLabel, "Port"), 0, 2);
    grid->addWidget(port, 0, 3);
    grid->addWidget(label(names.userLabel, "User"), 1, 0);
    // Spans one row and three columns, 1 to 3, so the field ends flush with the port box in the
    // row above.
    grid->addWidget(user, 1, 1, 1, 3);
    grid->addWidget(label(names.passwordLabel, "Password"), 2, 0);
    grid->addWidget(password, 2, 1, 1, 3);
    return container;
}

} // namespace

void ProxyConfigForm::setupUi(QWidget *page)
{
    page->resize(376, 449);
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    verticalLayout = new QVBoxLayout(page);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    groupBox_2 = named<QGroupBox>(page, "groupBox_2");
    groupBox_2->setTitle(text("Connect to"));
    gridLayout_5 = new QGridLayout(groupBox_2);
    gridLayout_5->setObjectName(QStringLiteral("gridLayout_5"));
    // Radio buttons with the same parent exclude one another. The two server radios sit in
    // groupBox_2 and the three proxy radios in groupBox, which makes them two independent choices.
    zindleComRadio = named<QRadioButton>(groupBox_2, "zindleComRadio");
    zindleComRadio->setText(text("Zindle (zindle.example)"));
    zindleComRadio->setChecked(true);
    serverRadio = named<QRadioButton>(groupBox_2, "serverRadio");
    serverRadio->setText(text("Zindle Server"));
    serverLineEdit = named<QLineEdit>(groupBox_2, "serverLineEdit");
    serverLineEdit->setPlaceholderText(text("chat.example.com"));
    serverLineEdit->setEnabled(false);
    gridLayout_5->addWidget(zindleComRadio, 0, 0);
    gridLayout_5->addWidget(serverRadio, 1, 0);
    gridLayout_5->addWidget(serverLineEdit, 1, 1);
    verticalLayout->addWidget(groupBox_2);

    groupBox = named<QGroupBox>(page, "groupBox");
    groupBox->setTitle(text("Proxy Settings"));
    verticalLayout_2 = new QVBoxLayout(groupBox);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    noProxyRadio = named<QRadioButton>(groupBox, "noProxyRadio");
    noProxyRadio->setText(text("No Proxy"));
    noProxyRadio->setChecked(true);
    httpRadio = named<QRadioButton>(groupBox, "httpRadio");
    httpRadio->setText(text("HTTP Proxy"));
    httpWidget = proxyFields(groupBox, "httpWidget",
                             {"gridLayout_2", "gridLayout", "httpLabel1", "httpHostname", "httpPortLabel", "httpPort",
                              "httpUserLabel", "httpUser", "httpLabel3", "httpPassword"},
                             httpHostname, httpPort, httpUser, httpPassword);
    httpPort->setMinimum(1);
    httpPort->setValue(8080);
    socks5Radio = named<QRadioButton>(groupBox, "socks5Radio");
    socks5Radio->setText(text("SOCKS 5 Proxy"));
    socks5Widget = proxyFields(groupBox, "socks5Widget",
                               {"gridLayout_3", "gridLayout_4", "sockslabel_5", "socksHostname", "sockslabel_6",
                                "socksPort", "sockslabel_7", "socksUser", "sockslabel_8", "socksPassword"},
                               socksHostname, socksPort, socksUser, socksPassword);
    socks5Widget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // Port 0 is no port a proxy listens on.
    socksPort->setMinimum(1);
    socksPort->setValue(1080);
    verticalLayout_2->addWidget(noProxyRadio);
    verticalLayout_2->addWidget(httpRadio);
    verticalLayout_2->addWidget(httpWidget);
    verticalLayout_2->addWidget(socks5Radio);
    verticalLayout_2->addWidget(socks5Widget);
    // The upper group has stretch 0, so spare height goes to this one.
    verticalLayout->addWidget(groupBox, 2);

    // toggled carries the new state and fires for checking and unchecking, by the user or by code,
    // so one connection both enables and disables the field.
    QObject::connect(serverRadio, &QRadioButton::toggled, serverLineEdit, &QLineEdit::setEnabled);
}
