#include "zindle/common/Profile.h"

Profile::Profile()
    : d(new Data)
{
}

bool Profile::operator==(const Profile &other) const
{
    if (d == other.d)
        return true;
    return d->jid == other.d->jid && d->name == other.d->name && d->email == other.d->email
        && d->photo == other.d->photo && d->photoUrl == other.d->photoUrl && d->title == other.d->title;
}
