// A direct renderer on an engine's video sink that counts the pictures and keeps none.
#pragma once

#include "tlv_sdk/include/tlv_api.h"

#include <QString>

#include <atomic>
#include <cstdint>

namespace call_bench {

class DroppingRenderer
{
public:
    DroppingRenderer(TLVPlatformHandle platform, const QString &sinkId);
    ~DroppingRenderer();
    DroppingRenderer(const DroppingRenderer &) = delete;
    DroppingRenderer &operator=(const DroppingRenderer &) = delete;

    std::int64_t pictures() const { return m_pictures; }

private:
    static void onStarted(void *opaque, const TLVError *error, int rendererId);
    static void onPicture(void *opaque, const TLVVideoFrame *);

    const TLVPlatformHandle m_platform;
    int m_rendererId = -1;
    std::atomic<std::int64_t> m_pictures{0};
};

} // namespace call_bench
