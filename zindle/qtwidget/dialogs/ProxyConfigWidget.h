// The page choosing the chat server (the hosted service or an own server) and the proxy (none,
// HTTP or SOCKS 5). It only loads and saves the local settings; the embedding window calls
// saveSettings on OK, and the next connection uses them.
#pragma once

#include <QWidget>

#include <memory>

struct ProxyConfigForm;

class ProxyConfigWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ProxyConfigWidget(QWidget *parent = nullptr);
    ~ProxyConfigWidget() override;

    // Writes every field, also those of the proxy type not chosen.
    void saveSettings();

public slots:
    void onRadioSelected();

private:
    void loadSettings();

    std::unique_ptr<ProxyConfigForm> ui;
};
