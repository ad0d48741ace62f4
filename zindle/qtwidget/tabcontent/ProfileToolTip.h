// The card shown while the pointer rests on a person in a people list: photo, name, job
// title and status. It closes itself five seconds after it was last (re)started.
#pragma once

#include "zindle/common/Profile.h"

#include <QBasicTimer>
#include <QWidget>

class ProfileManager;
class QLabel;
class QModelIndex;

class ProfileToolTip : public QWidget
{
    Q_OBJECT

public:
    static constexpr int closeAfterMs = 5000;
    static constexpr int photoSize = 75;

    explicit ProfileToolTip(const QModelIndex &index);

    void requestProfile(ProfileManager *manager);
    QString jid() const { return m_jid; }
    void restartCloseTimer();

    QLabel *photoLabel() const { return m_photoLabel; }
    QLabel *titleLabel() const { return m_titleLabel; }

public slots:
    void profileRetrieved(const Profile &profile);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QLabel *m_nameLabel;
    QLabel *m_photoLabel;
    QLabel *m_statusLabel;
    QLabel *m_titleLabel;
    QString m_jid;
    QBasicTimer m_closeTimer;
};
