#pragma once

#include <cstddef>
#include <cstdint>

#include "tlv_sdk/src/client/core/media/RenderControl.h"

namespace tlv::plugin {

// The most text a render record's field holds: the rest of the field is its NUL and slack.
constexpr std::size_t kRenderTextMaxLength = media::kRenderTextCapacity - 2;

// A host fills the records and the service reads their texts by the length fields, so a
// length beyond its field would read past the record.
inline bool fitsField(std::uint32_t textLength) { return textLength <= kRenderTextMaxLength; }

inline bool lengthsFitFields(const media::RenderRecord& record) {
    return fitsField(record.sinkIdLength) && fitsField(record.filterLength);
}

inline bool lengthsFitFields(const media::DirectRenderRecord& record) { return fitsField(record.sinkIdLength); }

}  // namespace tlv::plugin
