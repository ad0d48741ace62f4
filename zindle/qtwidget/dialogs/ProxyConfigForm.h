// The widget tree of the proxy settings page, with its fixed object names.
#pragma once

class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;
class QWidget;

// The pointers are unset until setupUi has run. The widgets belong to the page through Qt's parent
// tree, so this struct frees none of them, and its pointers must not be used once the page is
// destroyed.
struct ProxyConfigForm
{
    QVBoxLayout *verticalLayout;
    QGroupBox *groupBox_2;
    QGridLayout *gridLayout_5;
    QRadioButton *zindleComRadio;
    QRadioButton *serverRadio;
    QLineEdit *serverLineEdit;
    QGroupBox *groupBox;
    QVBoxLayout *verticalLayout_2;
    QRadioButton *noProxyRadio;
    QRadioButton *httpRadio;
    QWidget *httpWidget;
    QLineEdit *httpHostname;
    QSpinBox *httpPort;
    QLineEdit *httpUser;
    QLineEdit *httpPassword;
    QRadioButton *socks5Radio;
    QWidget *socks5Widget;
    QLineEdit *socksHostname;
    QSpinBox *socksPort;
    QLineEdit *socksUser;
    QLineEdit *socksPassword;

    void setupUi(QWidget *page);
};
