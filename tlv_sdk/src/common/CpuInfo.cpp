#include "tlv_sdk/src/common/CpuInfo.h"

namespace tlv::utils {

void CpuInfo::setSignature(std::uint32_t leaf1Eax) {
    stepping = leaf1Eax & 0xf;
    model = (leaf1Eax >> 4) & 0xf;
    family = (leaf1Eax >> 8) & 0xf;
    extmodel = (leaf1Eax >> 16) & 0xf;
    extfamily = (leaf1Eax >> 20) & 0xff;
}

Json::Value cpuInfoToJson(const CpuInfo& info) {
    Json::Value json(Json::objectValue);
    json["family"] = info.family;
    json["extfamily"] = info.extfamily;
    json["model"] = info.model;
    json["extmodel"] = info.extmodel;
    json["stepping"] = info.stepping;
    json["cores"] = info.cores;
    json["clock"] = info.clock;
    json["vendor"] = info.vendor;
    json["brand_string"] = info.brand_string;
    return json;
}

}  // namespace tlv::utils
