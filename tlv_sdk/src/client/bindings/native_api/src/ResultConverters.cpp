/*
 * Wraps a C callback and its opaque pointer in a handler that converts one service response when
 * it arrives. The error record is filled first; on success the JSON result is read into local
 * records, and a JSON exception on the way empties them and replaces the error. The callback then
 * runs synchronously with pointers to the handler's own locals, so a host must copy whatever it
 * wants to keep before returning.
 */
#include "tlv_sdk/src/client/bindings/native_api/src/ResultConverters.h"

#include <cstring>
#include <string>
#include <vector>

#include "tlv_sdk/src/client/bindings/native_api/src/TlvText.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

namespace zeb::n_api {

namespace {

using zeb::sstub::TLVServiceResponse;

const char* const kResultUnreadable = "Failed to parse service response. Internal error";

void fillError(TLVError& error, const TLVServiceResponse& response) {
    // status alone decides: a successful response is reported as kNone with an empty text, even if
    // it also carries an error code or message.
    if (response.status) {
        writeError(error, tlv::error_code::kNone, "");
    } else {
        writeError(error, response.errorCode, response.errorMessage);
    }
}

// Runs `read` on a successful response; a result of the wrong form turns into a failure,
// and `clear` empties whatever `read` had filled by then.
template <typename Read, typename Clear>
void readResult(TLVError& error, const TLVServiceResponse& response, Read read, Clear clear) {
    // Filled before the result is looked at, so a failed response keeps its own error and leaves
    // the outputs at their starting values: -1, an empty text or no entries.
    fillError(error, response);
    if (!response.status) {
        return;
    }
    try {
        read(response.result);
    } catch (const Json::Exception&) {
        // Drops partial results: if the third of five devices cannot be read, the caller gets the
        // error and no devices, not the first two.
        clear();
        writeError(error, tlv::error_code::kUnspecified, kResultUnreadable);
    }
}

template <typename Record>
Record clearedRecord() {
    Record record;
    // A field that is not written later is then zero, null or an empty text instead of leftover
    // stack contents.
    std::memset(&record, 0, sizeof record);
    return record;
}

// Devices as (label, id) pairs, then one call with the whole list.
void deliverDevices(TLVDeviceListCallback callback, void* opaque, const TLVServiceResponse& response,
                    bool byMemberName) {
    TLVError error;
    std::vector<TLVDevice> devices;
    readResult(
        error, response,
        [&](const Json::Value& result) {
            // A null result skips this branch and reaches the loop below, which finds no elements,
            // so the list is empty without an error. An array makes getMemberNames throw and ends
            // as a failure.
            if (byMemberName && !result.isNull()) {
                for (const std::string& name : result.getMemberNames()) {
                    devices.push_back(clearedRecord<TLVDevice>());
                    writeText(devices.back().label, result[name].asString());
                    writeText(devices.back().id, name);
                }
                return;
            }
            int position = 0;
            for (const Json::Value& element : result) {
                devices.push_back(clearedRecord<TLVDevice>());
                // An element is either the name itself or an object with name and key. For "Mic"
                // followed by an object named "Headset", the labels are Mic and Headset and the
                // ids 0 and 1; only the second id also has a key passed to writeTrailer.
                const bool keyed = element.isObject();
                writeText(devices.back().label, (keyed ? element["name"] : element).asString());
                writeText(devices.back().id, std::to_string(position++));
                if (keyed) {
                    writeTrailer(devices.back().id, element["key"].asString());
                }
            }
        },
        [&] { devices.clear(); });
    // data() of an empty vector may be non-null, so an empty list is passed explicitly as nullptr
    // with count 0.
    callback(opaque, &error, devices.empty() ? nullptr : devices.data(), static_cast<unsigned>(devices.size()));
}

// JsonCpp throws when a scalar or an array is indexed by name. Answering with null instead lets a
// missing image read as width 0, height 0 and no picture.
const Json::Value& member(const Json::Value& object, const char* key) {
    static const Json::Value none;
    return object.isObject() ? object[key] : none;
}

}  // namespace

ResultHandler noResult(TLVResultCallback callback, void* opaque) {
    // Captured by value because the handler can outlive this call; the host must keep what opaque
    // points to valid until the response arrives.
    return [callback, opaque](const TLVServiceResponse& response) {
        if (callback == nullptr) {
            return;
        }
        TLVError error;
        fillError(error, response);
        callback(opaque, &error);
    };
}

ResultHandler textResult(TLVTextResultCallback callback, void* opaque) {
    return [callback, opaque](const TLVServiceResponse& response) {
        if (callback == nullptr) {
            return;
        }
        TLVError error;
        TLVString text = clearedRecord<TLVString>();
        readResult(
            error, response, [&](const Json::Value& result) { writeText(text, result.asString()); },
            [&] { text = clearedRecord<TLVString>(); });
        callback(opaque, &error, &text);
    };
}

ResultHandler integerResult(TLVIntResultCallback callback, void* opaque) {
    return [callback, opaque](const TLVServiceResponse& response) {
        if (callback == nullptr) {
            return;
        }
        TLVError error;
        // Delivered when the response failed or the result is no integer. A null result reads as
        // 0, not -1, since asInt converts null to 0.
        int value = -1;
        readResult(
            error, response, [&](const Json::Value& result) { value = result.asInt(); }, [&] { value = -1; });
        callback(opaque, &error, value);
    };
}

ResultHandler cameraListResult(TLVDeviceListCallback callback, void* opaque) {
    return [callback, opaque](const TLVServiceResponse& response) {
        if (callback != nullptr) {
            deliverDevices(callback, opaque, response, true);
        }
    };
}

ResultHandler audioDeviceListResult(TLVDeviceListCallback callback, void* opaque) {
    return [callback, opaque](const TLVServiceResponse& response) {
        if (callback != nullptr) {
            deliverDevices(callback, opaque, response, false);
        }
    };
}

ResultHandler screenSourcesResult(TLVScreenSourcesCallback callback, void* opaque) {
    return [callback, opaque](const TLVServiceResponse& response) {
        if (callback == nullptr) {
            return;
        }
        TLVError error;
        std::vector<TLVScreenCaptureSource> sources;
        // imageData relies on a Bytes keeping its buffer when this vector grows and moves it; a
        // type with inline storage would leave earlier sources pointing at freed memory.
        std::vector<tlv::utils::Bytes> thumbnails;  // each source points into its own
        readResult(
            error, response,
            [&](const Json::Value& result) {
                for (const Json::Value& element : result) {
                    auto source = clearedRecord<TLVScreenCaptureSource>();
                    writeText(source.id, member(element, "id").asString());
                    writeText(source.title, member(element, "title").asString());
                    const Json::Value& image = member(element, "image");
                    source.width = member(image, "width").asInt();
                    source.height = member(image, "height").asInt();
                    const std::string base64 = member(image, "base64").asString();
                    // Without picture data, imageData and imageLength keep the null and 0 from
                    // clearedRecord, while the source is still listed.
                    if (!base64.empty()) {
                        thumbnails.push_back(tlv::utils::base64Decode(base64));
                        source.imageData = thumbnails.back().empty() ? nullptr : thumbnails.back().data();
                        source.imageLength = static_cast<std::uint32_t>(thumbnails.back().size());
                    }
                    sources.push_back(source);
                }
            },
            [&] { sources.clear(); });
        callback(opaque, &error, sources.empty() ? nullptr : sources.data(), static_cast<unsigned>(sources.size()));
    };
}

}  // namespace zeb::n_api
