#include "tlv_sdk/src/common/mediapath/dtls/OpenSslErrors.h"

#include "tlv_sdk/src/common/Log.h"

#include <openssl/err.h>

namespace tlv::netio {

void logOpenSslErrors(const std::string& context) {
    while (const unsigned long error = ERR_get_error()) {
        char text[200];
        ERR_error_string_n(error, text, sizeof text);
        TLV_LOG_ERROR(context << ": " << text);
    }
}

}  // namespace tlv::netio
