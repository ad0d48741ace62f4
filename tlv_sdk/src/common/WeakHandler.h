#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace tlv::utils {

// A callback for another thread: calls `method` on the object while it lives and does nothing
// once it is gone, so that the callback never keeps its target alive.
template <class Object, class... Args>
std::function<void(Args...)> weakHandler(std::weak_ptr<Object> object, void (Object::*method)(Args...)) {
    return [object = std::move(object), method](Args... args) {
        if (const auto target = object.lock()) {
            ((*target).*method)(args...);
        }
    };
}

}  // namespace tlv::utils
