/*
 * Counts the pictures an engine delivers on one video sink: the constructor requests rendering,
 * the start callback notes the renderer's id for the destructor to stop it with, and each picture
 * callback adds one to an atomic counter.
 */
#include "bench/zindle/call/DroppingRenderer.h"

#include "zindle/common/TlvText.h"

#include <cstring>

namespace call_bench {

DroppingRenderer::DroppingRenderer(TLVPlatformHandle platform, const QString &sinkId)
    : m_platform(platform)
{
    TLVRenderRequest request;
    std::memset(&request, 0, sizeof request);
    request.sinkId = toTlvString(sinkId);
    request.frameCallback = &DroppingRenderer::onPicture;
    tlv_direct_render_sink(&DroppingRenderer::onStarted, m_platform, this, &request);
}

DroppingRenderer::~DroppingRenderer()
{
    // The id stays -1 unless a start succeeded, so a failed start leaves nothing to stop.
    if (m_rendererId >= 0)
        tlv_stop_render([](void *, const TLVError *) {}, m_platform, nullptr, m_rendererId);
}

void DroppingRenderer::onStarted(void *opaque, const TLVError *error, int rendererId)
{
    if (tlv_no_error(error))
        static_cast<DroppingRenderer *>(opaque)->m_rendererId = rendererId;
}

void DroppingRenderer::onPicture(void *opaque, const TLVVideoFrame *)
{
    ++static_cast<DroppingRenderer *>(opaque)->m_pictures;
}

} // namespace call_bench
