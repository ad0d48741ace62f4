#pragma once

#include <vector>

#include "tlv_sdk/include/tlv_api.h"
#include "tlv_sdk/src/client/core/logic/records/ServiceMessages.h"

namespace zeb::n_api {

// Hands each service event to every registered listener's matching callback, filling the
// event's record from its params. Runs on the instance's events thread only, so it needs no lock.
class TLVEventsAdapter {
public:
    // Listeners are kept in registration order for the instance's life.
    void addListener(const TLVServiceListener& listener);
    void dispatch(const zeb::sstub::TLVServiceEvent& event) const;

private:
    std::vector<TLVServiceListener> listeners_;
};

}  // namespace zeb::n_api
