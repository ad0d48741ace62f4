/*
 * Turns calls on the media doubles into journal lines or canned answers that a test can compare
 * with plain strings. Device keys are joined with dots, and a frame receiver is written as the id
 * of its sink.
 */
#include "tests/tlv_sdk/logic/facade/FacadeMediaDoubles.h"

#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::media::test {

namespace {

void refuseNegative(int index)
{
    if (index < 0)
        throw MediaException("Invalid audio device index", error_code::kInvalidAudioDevice);
}

std::string joined(const std::vector<std::string> &sections)
{
    std::string key;
    // The dot depends on the key built so far: {"audio", "agc"} gives "audio.agc", with none in
    // front.
    for (const std::string &section : sections)
        key += (key.empty() ? "" : ".") + section;
    return key;
}

std::string idOf(const std::shared_ptr<FrameReceiver> &receiver)
{
    const auto sink = std::dynamic_pointer_cast<VideoSink>(receiver);
    // A null receiver, or one that is not a VideoSink, becomes "?" and is still journalled.
    return sink ? sink->id() : "?";
}

}  // namespace

void RecordingDeviceController::setAudioCaptureDevice(int index)
{
    // Journalled before the check, so a refused index such as -1 still shows up in the journal.
    add("setAudioCaptureDevice " + std::to_string(index));
    refuseNegative(index);
}

void RecordingDeviceController::setAudioOutputDevice(int index)
{
    add("setAudioOutputDevice " + std::to_string(index));
    refuseNegative(index);
}

void RecordingDeviceController::setCustomValue(const std::vector<std::string> &keySections, const std::string &value)
{
    add("set " + joined(keySections) + "=" + value);
}

std::string RecordingDeviceController::getCustomValue(const std::vector<std::string> &keySections)
{
    return "value of " + joined(keySections);
}

void RecordingCamera::addFrameReceiver(std::shared_ptr<FrameReceiver> receiver)
{
    journal_->add("camera.addFrameReceiver " + idOf(receiver));
}

void RecordingCamera::removeFrameReceiver(std::shared_ptr<FrameReceiver> receiver)
{
    journal_->add("camera.removeFrameReceiver " + idOf(receiver));
}

ScreenThumbnails ListedScreenCapture::getThumbnails(const ScreenSources &, std::int32_t nativeWidth)
{
    askedWidth = nativeWidth;
    return thumbnails;
}

}  // namespace tlv::media::test
