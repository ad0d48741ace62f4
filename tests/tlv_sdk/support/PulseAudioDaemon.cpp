/*
 * Runs a private PulseAudio server as a child process and handles the raw sound files a test plays
 * and records. The constructor starts the daemon, and waitUntilListening() tells when clients can
 * connect. The free functions work on headerless 16-bit files: writeTone makes the input,
 * waitUntilRecording watches a recording begin, and readSamples and peak examine the result.
 */
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"

#include "tests/tlv_sdk/support/PollUntil.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tlv::test {
PulseAudioDaemon::PulseAudioDaemon(const std::vector<std::string>& modules) {
    // mkdtemp writes the unique name over the X's, so it needs a string it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "pulse-XXXXXX").string();
    directory_ = mkdtemp(pattern.data());
    socket_ = directory_ + "/native";
    // -n skips the default startup script, so only the modules listed here load; --daemonize=no
    // keeps the server our direct child, which stop() and pid() rely on.
    std::vector<std::string> arguments = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                          "--use-pid-file=no", "--log-target=stderr", "--log-level=info"};
    for (const auto& module : modules) {
        arguments.insert(arguments.end(), {"-L", module});
    }
    // Last, so that every device exists once clients can connect.
    arguments.insert(arguments.end(), {"-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_});
    daemon_ = std::make_unique<ChildProcess>(arguments, path("daemon.log"),
                                             std::vector<std::string>{"XDG_RUNTIME_DIR=" + directory_,
                                                                      "HOME=" + directory_});
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
}

PulseAudioDaemon::~PulseAudioDaemon() {
    // Stopped before its directory is removed, as it may still write its log there.
    daemon_->stop();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

bool PulseAudioDaemon::waitUntilListening() {
    // The socket's file exists from its bind on, before the daemon listens: only a connection
    // that goes through shows it takes clients.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than fits, so the zeroed address keeps its terminating null.
    socket_.copy(address.sun_path, sizeof(address.sun_path) - 1);
    bool connected = false;
    pollUntil([&] {
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        ::close(probe);
        // Also gives up when the daemon ended, so a failed start does not use up the whole time
        // limit.
        return connected || daemon_->ended();
    });
    return connected;
}

std::string PulseAudioDaemon::exitReport() {
    return "the sound server " + (daemon_->ended() ? daemon_->ending() : "still runs") + "; its log:\n" + daemon_->output();
}

std::string PulseAudioDaemon::log() const {
    return daemon_->output();
}

void PulseAudioDaemon::stop() {
    daemon_->stop();
}

std::string PulseAudioDaemon::path(const std::string& name) const {
    return directory_ + "/" + name;
}

bool waitUntilRecording(const std::string& path) {
    return pollUntil([&] {
        std::error_code unknown;
        // For a missing file file_size returns the largest value, which is above 0, so the error
        // has to be checked as well.
        return std::filesystem::file_size(path, unknown) > 0 && !unknown;
    });
}

std::vector<std::int16_t> readSamples(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::int16_t> samples;
    unsigned char bytes[2];
    while (file.read(reinterpret_cast<char*>(bytes), 2)) {
        // The low byte comes first: 0x18 0xFC makes 0xFC18, which is -1000 as a signed sample. A
        // single byte left at the end is ignored.
        samples.push_back(static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8)));
    }
    return samples;
}

void writeTone(const std::string& path, int rateHz, int seconds) {
    std::ofstream file(path, std::ios::binary);
    constexpr double kPi = 3.14159265358979;
    for (int i = 0; i < rateHz * seconds; ++i) {
        // At 48000 Hz a period is 48 samples, so the first crest, about 16000, is at i = 12.
        const auto sample = static_cast<std::int16_t>(16000 * std::sin(2 * kPi * 1000 * i / rateHz));
        const char bytes[2] = {static_cast<char>(sample & 0xFF), static_cast<char>((sample >> 8) & 0xFF)};
        file.write(bytes, 2);
    }
}

int peak(const std::vector<std::int16_t>& samples, std::size_t first) {
    int largest = 0;
    for (std::size_t i = first; i < samples.size(); ++i) {
        // Widened to int first, since the magnitude of -32768 does not fit in 16 bits.
        largest = std::max(largest, std::abs(static_cast<int>(samples[i])));
    }
    return largest;
}

}  // namespace tlv::test
