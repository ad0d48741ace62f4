#pragma once

#include "zindle/common/CallManager.h"

// Stands in for the call flow, which has no peer in these tests: the test says whether a call
// is going on and announces its start and end.
class FakeCallManager : public CallManager
{
public:
    bool hasActiveCall() const override { return active; }
    void setActive(bool isActive)
    {
        active = isActive;
        emit activeCallChanged(isActive);
    }

    bool active = false;
};
