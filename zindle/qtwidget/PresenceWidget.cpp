/*
 * Keeps the presence selector and the server connection in step. A row picked by the user goes
 * through onPresenceChange() to the connection, after which the status editor takes the list's
 * place until a text is submitted. Calls, idling and connection changes enter through their own
 * handlers and move the row from code. Rows are found by the key in their item data, while their
 * labels change and sometimes carry state. setServerConnection() has to come first: until then the
 * handlers send nothing.
 */
#include "zindle/qtwidget/PresenceWidget.h"

#include "zindle/qtwidget/CallManager.h"
#include "zindle/common/ProfileManager.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/common/Settings.h"
#include "zindle/qtwidget/PresenceItemDelegate.h"
#include "zindle/qtwidget/dialogs/SetStatusDialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QtDebug>

namespace {

constexpr int photoSize = 25;
// Rows 0 to 3, which include Settings. The log out row is left out, so its "Offline" label
// survives a presence change.
constexpr int stateRows = 4; // rows whose text a presence change resets

struct Entry {
    PresenceWidget::MenuIndexes key;
    const char *icon;
};

// Array order is row order, and stateRows counts on it. The keys of the three states are also cast
// to and compared with QXmpp status values, so the two must stay equal.
const Entry entries[] = {
    {PresenceWidget::AvailableEntry, ":/presence/available.png"},
    {PresenceWidget::AwayEntry, ":/presence/away.png"},
    {PresenceWidget::DoNotDisturbEntry, ":/presence/dnd.png"},
    {PresenceWidget::SettingsEntry, ":/icons/settings.png"},
    {PresenceWidget::LogOutEntry, ":/icons/signout.png"},
};

} // namespace

PresenceWidget::PresenceWidget()
    : m_photo(new QLabel(this)), m_statusList(new QComboBox(this)), m_statusEditor(new SetStatusDialog())
{
    m_names = {{AvailableEntry, tr("Available")},
               {AwayEntry, tr("Away")},
               {DoNotDisturbEntry, tr("Do not disturb")},
               {SettingsEntry, tr("Settings")},
               {LogOutEntry, tr("Log out")}};
    setMinimumHeight(40);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_photo->setFixedSize(photoSize, photoSize);
    layout->addWidget(m_photo);
    m_statusList->setFrame(false);
    m_statusList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_statusList->setItemDelegate(new PresenceItemDelegate(m_statusList));
    layout->addWidget(m_statusList);
    // Gives the editor an owner and resets its window flags, so it sits inside the strip instead
    // of opening as a window.
    m_statusEditor->setParent(this);
    m_statusEditor->hide();
    layout->addWidget(m_statusEditor);

    // The key lands in Qt::UserRole, where rowOf() and the item delegate read it.
    for (const Entry &entry : entries)
        m_statusList->addItem(QIcon(QString::fromLatin1(entry.icon)), m_names.value(entry.key), int(entry.key));

    // activated fires for choices by the user, not for setCurrentIndex(), so rows moved from code
    // do not come back as presence changes.
    connect(m_statusList, QOverload<int>::of(&QComboBox::activated), this, &PresenceWidget::onPresenceChange);
    connect(m_statusEditor, &SetStatusDialog::statusStringUpdated, this, &PresenceWidget::onStatusChanged);
}

PresenceWidget::~PresenceWidget() = default;

// Needs a non-null connection. The profile is applied at once because it may have loaded before
// the signal was connected.
void PresenceWidget::setServerConnection(ServerConnection *connection)
{
    m_connection = connection;
    applyProfile();
    connect(connection->profiles(), &ProfileManager::myProfileChanged, this, &PresenceWidget::applyProfile);
    connect(connection, &ServerConnection::onlineChanged, this, &PresenceWidget::onOnlineChanged);
}

void PresenceWidget::setCallManager(CallManager *callManager)
{
    // The selector is the signal's only listener, so a second call does not double the handler.
    disconnect(callManager, &CallManager::activeCallChanged, nullptr, nullptr);
    m_callManager = callManager;
    connect(callManager, &CallManager::activeCallChanged, this, &PresenceWidget::onActiveCallChanged);
}

