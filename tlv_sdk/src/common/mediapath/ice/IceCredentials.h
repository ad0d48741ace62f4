#pragma once

#include <string>
#include <utility>

namespace tlv::netio {

// ICE credentials of one media link, filled by the signalling layer.
struct IceCredentials {
    std::string localUserFragment;
    std::string localPassword;
    std::string remoteUserFragment;
    std::string remotePassword;
    // The user name incoming checks must carry: local fragment ":" remote fragment.
    std::string expectedUserName;

    // Setting the remote end also forms the expected user name.
    void setRemote(std::string userFragment, std::string password) {
        remoteUserFragment = std::move(userFragment);
        remotePassword = std::move(password);
        expectedUserName = localUserFragment + ":" + remoteUserFragment;
    }
};

}  // namespace tlv::netio
