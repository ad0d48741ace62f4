/*
 * Fetches the appcast feed, picks its highest version and shows a non-modal box when that is above
 * the running one. The network manager and version must be set before checkNow(), which otherwise
 * ends the check with a warning. m_reply marks a check in progress and m_offer the box on screen;
 * both are QPointers and fall back to null when their object is deleted.
 */
#include "zindle/qtwidget/Updater.h"

#include "zindle/common/Utils.h"

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QtDebug>

namespace {

constexpr int feedTimeoutMs = 30000;

} // namespace

Updater::Updater(const QUrl &feedUrl, QWidget *parent) : QObject(parent), m_feedUrl(feedUrl), m_window(parent) {}

Updater::~Updater() = default;

QMessageBox *Updater::offer() const
{
    return m_offer;
}

void Updater::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    m_network = manager;
}

void Updater::setVersion(const QString &version)
{
    m_version = version;
}

void Updater::setIcon(const QIcon &icon)
{
    m_icon = icon;
}

void Updater::checkNow()
{
    // A check already running also serves this call: no second request starts and checkFinished
    // comes once.
    if (m_reply)
        return;
    if (!m_network || m_feedUrl.scheme() != QLatin1String("https") || !AppcastFeed::isValidVersion(m_version)) {
        qWarning() << "not checking for updates: feed" << m_feedUrl << "version" << m_version;
        // Emitted before checkNow() returns, so receivers must be connected beforehand.
        emit checkFinished();
        return;
    }
    QNetworkRequest request(m_feedUrl);
    request.setTransferTimeout(feedTimeoutMs);
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::finished, this, [this, reply = m_reply.data()] { onFeedReceived(reply); });
}

void Updater::onFeedReceived(QNetworkReply *reply)
{
    // Cleared before checkFinished, so that a slot on that signal can start the next check.
    m_reply = nullptr;
    reply->deleteLater();
    // Without an HTTP status the attribute converts to 0, and the reply is refused like any status
    // but 200.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QList<AppcastRelease> releases;
    QString error;
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        qWarning() << "update feed not received:" << status << reply->errorString();
    } else if (!AppcastFeed::parse(reply->readAll(), releases, error)) {
        qWarning() << "update feed unreadable:" << error;
    } else {
        const AppcastRelease *newest = nullptr;
        // The feed need not be sorted; of equal versions the first stays.
        for (const AppcastRelease &release : qAsConst(releases))
            if (!newest || AppcastFeed::compareVersions(release.version, newest->version) > 0)
                newest = &release;
        if (newest && AppcastFeed::compareVersions(newest->version, m_version) > 0)
            offer(*newest);
        else
            qDebug() << "no newer version than" << m_version;
    }
    emit checkFinished();
}

void Updater::offer(const AppcastRelease &release)
{
    qDebug() << "offering version" << release.version << release.releasePage;
    if (m_offer)
        m_offer->deleteLater();
    auto *box = new QMessageBox(m_window);
    m_offer = box;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setWindowTitle(tr("Update available"));
    box->setIconPixmap(m_icon.pixmap(64, 64));
    // The feed's text is shown as it is, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(tr("A new version of Zindle is available: %1.\n%2").arg(release.version, release.title));
    QPushButton *open = box->addButton(tr("Open Release Page"), QMessageBox::AcceptRole);
    box->addButton(tr("Later"), QMessageBox::RejectRole);
    // Copied because release belongs to a list local to onFeedReceived(), gone by the time the
    // button is clicked.
    const QUrl page = release.releasePage;
    connect(open, &QPushButton::clicked, this, [page] { Utils::launchUrlString(page.toString()); });
    box->show();
    emit updateOffered(release.version, page);
}
