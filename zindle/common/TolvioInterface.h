// Anything that talks to the media engine on the controller's behalf: the controller hands
// it the engine's platform handle once the engine has started.
#pragma once

#include "tlv_sdk/include/tlv_api.h"

class TolvioInterface
{
public:
    virtual ~TolvioInterface() = default;

    virtual void setPlatformHandle(TLVPlatformHandle handle) { m_platformHandle = handle; }

protected:
    TLVPlatformHandle m_platformHandle = nullptr;
};
