/*
 * Builds a small parentless window from a model index and later completes it with photo and title
 * from a profile. The index is read only in the constructor; afterwards the JID alone says whose
 * card it is. The profile is either at hand or comes through a signal, and both ways end in
 * profileRetrieved.
 */
#include "zindle/qtwidget/tabcontent/ProfileToolTip.h"

#include "zindle/common/ProfileManager.h"
#include "zindle/common/roomnrostermodels/UserRoles.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QModelIndex>
#include <QTimerEvent>
#include <QVBoxLayout>

ProfileToolTip::ProfileToolTip(const QModelIndex &index)
    : QWidget(nullptr, Qt::ToolTip)
    , m_nameLabel(new QLabel(index.data(UserNameRole).toString()))
    , m_photoLabel(new QLabel)
    , m_statusLabel(new QLabel(index.data(StatusTextRole).toString()))
    , m_titleLabel(new QLabel)
    , m_jid(index.data(UserJidRole).toString())
{
    // Names and statuses come from other people: never read as markup.
    for (QLabel *label : {m_nameLabel, m_statusLabel, m_titleLabel})
        label->setTextFormat(Qt::PlainText);
    restartCloseTimer();
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Window, colours.color(QPalette::ToolTipBase));
    setPalette(colours);
    QFont bold = QApplication::font();
    bold.setWeight(75);
    m_nameLabel->setFont(bold);
    m_photoLabel->setMaximumSize(photoSize, photoSize);

    auto *row = new QHBoxLayout(this);
    row->addWidget(m_photoLabel);
    auto *column = new QVBoxLayout;
    column->addWidget(m_nameLabel);
    column->addWidget(m_titleLabel);
    column->addWidget(m_statusLabel);
    row->addLayout(column);
}

void ProfileToolTip::restartCloseTimer()
{
    // Starting a running QBasicTimer again drops the old countdown, so the full five seconds begin
    // anew.
    m_closeTimer.start(closeAfterMs, Qt::VeryCoarseTimer, this);
}

void ProfileToolTip::requestProfile(ProfileManager *manager)
{
    const Profile profile = manager->requestProfile(m_jid);
    if (profile.isValid())
        profileRetrieved(profile);
    else
        connect(manager, &ProfileManager::profileRetrieved, this, &ProfileToolTip::profileRetrieved);
}

void ProfileToolTip::profileRetrieved(const Profile &profile)
{
    // The signal may carry the profile of someone other than the person on this card.
    if (profile.jid() != m_jid)
        return;
    QImage photo = profile.photo();
    // Photos are only ever shrunk: 300 by 150 becomes 75 by 37, while 40 by 60 stays as it is.
    if (photo.width() > photoSize || photo.height() > photoSize)
        photo = photo.scaled(photoSize, photoSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_photoLabel->setPixmap(QPixmap::fromImage(photo));
    m_titleLabel->setText(profile.title());
}

void ProfileToolTip::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_closeTimer.timerId()) {
        m_closeTimer.stop();
        // Deferred, because the card is still handling its own event here.
        deleteLater();
        return;
    }
    QWidget::timerEvent(event);
}
