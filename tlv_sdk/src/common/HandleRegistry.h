#pragma once

#include <map>
#include <memory>
#include <mutex>

namespace tlv::utils {

// The live instances behind the handles a library gives its host, so that a handle that
// names no live instance (null, forged, or already released) is answered with an error
// instead of being followed. The handle is the instance's address; it is never dereferenced.
template <typename Handle, typename Instance>
class HandleRegistry {
public:
    Handle add(std::shared_ptr<Instance> instance) {
        const auto handle = reinterpret_cast<Handle>(instance.get());
        std::lock_guard<std::mutex> lock(mutex_);
        instances_[handle] = std::move(instance);
        return handle;
    }

    // Empty for a handle that names no live instance. The reference keeps the instance alive
    // while a call uses it.
    std::shared_ptr<Instance> find(Handle handle) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = instances_.find(handle);
        return found == instances_.end() ? nullptr : found->second;
    }

    // Takes the instance out; later calls with the handle find nothing.
    std::shared_ptr<Instance> remove(Handle handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = instances_.find(handle);
        if (found == instances_.end()) {
            return nullptr;
        }
        auto instance = std::move(found->second);
        instances_.erase(found);
        return instance;
    }

private:
    mutable std::mutex mutex_;
    std::map<Handle, std::shared_ptr<Instance>> instances_;
};

}  // namespace tlv::utils