// Gives -1 for a key without a row; used as the current index, that leaves nothing selected.
int PresenceWidget::rowOf(int key) const
{
    return m_statusList->findData(key, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void PresenceWidget::onPresenceChange(int row)
{
    if (!m_connection)
        return;
    const int key = m_statusList->itemData(row).toInt();
    // Tested before the connection state, so signing out also works while offline.
    if (key == LogOutEntry) {
        emit signOut();
        return;
    }
    if (key == SettingsEntry) {
        emit settingsDialogRequested();
        // Settings is a command, not a state: the selection returns to the row of the current
        // presence.
        m_statusList->setCurrentIndex(rowOf(m_connection->presenceStatus()));
        releaseKeyboard();
        m_statusList->releaseKeyboard();
        return;
    }
    // While disconnected, picking a state starts a connection and ends here; the state itself is
    // not sent.
    if (!m_connection->isConnected()) {
        m_connection->initiateConnection(false);
        return;
    }
    setPresence(QXmppPresence::AvailableStatusType(key));
    m_statusEditor->show();
    m_statusList->hide();
}

// Does not test the connection; the callers here do so first. Resetting the labels removes a
// custom text or "Idle" from an earlier change.
void PresenceWidget::setPresence(QXmppPresence::AvailableStatusType status)
{
    m_connection->setPresence(status);
    for (int row = 0; row < stateRows; ++row)
        m_statusList->setItemText(row, m_names.value(m_statusList->itemData(row).toInt()));
}

// The list comes back even without a connection, so the editor cannot stay stuck in its place.
void PresenceWidget::onStatusChanged(const QString &text)
{
    if (m_connection)
        m_connection->setStatusString(text);
    m_statusList->show();
    m_statusEditor->hide();
}

void PresenceWidget::statusChange(QXmppPresence::AvailableStatusType status, const QString &text)
{
    qDebug() << "status change to" << status << text;
    if (!m_connection)
        return;
    m_connection->setPresence(status);
    if (status == QXmppPresence::Online || status == QXmppPresence::Away || status == QXmppPresence::DND)
        m_statusList->setCurrentIndex(rowOf(status));
    if (text.isEmpty())
        return;
    // Writes to the current row, so it has to follow the row change above.
    m_statusList->setItemText(m_statusList->currentIndex(), text);
    m_connection->setStatusString(text);
}

void PresenceWidget::onActiveCallChanged(bool active)
{
    qDebug() << "activecall changed" << active;
    if (!m_connection)
        return;
    const QString onACall = tr("On a call");
    if (active) {
        m_savedStatus = m_connection->presenceStatus();
        m_savedText = m_connection->statusString();
        statusChange(QXmppPresence::DND, onACall);
    } else if (m_connection->statusString() == onACall) {
        // Anything the user chose during the call stays.
        statusChange(m_savedStatus, m_savedText);
    }
}

// Applies only to a user who is online, so a chosen Away or Do not disturb is left alone.
void PresenceWidget::goIdle()
{
    if (!m_connection || m_connection->presenceStatus() != QXmppPresence::Online)
        return;
    const int awayRow = rowOf(AwayEntry);
    m_statusList->setCurrentIndex(awayRow);
    // This label is also the mark goActive() looks for; both must use the same translated text.
    m_statusList->setItemText(awayRow, tr("Idle"));
    const qint64 idleSeconds = qint64(Settings::instance()->idleTime()) * 60;
    // The idle time is in minutes and the start is dated back by it: with 10, a call at 12:00
    // reports idle since 11:50. The widening to 64 bits comes before the multiplication.
    m_connection->setIdleSince(QDateTime::currentDateTimeUtc().addSecs(-idleSeconds));
}

// Acts only while the away row reads "Idle". If the user picks a state in the meantime,
// setPresence() resets that label and this does nothing.
void PresenceWidget::goActive()
{
    const int awayRow = rowOf(AwayEntry);
    qDebug() << m_statusList->itemText(awayRow);
    if (!m_connection || m_statusList->itemText(awayRow) != tr("Idle"))
        return;
    m_statusList->setItemText(awayRow, m_names.value(AwayEntry));
    m_statusList->setCurrentIndex(rowOf(AvailableEntry));
    setPresence(QXmppPresence::Online);
}

void PresenceWidget::onOnlineChanged(bool online)
{
    qDebug() << "online changed" << online;
    const int logOutRow = rowOf(LogOutEntry);
    if (online) {
        m_statusList->setItemText(logOutRow, m_names.value(LogOutEntry));
        if (m_connection)
            m_statusList->setCurrentIndex(rowOf(m_connection->presenceStatus()));
    } else {
        // Only the label changes. The row keeps its log out key, so picking it while it reads
        // "Offline" still signs out.
        m_statusList->setItemText(logOutRow, tr("Offline"));
        m_statusList->setCurrentIndex(logOutRow);
    }
}

// The signal carries false for DND and true for any other status.
void PresenceWidget::updateSound(int status)
{
    emit doNotDisturbActive(status != QXmppPresence::DND);
}

void PresenceWidget::applyProfile()
{
    if (!m_connection)
        return;
    const QImage photo = m_connection->profiles()->myProfile().photo();
    // A missing photo clears the label. Others are fitted to 25x25 without keeping their
    // proportions.
    m_photo->setPixmap(photo.isNull() ? QPixmap()
                                      : QPixmap::fromImage(photo.scaled(photoSize, photoSize, Qt::IgnoreAspectRatio,
                                                                        Qt::SmoothTransformation)));
}

void PresenceWidget::paintEvent(QPaintEvent *)
{
    // Lets the application style sheet draw the strip's background.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
