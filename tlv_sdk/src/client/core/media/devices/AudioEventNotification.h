#pragma once

namespace tlv::media {

// The kind of an audio notification the device controller reports with an int value.
enum AudioEventNotification : int {
    AUDIO_EVENT_MIC_GAIN = 1,          // microphone volume after a change
    AUDIO_EVENT_SPEAKER_VOLUME = 2,    // speaker volume after a change
    AUDIO_EVENT_MIC_ACTIVITY = 3,      // microphone speech level 0..255
    AUDIO_EVENT_SPEAKER_ACTIVITY = 4,  // played-out speech level 0..255
};

}  // namespace tlv::media
