// The service's feature switches from the start-up data; all on until the first start-up
// result, shared by every session of the process.
#pragma once

struct ServiceFeatures {
    bool createRooms = true;
    bool fileSharing = true;
    bool guestAccess = true;
    bool oneToOneChat = true;
    bool sendInvites = true;
    bool groupVideo = true;
};
