#include "bench/zindle/call/SameWorkPipeline.h"

#include "tests/support/TestPaths.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace call_bench {
namespace {

// Any key will do: both ends are ours. 30 bytes, AES-128 counter mode with 80-bit HMAC-SHA1 tags.
const std::string kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d";
constexpr int kVideoPayload = 100;
constexpr int kAudioPayload = 111;
// The videorates that let through what the end sends and what it shows.
constexpr const char *kSentRate = "sentRate";
constexpr const char *kShownRate = "shownRate";

std::uint32_t videoSsrc(int end) { return 0x1000 + end; }
std::uint32_t audioSsrc(int end) { return 0x2000 + end; }

std::string srtpCaps(const char *media, int clockRate, const char *encoding, int payload, std::uint32_t ssrc)
{
    std::ostringstream caps;
    caps << "application/x-srtp,media=(string)" << media << ",clock-rate=(int)" << clockRate
         << ",encoding-name=(string)" << encoding << ",payload=(int)" << payload << ",ssrc=(uint)" << ssrc
         << ",srtp-key=(buffer)" << kKey
         << ",srtp-cipher=(string)aes-128-icm,srtp-auth=(string)hmac-sha1-80"
            ",srtcp-cipher=(string)aes-128-icm,srtcp-auth=(string)hmac-sha1-80,roc=(uint)0";
    return caps.str();
}

// Each word one argument; the script joins them into its pipeline description.
std::vector<std::string> words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

std::vector<std::string> arguments(int end, const PipelinePorts &ports, int videoKbps, int sentFps, int shownFps)
{
    const int other = 1 - end;
    std::ostringstream send;
    // The engine's VP8 settings: one thread, real time, CBR, partitions, no automatic key frames.
    send << "videotestsrc is-live=true pattern=ball ! video/x-raw,format=RGB,width=1280,height=720,framerate=30/1"
            " ! videoscale ! videoconvert ! video/x-raw,format=I420,width=640,height=480"
            " ! videorate name=" << kSentRate << " max-rate=" << sentFps
         << " ! vp8enc name=encoder threads=1 deadline=1 cpu-used=-6 end-usage=cbr target-bitrate=" << videoKbps * 1000
         << " error-resilient=default+partitions token-partitions=0 static-threshold=1 tuning=ssim"
            " min-quantizer=2 max-quantizer=56 undershoot=100 overshoot=15 buffer-size=1000"
            " buffer-initial-size=500 buffer-optimal-size=600 keyframe-mode=disabled lag-in-frames=0"
            " max-intra-bitrate=600 noise-sensitivity=0 auto-alt-ref=false"
            " ! rtpvp8pay mtu=1200 pt=" << kVideoPayload << " ssrc=" << videoSsrc(end)
         << " ! srtpenc key=" << kKey << " ! udpsink host=127.0.0.1 sync=false async=false port=" << ports.videoOut
         << " audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=48000,channels=2 ! opusenc bitrate=64000"
            " ! rtpopuspay pt=" << kAudioPayload << " ssrc=" << audioSsrc(end)
         << " ! srtpenc key=" << kKey << " ! udpsink host=127.0.0.1 sync=false async=false port=" << ports.audioOut;
    std::ostringstream receive;
    receive << " udpsrc port=" << ports.videoIn << " caps=" << srtpCaps("video", 90000, "VP8", kVideoPayload, videoSsrc(other))
            // The pictures' rate is not on the wire: the decoder is told the camera's, so that the
            // videorate after it can drop decoded pictures before they are converted and shown.
            << " ! srtpdec ! rtpjitterbuffer latency=50 ! rtpvp8depay ! capssetter caps=video/x-vp8,framerate=30/1"
               " ! vp8dec threads=1 ! videorate name=" << kShownRate << " drop-only=true max-rate=" << shownFps
            << " ! videoconvert ! video/x-raw,format=BGRx"
               " ! fakesink name=shown sync=true"
            << " udpsrc port=" << ports.audioIn << " caps=" << srtpCaps("audio", 48000, "OPUS", kAudioPayload, audioSsrc(other))
            << " ! srtpdec ! rtpjitterbuffer latency=50 ! rtpopusdepay ! opusdec"
               " ! audio/x-raw,rate=48000,channels=2 ! fakesink sync=true";
    std::vector<std::string> result{PYTHON3, test_paths::source("bench/zindle/call/same_work_pipeline.py")};
    for (const std::string &word : words(send.str() + receive.str()))
        result.push_back(word);
    return result;
}

} // namespace

std::vector<int> freeUdpPorts(int count)
{
    // Below the range the system gives out to sockets bound to no port, such as the pipelines'
    // own senders: a port just given back there may be handed to one of them at once.
    int ephemeralLow = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralLow;
    // Held together until all are found, so no port is given twice.
    std::vector<int> sockets;
    std::vector<int> ports;
    for (int port = ephemeralLow - 1 - getpid() % 8192; port > 1024 && int(ports.size()) < count; --port) {
        const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (socket < 0)
            break;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(std::uint16_t(port));
        if (bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            close(socket);
            continue;
        }
        sockets.push_back(socket);
        ports.push_back(port);
    }
    for (const int socket : sockets)
        close(socket);
    return ports;
}

SameWorkPipeline::SameWorkPipeline(int end, const PipelinePorts &ports, int videoKbps, int sentFps, int shownFps,
                                   const std::string &outputFile)
    : m_process(std::make_unique<tlv::test::ChildProcess>(arguments(end, ports, videoKbps, sentFps, shownFps),
                                                          outputFile))
{
}

std::string SameWorkPipeline::failure()
{
    if (!m_process->running())
        return "the pipeline did not start";
    if (!m_process->ended())
        return {};
    return "the pipeline " + m_process->ending() + ": " + m_process->output();
}

std::string SameWorkPipeline::output() const
{
    return m_process->output();
}

void SameWorkPipeline::followSent(int fps)
{
    m_process->write(std::string("rate ") + kSentRate + " " + std::to_string(fps) + "\n");
}

void SameWorkPipeline::followShown(int fps)
{
    m_process->write(std::string("rate ") + kShownRate + " " + std::to_string(fps) + "\n");
}

void SameWorkPipeline::requestKeyFrame()
{
    m_process->write("key\n");
}

std::chrono::nanoseconds SameWorkPipeline::cpuTime() const
{
    std::ifstream stat("/proc/" + std::to_string(m_process->pid()) + "/stat");
    std::string text;
    std::getline(stat, text);
    // After the command's name in parentheses: state, then fields 4 to 13, then user and system time.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skipped;
    for (int i = 0; i < 11; ++i)
        fields >> skipped;
    long long user = 0;
    long long system = 0;
    fields >> user >> system;
    return std::chrono::nanoseconds((user + system) * (1000000000LL / sysconf(_SC_CLK_TCK)));
}

// The counts of the script's last whole line "shown N sent M".
SameWorkPipeline::Counts SameWorkPipeline::lastCounts() const
{
    std::string printed = output();
    printed.resize(printed.rfind('\n') == std::string::npos ? 0 : printed.rfind('\n'));
    const auto line = printed.rfind("shown ");
    Counts counts;
    if (line != std::string::npos) {
        std::istringstream fields(printed.substr(line));
        std::string label;
        fields >> label >> counts.shown >> label >> counts.sent;
    }
    return counts;
}

std::int64_t SameWorkPipeline::picturesShown() const
{
    return lastCounts().shown;
}

std::int64_t SameWorkPipeline::picturesSent() const
{
    return lastCounts().sent;
}

} // namespace call_bench
