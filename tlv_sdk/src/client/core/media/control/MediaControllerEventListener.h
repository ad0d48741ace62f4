#pragma once

namespace tlv::media {

// Hears what the media controller reports on its own threads; implementations return at once.
class MediaControllerEventListener {
public:
    virtual ~MediaControllerEventListener() = default;

    virtual void onMicActivity(int level) = 0;       // microphone speech level 0..255
    virtual void onSpeakerActivity(int level) = 0;   // played-out speech level 0..255
    virtual void onMicGain(int volume) = 0;          // microphone volume after a change
    virtual void onDeviceListChanged(bool audioInChanged, bool audioOutChanged, bool videoInChanged) = 0;
    virtual void onNotice(int value) = 0;
};

}  // namespace tlv::media
