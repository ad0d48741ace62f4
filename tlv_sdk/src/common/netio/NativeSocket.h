#pragma once

namespace tlv::netio {

using NativeSocket = int;
constexpr NativeSocket kInvalidSocket = -1;

}  // namespace tlv::netio
