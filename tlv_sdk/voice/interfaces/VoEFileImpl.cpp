/*
 * Plays files into a channel and records the microphone, one channel or the whole mix to files.
 * Arguments are checked here, then the work goes to a FilePlayer, the channel or the core. In the
 * playout recording calls, id -1 means the mix and bypasses the channel lookup.
 */
#include "tlv_sdk/voice/interfaces/SubInterfaces.h"

namespace tlv::voice {
namespace {

// -1: no limit (0 for the writer); a positive size: the cap; anything else is refused.
bool sizeLimit(int maxSizeBytes, std::size_t& limit) {
    limit = maxSizeBytes > 0 ? static_cast<std::size_t>(maxSizeBytes) : 0;
    return maxSizeBytes == -1 || maxSizeBytes > 0;
}

}  // namespace

int VoEFileImpl::StartPlayingFileLocally(int id, const char* fileName, bool loop, FileFormats format,
                                         float volumeScaling, int startPointMs, int stopPointMs) {
    return withChannel(id, [&](Channel& channel) {
        if (fileName == nullptr) {
            return core_.fail(error::kInvalidArgument, "StartPlayingFileLocally without a file name");
        }
        // The file is opened before the channel is touched, so a file that cannot be opened leaves
        // the channel's current playback as it was. On success the channel takes over the player.
        auto player = FilePlayer::open(fileName, format, loop, volumeScaling, startPointMs, stopPointMs);
        if (!player) {
            return core_.fail(error::kFileFailed, std::string("cannot play ") + fileName);
        }
        channel.playFile(std::move(player));
        return 0;
    });
}

int VoEFileImpl::StopPlayingFileLocally(int id) {
    return withChannel(id, [&](Channel& channel) {
        channel.stopFile();
        return 0;
    });
}

int VoEFileImpl::IsPlayingFileLocally(int id) {
    return withChannel(id, [&](Channel& channel) {
        return channel.playingFile() ? 1 : 0;
    });
}

int VoEFileImpl::StartRecordingMicrophone(const char* fileName, const CodecInst* compression, int maxSizeBytes) {
    std::size_t limit = 0;
    // A codec is refused since the recording is raw PCM. The size check comes last and fills
    // limit, which is used only after the whole condition has passed.
    if (fileName == nullptr || compression != nullptr || !sizeLimit(maxSizeBytes, limit)) {
        return core_.fail(error::kInvalidArgument, "microphone recording is raw PCM to a named file, size -1 or above 0");
    }
    return core_.startMicrophoneDump(fileName, limit);
}

int VoEFileImpl::StopRecordingMicrophone() {
    return core_.stopMicrophoneDump();
}

int VoEFileImpl::StartRecordingPlayout(int id, const char* fileName, const CodecInst* compression, int maxSizeBytes) {
    std::size_t limit = 0;
    if (fileName == nullptr || compression != nullptr || !sizeLimit(maxSizeBytes, limit)) {
        return core_.fail(error::kInvalidArgument, "playout recording is raw PCM to a named file, size -1 or above 0");
    }
    // This must come before withChannel, since -1 selects the mix and not a channel;
    // StopRecordingPlayout makes the same split.
    if (id == -1) {
        return core_.startMixDump(fileName, limit);
    }
    return withChannel(id, [&](Channel& channel) {
        return channel.startPlayoutDump(fileName, limit) ? 0
                                                  : core_.fail(error::kFileFailed, std::string("cannot create ") + fileName);
    });
}

int VoEFileImpl::StopRecordingPlayout(int id) {
    if (id == -1) {
        return core_.stopMixDump();
    }
    return withChannel(id, [](Channel& channel) {
        channel.stopPlayoutDump();
        return 0;
    });
}

}  // namespace tlv::voice
