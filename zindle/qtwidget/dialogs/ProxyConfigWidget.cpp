/*
 * Carries values between the stored settings and the widgets of the form. The constructor builds
 * the form, fills it from Settings and then connects the proxy radios; saveSettings later reads
 * all fields back in one pass. Until that call, edits live in the widgets alone. The proxy type is
 * stored as one of the strings None, Http and Socks5.
 */
#include "zindle/qtwidget/dialogs/ProxyConfigWidget.h"

#include "zindle/common/Settings.h"
#include "zindle/qtwidget/dialogs/ProxyConfigForm.h"

#include <QDebug>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

ProxyConfigWidget::ProxyConfigWidget(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<ProxyConfigForm>())
{
    ui->setupUi(this);
    loadSettings();
    connect(ui->noProxyRadio, &QRadioButton::clicked, this, &ProxyConfigWidget::onRadioSelected);
    connect(ui->httpRadio, &QRadioButton::clicked, this, &ProxyConfigWidget::onRadioSelected);
    connect(ui->socks5Radio, &QRadioButton::clicked, this, &ProxyConfigWidget::onRadioSelected);
}

// Defined here, where ProxyConfigForm is a complete type: the unique_ptr cannot delete the form
// where it is only declared.
ProxyConfigWidget::~ProxyConfigWidget() = default;

void ProxyConfigWidget::loadSettings()
{
    const Settings *settings = Settings::instance();
    const bool hostedService = settings->zindleComConnection();
    ui->zindleComRadio->setChecked(hostedService);
    ui->serverRadio->setChecked(!hostedService);
    ui->serverLineEdit->setEnabled(!hostedService);

    const QString host = settings->zindleServerHost();
    qDebug() << "server host" << host << "hosted service" << hostedService << "has host" << !host.isEmpty()
             << "placeholder" << ui->serverLineEdit->placeholderText();
    if (!host.isEmpty())
        ui->serverLineEdit->setText(host);

    // The comparison is exact and HTTP is the fallback: Http, an empty string or an unknown word
    // all check the HTTP radio.
    const QString proxyType = settings->proxyType();
    if (proxyType == QLatin1String("None"))
        ui->noProxyRadio->setChecked(true);
    else if (proxyType == QLatin1String("Socks5"))
        ui->socks5Radio->setChecked(true);
    else
        ui->httpRadio->setChecked(true);
    // Checking a radio from code does not emit clicked, so the field blocks are brought in line by
    // this direct call.
    onRadioSelected();

    ui->socksHostname->setText(settings->socks5Hostname());
    // The spin boxes clamp to 1 to 65535, so a stored port 0 is shown as 1.
    ui->socksPort->setValue(settings->socks5Port());
    ui->socksUser->setText(settings->socks5UserName());
    ui->socksPassword->setText(settings->socks5Password());
    ui->httpHostname->setText(settings->httpHostname());
    ui->httpUser->setText(settings->httpUserName());
    ui->httpPassword->setText(settings->httpPassword());
    ui->httpPort->setValue(settings->httpPort());
}

void ProxyConfigWidget::onRadioSelected()
{
    // Both blocks are derived from the radios' present state, not from the sender, so this can be
    // called at any time; with No Proxy chosen both end up disabled.
    ui->socks5Widget->setEnabled(ui->socks5Radio->isChecked());
    ui->httpWidget->setEnabled(ui->httpRadio->isChecked());
}

void ProxyConfigWidget::saveSettings()
{
    qDebug() << "hosted service" << ui->zindleComRadio->isChecked() << "server" << ui->serverLineEdit->text();
    Settings *settings = Settings::instance();
    settings->setValue(QStringLiteral("zindleComConnection"), ui->zindleComRadio->isChecked());
    settings->setValue(QStringLiteral("zindleServerHost"), ui->serverLineEdit->text());
    settings->setValue(QStringLiteral("socks5Hostname"), ui->socksHostname->text());
    settings->setValue(QStringLiteral("socks5Port"), ui->socksPort->value());
    settings->setValue(QStringLiteral("socks5UserName"), ui->socksUser->text());
    settings->setSocks5Password(ui->socksPassword->text());
    settings->setValue(QStringLiteral("httpHostname"), ui->httpHostname->text());
    settings->setValue(QStringLiteral("httpPort"), ui->httpPort->value());
    settings->setValue(QStringLiteral("httpUserName"), ui->httpUser->text());
    settings->setHttpPassword(ui->httpPassword->text());
    // Socks5 is what remains when neither of the other two radios is checked. None and Socks5 must
    // match the strings loadSettings compares with.
    QString proxyType = QStringLiteral("Socks5");
    if (ui->noProxyRadio->isChecked())
        proxyType = QStringLiteral("None");
    else if (ui->httpRadio->isChecked())
        proxyType = QStringLiteral("Http");
    settings->setValue(QStringLiteral("proxyType"), proxyType);
}
