#pragma once

#include <string>

namespace tlv::netio {

// ICE credentials of one media link, filled by the signalling layer.
struct IceCredentials {
    std::string localUserFragment;
    std::string localPassword;
    std::string remoteUserFragment;
    std::string remotePassword;
    // The user name incoming checks must carry: local fragment ":" remote fragment.
    std::string expectedUserName;
};

}  // namespace tlv::netio
