#pragma once

#include "tlv_sdk/voice/VoiceEngine.h"

namespace tlv::voice {

// Files played out locally on a channel, and raw PCM dumps of the microphone and the playout.
class VoEFile : public VoESubInterface {
public:
    static VoEFile* GetInterface(VoiceEngine* engine);

    // A WAV file (recognised by its header whatever `format` says) or raw 16-bit mono PCM at
    // the rate of `format`; mixed into the channel's playout. Stop point 0: to the end.
    virtual int StartPlayingFileLocally(int channel, const char* fileName, bool loop = false,
                                        FileFormats format = kFileFormatPcm16kHzFile, float volumeScaling = 1.0,
                                        int startPointMs = 0, int stopPointMs = 0) = 0;
    virtual int StopPlayingFileLocally(int channel) = 0;
    // 1 while a file plays, 0 when none does, -1 on failure.
    virtual int IsPlayingFileLocally(int channel) = 0;

    // Dumps as raw 16-bit mono PCM at 16 kHz; `compression` must be nullptr. Size limit -1:
    // none; a positive size ends the writing before the file would pass it.
    virtual int StartRecordingMicrophone(const char* fileName, const CodecInst* compression = nullptr,
                                         int maxSizeBytes = -1) = 0;
    virtual int StopRecordingMicrophone() = 0;
    // Channel -1: the mix of every channel.
    virtual int StartRecordingPlayout(int channel, const char* fileName, const CodecInst* compression = nullptr,
                                      int maxSizeBytes = -1) = 0;
    virtual int StopRecordingPlayout(int channel) = 0;
};

}  // namespace tlv::voice
