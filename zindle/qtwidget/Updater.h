// Checks the update feed over HTTPS when asked and, when it names a newer version than the
// running one, offers to open that release's page. It never downloads or runs anything.
#pragma once

#include "zindle/qtwidget/AppcastFeed.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QMessageBox;
class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

class Updater : public QObject
{
    Q_OBJECT

public:
    // The parent window also parents the offer.
    Updater(const QUrl &feedUrl, QWidget *parent);
    ~Updater() override;

    void setNetworkAccessManager(QNetworkAccessManager *manager);
    void setVersion(const QString &version);
    void setIcon(const QIcon &icon);

    QUrl feedUrl() const { return m_feedUrl; }
    // The offer on screen, if any.
    QMessageBox *offer() const;

public slots:
    void checkNow();

signals:
    // Every check ends with it, whatever came of it.
    void checkFinished();
    void updateOffered(const QString &version, const QUrl &releasePage);

private:
    void onFeedReceived(QNetworkReply *reply);
    void offer(const AppcastRelease &release);

    QUrl m_feedUrl;
    QWidget *m_window;
    QPointer<QNetworkAccessManager> m_network;
    QString m_version;
    QIcon m_icon;
    QPointer<QNetworkReply> m_reply;
    QPointer<QMessageBox> m_offer;
};
