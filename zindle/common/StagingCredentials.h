// HTTP Basic credentials of the service's staging web host. Settings "stagingUserName" and
// "stagingPassword" override the defaults; they are only ever sent over https.
#pragma once

#include <QByteArray>

namespace StagingCredentials {

// "Basic " followed by the Base64 of user name ":" password.
QByteArray authorizationHeader();

} // namespace StagingCredentials
