// Requests as the plug-in entry `invoke` takes them: the log form, the format checks, and
// the method's parameter checks and conversions against a facade that only records.
#include "tests/fuzz/support/FuzzSupport.h"

#include <string>

#include "tests/tlv_sdk/logic/adapter/RecordingFacade.h"
#include "tlv_sdk/src/client/core/logic/adapter/RequestLogText.h"
#include "tlv_sdk/src/client/core/logic/adapter/ServiceMethods.h"
#include "tlv_sdk/src/client/core/logic/adapter/TLVServiceAdapter.h"

namespace {

void ignoreAnswer(const char*, unsigned, void*) {}

struct Service {
    std::shared_ptr<tlv::test::RecordingFacade> facade = std::make_shared<tlv::test::RecordingFacade>();
    std::shared_ptr<tlv::utils::TaskProcessor> logicThread =
        std::make_shared<tlv::utils::TaskProcessor>("fuzz logic");
    std::shared_ptr<tlv::logic::TLVServiceAdapter> adapter =
        std::make_shared<tlv::logic::TLVServiceAdapter>(facade, &ignoreAnswer, nullptr, logicThread);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Service service;
    const std::string text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(!tlv::logic::requestLogText(text).empty());

    zeb::sstub::TLVServiceRequest request;
    try {
        zeb::sstub::parseRequest(text, request);
    } catch (const tlv::StratelException&) {
        return 0;
    }
    FUZZ_CHECK(request.params.isNull() || request.params.isArray());
    const auto& table = tlv::logic::methodTable();
    const auto method = table.find(request.methodName);
    if (method == table.end()) {
        return 0;
    }
    tlv::logic::CallResult call;
    call.requestId = request.id;
    call.methodName = request.methodName;
    try {
        method->second.handler(service.facade, request.params, call, *service.adapter);
    } catch (const std::exception&) {
        // Refusals are answers; only crashes and hangs are faults here.
    }
    service.facade->journal.clear();
    return 0;
}
