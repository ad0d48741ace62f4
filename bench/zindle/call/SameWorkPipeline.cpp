#include "bench/zindle/call/SameWorkPipeline.h"

#include "bench/common/ProcessWakeups.h"
#include "tests/support/TestPaths.h"
#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"
#include "tlv_sdk/src/client/core/media/camera/SyntheticPicture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace call_bench {
namespace {

// Any key will do: both ends are ours. 30 bytes, AES-128 counter mode with 80-bit HMAC-SHA1 tags.
const std::string kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d";
constexpr int kVideoPayload = 100;
constexpr int kAudioPayload = 111;
// The videorates that let through what the end sends and what it shows.
constexpr const char *kSentRate = "sentRate";
constexpr const char *kShownRate = "shownRate";
// A half answers "count" at once; a busy machine may hold it up a little.
constexpr auto kAnswerWithin = std::chrono::seconds(2);

constexpr int kCameraWidth = 1280;
constexpr int kCameraHeight = 720;
// One pass of the bar across the picture.
constexpr int kCameraPictures = kCameraWidth / tlv::media::kSyntheticBarStep;

// The pictures' file names, as multifilesrc takes them.
constexpr const char *kCameraPictureNames = "/%03d.rgb";

std::string cameraPicture(const std::string &directory, int index)
{
    char name[16];
    std::snprintf(name, sizeof name, kCameraPictureNames, index);
    return directory + name;
}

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

// Each word one argument, as gst-launch-1.0 and zindle_same_work_end take a description.
std::vector<std::string> words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

// The camera's pictures over and over, each given out when due, as a camera does.
std::string sourceDescription(const std::string &pictures)
{
    std::ostringstream source;
    source << "multifilesrc loop=true stop-index=" << kCameraPictures - 1 << " location=" << pictures
           << kCameraPictureNames << " ! rawvideoparse use-sink-caps=false format=rgb width=" << kCameraWidth
           << " height=" << kCameraHeight << " framerate=30/1 ! clocksync";
    return source.str();
}

std::string sendingDescription(int end, const PipelinePorts &ports, const PipelineRates &rates,
                               const std::string &pictures)
{
    std::ostringstream send;
    send << sourceDescription(pictures)
         // The engine's VP8 settings: one thread, real time, CBR, partitions, no automatic key frames.
         << " ! videoscale ! videoconvert ! video/x-raw,format=I420,width=640,height=480"
            " ! videorate name=" << kSentRate << " max-rate=" << rates.sentFps
         << " ! vp8enc name=encoder threads=1 deadline=1 cpu-used=-6 end-usage=cbr target-bitrate="
         << rates.videoKbps * 1000
         << " error-resilient=default+partitions token-partitions=0 static-threshold=1 tuning=ssim"
            " min-quantizer=2 max-quantizer=56 undershoot=100 overshoot=15 buffer-size=1000"
            " buffer-initial-size=500 buffer-optimal-size=600 keyframe-mode=disabled lag-in-frames=0"
            " max-intra-bitrate=600 noise-sensitivity=0 auto-alt-ref=false"
            " ! rtpvp8pay mtu=1200 pt=" << kVideoPayload << " ssrc=" << videoSsrc(end)
         << " ! srtpenc key=" << kKey << " ! udpsink host=127.0.0.1 sync=false async=false port=" << ports.videoOut
         // The engine's Opus settings: tuned for voice, in-band FEC for 10 % loss.
         << " audiotestsrc is-live=true wave=sine ! audio/x-raw,rate=48000,channels=2 ! opusenc bitrate=64000"
            " audio-type=voice inband-fec=true packet-loss-percentage=10"
            " ! rtpopuspay pt=" << kAudioPayload << " ssrc=" << audioSsrc(end)
         << " ! srtpenc key=" << kKey << " ! udpsink host=127.0.0.1 sync=false async=false port=" << ports.audioOut;
    return send.str();
}

std::string receivingDescription(int end, const PipelinePorts &ports, const PipelineRates &rates)
{
    const int other = 1 - end;
    std::ostringstream receive;
    receive << "udpsrc port=" << ports.videoIn << " caps=" << srtpCaps("video", 90000, "VP8", kVideoPayload, videoSsrc(other))
            // The pictures' rate is not on the wire: the decoder is told the camera's, so that the
            // videorate after it can drop decoded pictures before they are converted and shown.
            << " ! srtpdec ! rtpjitterbuffer latency=50 ! rtpvp8depay ! capssetter caps=video/x-vp8,framerate=30/1"
               " ! vp8dec threads=1 post-processing=true post-processing-flags=deblock+demacroblock deblocking-level=3"
               " ! videorate name=" << kShownRate << " drop-only=true max-rate=" << rates.shownFps
            << " ! videoconvert ! video/x-raw,format=BGRx ! fakesink name=shown sync=true"
            << " udpsrc port=" << ports.audioIn << " caps=" << srtpCaps("audio", 48000, "OPUS", kAudioPayload, audioSsrc(other))
            << " ! srtpdec ! rtpjitterbuffer latency=50 ! rtpopusdepay ! opusdec"
               " ! audio/x-raw,rate=48000,channels=2 ! fakesink sync=true";
    return receive.str();
}

// Counts the whole lines of the text that start with the word.
std::size_t linesStartingWith(const std::string &text, const std::string &word)
{
    std::size_t count = 0;
    for (std::size_t line = 0; line < text.size();) {
        const std::size_t next = text.find('\n', line);
        if (next == std::string::npos)
            break;
        count += text.compare(line, word.size(), word) == 0 ? 1 : 0;
        line = next + 1;
    }
    return count;
}

// Asks a half for its counts and waits for the answer, the last whole "shown" line it printed.
std::optional<PipelineCounts> askCounts(tlv::test::ChildProcess &half)
{
    const std::size_t before = linesStartingWith(half.output(), "shown ");
    if (!half.write("count\n"))
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string printed = half.output();
        if (linesStartingWith(printed, "shown ") > before) {
            printed.resize(printed.rfind('\n'));
            std::istringstream fields(printed.substr(printed.rfind("shown ")));
            PipelineCounts counts;
            std::string label;
            fields >> label >> counts.shown >> label >> counts.sent >> label >> counts.bytes;
            return counts;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

std::chrono::nanoseconds cpuTimeOf(const tlv::test::ChildProcess &process)
{
    return process.running() ? bench::processActivity(process.pid()).cpuTime : std::chrono::nanoseconds{};
}

std::string failureOf(tlv::test::ChildProcess &process)
{
    if (!process.ended())
        return {};
    if (process.ending().empty())
        return "the pipeline did not start";
    return "the pipeline " + process.ending() + ": " + process.output();
}

} // namespace

bool writeCameraPictures(const std::string &directory)
{
    tlv::media::SyntheticPicture picture(kCameraWidth, kCameraHeight);
    const std::size_t row = std::size_t(3 * kCameraWidth);
    for (int index = 0; index < kCameraPictures; ++index) {
        picture.draw(std::uint32_t(index));
        std::ofstream file(cameraPicture(directory, index), std::ios::binary);
        // The camera's rows run bottom up.
        for (int y = kCameraHeight - 1; y >= 0; --y)
            file.write(reinterpret_cast<const char *>(picture.data()) + std::size_t(y) * row, std::streamsize(row));
        if (!file)
            return false;
    }
    return true;
}

std::unique_ptr<tlv::test::ChildProcess> startCameraSource(const std::string &pictures, const std::string &outputFile)
{
    std::vector<std::string> arguments{"gst-launch-1.0", "-q"};
    for (const std::string &word : words(sourceDescription(pictures) + " ! fakesink"))
        arguments.push_back(word);
    return std::make_unique<tlv::test::ChildProcess>(arguments, outputFile);
}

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

SameWorkPipeline::SameWorkPipeline(Runner runner, int end, const PipelinePorts &ports, const PipelineRates &rates,
                                   const std::string &pictures, const std::string &outputDirectory)
    : m_runner(runner)
    , m_end(end)
    , m_ports(ports)
    , m_rates(rates)
    , m_pictures(pictures)
    , m_outputDirectory(outputDirectory)
    , m_receiver(start(receivingDescription(end, ports, rates), "receiving"))
{
}

void SameWorkPipeline::startSending()
{
    m_sender = start(sendingDescription(m_end, m_ports, m_rates, m_pictures), "sending");
}

std::unique_ptr<tlv::test::ChildProcess> SameWorkPipeline::start(const std::string &description, const char *name) const
{
    std::vector<std::string> arguments{m_runner == Runner::Own ? test_paths::built("bench/zindle/call/zindle_same_work_end")
                                                               : "gst-launch-1.0"};
    if (m_runner == Runner::Launch)
        arguments.push_back("-q");
    for (const std::string &word : words(description))
        arguments.push_back(word);
    return std::make_unique<tlv::test::ChildProcess>(
        arguments, m_outputDirectory + "/" + std::to_string(m_end) + "-" + name + ".log");
}

std::string SameWorkPipeline::failure()
{
    for (tlv::test::ChildProcess *half : {m_receiver.get(), m_sender.get()}) {
        if (half != nullptr && !failureOf(*half).empty())
            return failureOf(*half);
    }
    return {};
}

std::chrono::nanoseconds SameWorkPipeline::cpuTime() const
{
    return cpuTimeOf(*m_receiver) + (m_sender ? cpuTimeOf(*m_sender) : std::chrono::nanoseconds{});
}

PipelineCounts SameWorkPipeline::counts()
{
    PipelineCounts total;
    if (m_runner == Runner::Launch)
        return total;
    for (tlv::test::ChildProcess *half : {m_receiver.get(), m_sender.get()}) {
        const auto counts = half != nullptr ? askCounts(*half) : std::nullopt;
        if (counts) {
            total.shown += counts->shown;
            total.sent += counts->sent;
            total.bytes += counts->bytes;
        }
    }
    return total;
}

void SameWorkPipeline::follow(const PipelineRates &rates)
{
    if (m_runner == Runner::Launch)
        return;
    if (rates.shownFps != m_rates.shownFps)
        m_receiver->write(std::string("rate ") + kShownRate + " " + std::to_string(rates.shownFps) + "\n");
    if (m_sender && rates.sentFps != m_rates.sentFps)
        m_sender->write(std::string("rate ") + kSentRate + " " + std::to_string(rates.sentFps) + "\n");
    if (m_sender && rates.videoKbps != m_rates.videoKbps)
        m_sender->write("bitrate " + std::to_string(rates.videoKbps) + "\n");
    m_rates = rates;
}

} // namespace call_bench
