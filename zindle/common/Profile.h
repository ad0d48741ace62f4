// One user's profile. Copies share one record: a setter's change is seen through every copy.
#pragma once

#include <QExplicitlySharedDataPointer>
#include <QImage>
#include <QMetaType>
#include <QString>
#include <QUrl>

class Profile
{
public:
    Profile();

    QString jid() const { return d->jid; }
    QString name() const { return d->name; }
    QString email() const { return d->email; }
    QString title() const { return d->title; }
    QImage photo() const { return d->photo; }
    QUrl photoUrl() const { return d->photoUrl; }
    void setJid(const QString &jid) { d->jid = jid; }
    void setName(const QString &name) { d->name = name; }
    void setEmail(const QString &email) { d->email = email; }
    void setTitle(const QString &title) { d->title = title; }
    void setPhoto(const QImage &photo) { d->photo = photo; }
    void setPhotoUrl(const QUrl &photoUrl) { d->photoUrl = photoUrl; }

    bool isValid() const { return !d->jid.isEmpty(); }
    bool operator==(const Profile &other) const;

private:
    struct Data : QSharedData {
        QImage photo;
        QUrl photoUrl;
        QString name;
        QString email;
        QString title;
        QString jid;
    };
    QExplicitlySharedDataPointer<Data> d;
};
Q_DECLARE_METATYPE(Profile)
