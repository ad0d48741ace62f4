#include "tlv_sdk/voice/devices/PulseAudioBackend.h"

#include "tlv_sdk/voice/core/AudioThreadPriority.h"
#include "tlv_sdk/voice/core/Trace.h"
#include "tlv_sdk/voice/devices/PlayoutBufferSizing.h"
#include "tlv_sdk/voice/devices/RunQueueWait.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>

namespace tlv::voice {
namespace {

constexpr int kRateHz = 48000;
constexpr std::size_t kFrameSamples = kRateHz / 100;
constexpr std::uint32_t kFrameBytes = kFrameSamples * sizeof(std::int16_t);
constexpr pa_usec_t kPositionSettlesMicros = 100000;
constexpr unsigned kMaxVolume = 255;
constexpr std::uint32_t kServerChooses = static_cast<std::uint32_t>(-1);

// Wakes the waiter of an operation whose callback reports success or failure.
struct Outcome {
    pa_threaded_mainloop* loop;
    bool success = false;
};

void onSuccess(pa_context*, int success, void* data) {
    auto* outcome = static_cast<Outcome*>(data);
    outcome->success = success != 0;
    pa_threaded_mainloop_signal(outcome->loop, 0);
}

struct DeviceList {
    pa_threaded_mainloop* loop;
    std::vector<PulseAudioBackend::Device>* devices;
};

struct VolumeQuery {
    pa_threaded_mainloop* loop;
    bool found = false;
    pa_cvolume volume{};
};

template <class Info>
void onVolume(pa_context*, const Info* info, int, void* data) {
    auto* query = static_cast<VolumeQuery*>(data);
    if (info != nullptr) {
        query->found = true;
        query->volume = info->volume;
    }
    pa_threaded_mainloop_signal(query->loop, 0);
}

int latencyMs(pa_stream* stream) {
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) != 0 || negative != 0) {
        return 0;
    }
    return static_cast<int>(latency / 1000);
}

// Where playout stands.
struct PlayoutPosition {
    // How far what is written runs ahead of where the server reads; negative when the server
    // read past it: it read silence for that time and drops what comes for it.
    std::int64_t aheadMicros;
    pa_usec_t sinkMicros;  // the device's own delay after the server read

    int delayMs() const {
        return static_cast<int>(std::max<std::int64_t>(0, aheadMicros + static_cast<std::int64_t>(sinkMicros)) / 1000);
    }
};

std::int64_t micros(std::int64_t bytes, const pa_sample_spec* spec) {
    const auto usec = static_cast<std::int64_t>(pa_bytes_to_usec(static_cast<std::uint64_t>(std::abs(bytes)), spec));
    return bytes < 0 ? -usec : usec;
}

// Playout keeps `frames` written ahead of the speaker. A smaller target takes effect as the
// speaker plays what is written beyond it: the server asks for more only once below it.
void setPlayoutFrames(pa_stream* stream, unsigned frames) {
    const pa_buffer_attr* current = pa_stream_get_buffer_attr(stream);
    if (current == nullptr) {
        return;
    }
    pa_buffer_attr buffer = *current;
    buffer.tlength = frames * kFrameBytes;
    buffer.prebuf = 0;
    pa_operation* change = pa_stream_set_buffer_attr(stream, &buffer, nullptr, nullptr);
    if (change != nullptr) {
        pa_operation_unref(change);
    }
}

}  // namespace

// One capture or playout stream and the handler it feeds or drains.
struct PulseAudioBackend::Stream {
    PulseAudioBackend* backend = nullptr;
    bool playback = false;
    std::string device;  // where it was opened; empty: the server's default
    pa_stream* stream = nullptr;
    CaptureHandler capture;
    PlayoutHandler playout;
    std::vector<std::int16_t> captured;  // samples short of a whole frame
    std::vector<std::int16_t> frame = std::vector<std::int16_t>(kFrameSamples);
    // Playout starts corked and is let go once the buffer holds what the server first asked for.
    bool corked = true;
    // The server's reports of its position until then are not taken.
    timeval positionKnownAfter{};
    // The latest report taken, moved on at the nominal rate for the time since: libpulse's own
    // estimate learns the device's pace from the reports, and a server that stood still and then
    // read a second at once leads it a hundred ms astray for seconds.
    std::optional<pa_timing_info> report;
    PlayoutBufferSizing sizing{PlayoutBufferSizing::Clock::now()};
    RunQueueWait ownWait;

    // From the latest report taken; before the first, from one told while playing, if any.
    std::optional<PlayoutPosition> playoutPosition();
    // The server's reports of its position are not taken for a while: its first ones once playing
    // are off by a frame or so, and after it stood still it tells where it stopped before it reads
    // what it missed.
    void awaitSettledPosition() { pa_timeval_add(pa_gettimeofday(&positionKnownAfter), kPositionSettlesMicros); }
};

PulseAudioBackend::Side::Side(bool isPlayback) : playback(isPlayback) {}
PulseAudioBackend::Side::~Side() = default;

std::optional<PlayoutPosition> PulseAudioBackend::Stream::playoutPosition() {
    const pa_timing_info* latest = pa_stream_get_timing_info(stream);
    if (latest == nullptr || latest->write_index_corrupt) {
        return std::nullopt;
    }
    if (!latest->read_index_corrupt && pa_timeval_cmp(&latest->timestamp, &positionKnownAfter) > 0) {
        report = *latest;
    }
    // Until one is taken, the latest told while the server was reading: off by a frame or so, but
    // a playout starved meanwhile is still told late.
    const pa_timing_info* from = report ? &*report : (!latest->read_index_corrupt && latest->playing != 0 ? latest : nullptr);
    if (from == nullptr) {
        return std::nullopt;
    }
    timeval now{};
    pa_gettimeofday(&now);
    const pa_usec_t since = pa_timeval_cmp(&now, &from->timestamp) > 0 ? pa_timeval_diff(&now, &from->timestamp) : 0;
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
    const std::int64_t read = micros(from->read_index, spec) + static_cast<std::int64_t>(since);
    return PlayoutPosition{micros(latest->write_index, spec) - read, from->sink_usec};
}

namespace {
// Connecting or connected: not ended by the server or by a lost connection.
bool runs(const pa_stream* stream) {
    return PA_STREAM_IS_GOOD(pa_stream_get_state(stream));
}
}  // namespace

// The loop's lock; never taken on the loop's own thread, where the callbacks hold it already.
class PulseAudioBackend::Lock {
public:
    explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

std::unique_ptr<PulseAudioBackend> PulseAudioBackend::connect() {
    std::unique_ptr<PulseAudioBackend> backend(new PulseAudioBackend());
    if (!backend->open()) {
        return nullptr;
    }
    return backend;
}

bool PulseAudioBackend::open() {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) {
        return false;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "voice engine");
    if (context_ == nullptr) {
        return false;
    }
    pa_context_set_state_callback(context_, onContextState, this);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_context_unref(context_);
        context_ = nullptr;
        return false;
    }
    Lock lock(loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) {
            // The loop's thread mixes and plays out every 10 ms: a busy machine must not starve
            // it. Asked only once connected: the loop then turns while subscribing, and runs it;
            // libpulse drops the request unfreed when its loop ends first.
            pa_threaded_mainloop_once_unlocked(
                loop_,
                [](pa_threaded_mainloop*, void*) {
                    trace::print(kTraceStateInfo,
                                 std::string("sound server thread: ") + describe(raiseAudioThreadPriority()));
                },
                nullptr);
            return subscribe();
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return false;
        }
        pa_threaded_mainloop_wait(loop_);
    }
}

PulseAudioBackend::~PulseAudioBackend() {
    if (loop_ == nullptr) {
        return;
    }
    if (context_ != nullptr) {
        {
            Lock lock(loop_);
            for (Side* side : {&capture_, &playout_}) {
                stopStream(side->opening);
                stopStream(side->running);
            }
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_stop(loop_);
    }
    pa_threaded_mainloop_free(loop_);
}

// Under the loop's lock.
bool PulseAudioBackend::subscribe() {
    pa_context_set_subscribe_callback(context_, onDeviceEvent, this);
    Outcome outcome{loop_};
    const auto devices =
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    return await(pa_context_subscribe(context_, devices, onSuccess, &outcome)) && outcome.success;
}

void PulseAudioBackend::onContextState(pa_context*, void* self) {
    auto* backend = static_cast<PulseAudioBackend*>(self);
    backend->deviceChanges_.note();
    pa_threaded_mainloop_signal(backend->loop_, 0);
}

void PulseAudioBackend::onDeviceEvent(pa_context*, pa_subscription_event_type_t event, std::uint32_t, void* self) {
    auto* backend = static_cast<PulseAudioBackend*>(self);
    backend->deviceChanges_.note();
    if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW) {
        // A chosen device that goes ends its stream, which tells so itself.
        return;
    }
    const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        backend->follow(backend->playout_);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        backend->follow(backend->capture_);
    }
}

std::uint64_t PulseAudioBackend::deviceChanges() {
    return deviceChanges_.value();
}

void PulseAudioBackend::setChangeHandler(ChangeHandler handler) {
    deviceChanges_.setHandler(std::move(handler));
}

void PulseAudioBackend::onStreamState(pa_stream* stream, void* data) {
    auto* self = static_cast<Stream*>(data);
    // Wakes a caller waiting for the stream to run.
    pa_threaded_mainloop_signal(self->backend->loop_, 0);
    self->backend->streamStateChanged(*self, pa_stream_get_state(stream));
}

void PulseAudioBackend::streamStateChanged(Stream& stream, pa_stream_state_t state) {
    Side& side = this->side(stream.playback);
    if (&stream == side.opening.get()) {
        if (state == PA_STREAM_READY) {
            install(side, std::move(side.opening));
            if (side.lookAgain) {
                side.lookAgain = false;
                follow(side);
            }
        } else if (!PA_STREAM_IS_GOOD(state)) {
            const bool onChosen = !stream.device.empty();
            stopStream(side.opening);
            // The chosen device went again on the way: the default until it comes back.
            if (onChosen && side.running && !runs(side.running->stream)) {
                openInBackground(side, std::string());
            }
        }
    } else if (&stream == side.running.get() && !PA_STREAM_IS_GOOD(state)) {
        follow(side);
    }
}

void PulseAudioBackend::follow(Side& side) {
    if (!side.running || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        return;
    }
    if (side.opening) {
        side.lookAgain = true;
        return;
    }
    if (runs(side.running->stream) && side.running->device == side.selected) {
        return;
    }
    if (side.selected.empty()) {
        openInBackground(side, std::string());
        return;
    }
    lookForChosen(side);
}

void PulseAudioBackend::lookForChosen(Side& side) {
    side.chosenListed = false;
    pa_operation* look = side.playback ? pa_context_get_sink_info_list(context_, onDeviceListed<pa_sink_info>, this)
                                       : pa_context_get_source_info_list(context_, onDeviceListed<pa_source_info>, this);
    if (look != nullptr) {
        pa_operation_unref(look);
    }
}

template <class Info>
void PulseAudioBackend::onDeviceListed(pa_context*, const Info* info, int last, void* self) {
    auto* backend = static_cast<PulseAudioBackend*>(self);
    Side& side = backend->side(std::is_same_v<Info, pa_sink_info>);
    if (info != nullptr && side.selected == info->name) {
        side.chosenListed = true;
    }
    if (last != 0) {
        backend->chosenLooked(side, last > 0 && side.chosenListed);
        side.chosenListed = false;
    }
}

// Decided on what holds now: the selection or the stream may have changed since the look began.
void PulseAudioBackend::chosenLooked(Side& side, bool present) {
    if (!side.running || side.opening) {
        return;
    }
    const std::string target = present ? side.selected : std::string();
    if (side.running->device != target || !runs(side.running->stream)) {
        openInBackground(side, target);
    }
}

void PulseAudioBackend::openInBackground(Side& side, const std::string& device) {
    side.opening = connectStream(*side.running, device);
}

bool PulseAudioBackend::await(pa_operation* operation) {
    if (operation == nullptr) {
        return false;
    }
    // A lost server cancels the operation and wakes us through the context's state.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_threaded_mainloop_wait(loop_);
    }
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

std::vector<PulseAudioBackend::Device> PulseAudioBackend::sinks() {
    std::vector<Device> devices;
    DeviceList list{loop_, &devices};
    const bool listed = await(pa_context_get_sink_info_list(
        context_,
        [](pa_context*, const pa_sink_info* info, int, void* data) {
            auto* list = static_cast<DeviceList*>(data);
            if (info != nullptr) {
                list->devices->push_back({info->name, info->description != nullptr ? info->description : info->name});
            }
            pa_threaded_mainloop_signal(list->loop, 0);
        },
        &list));
    return listed ? devices : std::vector<Device>{};
}

std::vector<PulseAudioBackend::Device> PulseAudioBackend::sources() {
    std::vector<Device> devices;
    DeviceList list{loop_, &devices};
    const bool listed = await(pa_context_get_source_info_list(
        context_,
        [](pa_context*, const pa_source_info* info, int, void* data) {
            auto* list = static_cast<DeviceList*>(data);
            // A sink's monitor hears the playout, not a microphone.
            if (info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
                list->devices->push_back({info->name, info->description != nullptr ? info->description : info->name});
            }
            pa_threaded_mainloop_signal(list->loop, 0);
        },
        &list));
    return listed ? devices : std::vector<Device>{};
}

namespace {
// The entry that follows the server's default device.
const char* const kDefaultDevice = "Default";

std::vector<PulseAudioBackend::Device> listed(std::vector<PulseAudioBackend::Device> devices) {
    if (!devices.empty()) {
        devices.insert(devices.begin(), PulseAudioBackend::Device{std::string(), kDefaultDevice});
    }
    return devices;
}
}  // namespace

std::vector<PulseAudioBackend::Device> PulseAudioBackend::recordingDevices() {
    Lock lock(loop_);
    return listed(sources());
}

std::vector<PulseAudioBackend::Device> PulseAudioBackend::playoutDevices() {
    Lock lock(loop_);
    return listed(sinks());
}

bool PulseAudioBackend::selectRecordingDevice(int index) {
    return select(capture_, index);
}

bool PulseAudioBackend::selectPlayoutDevice(int index) {
    return select(playout_, index);
}

bool PulseAudioBackend::select(Side& side, int index) {
    Lock lock(loop_);
    const std::vector<Device> devices = side.playback ? sinks() : sources();
    // Index 0 is the default, then the devices; without devices there is no default to follow.
    if (devices.empty() || index < 0 || static_cast<std::size_t>(index) > devices.size()) {
        return false;
    }
    const std::string previous = side.selected;
    // A stream opened on no device is the server's to move when its default changes.
    side.selected = index == 0 ? std::string() : devices[static_cast<std::size_t>(index) - 1].name;
    stopStream(side.opening);
    side.lookAgain = false;
    // The stream may be on the default while the chosen device was away, or ended with it.
    if (side.running && (side.running->device != side.selected || !runs(side.running->stream)) && !reopenStream(side)) {
        side.selected = previous;
        follow(side);
        return false;
    }
    // The volumes read from now on may be another device's.
    deviceChanges_.note();
    return true;
}

bool PulseAudioBackend::reopenStream(Side& side) {
    std::unique_ptr<Stream> replacement = connectStream(*side.running, side.selected);
    if (!replacement || !awaitReady(*replacement)) {
        stopStream(replacement);
        return false;
    }
    install(side, std::move(replacement));
    return true;
}

std::string PulseAudioBackend::target(bool sink) const {
    const std::string& selected = (sink ? playout_ : capture_).selected;
    if (!selected.empty()) {
        return selected;
    }
    return sink ? "@DEFAULT_SINK@" : "@DEFAULT_SOURCE@";
}

bool PulseAudioBackend::currentVolume(bool sink, const std::string& name, pa_cvolume& levels) {
    VolumeQuery query{loop_};
    pa_operation* operation =
        sink ? pa_context_get_sink_info_by_name(context_, name.c_str(), onVolume<pa_sink_info>, &query)
             : pa_context_get_source_info_by_name(context_, name.c_str(), onVolume<pa_source_info>, &query);
    if (!await(operation) || !query.found) {
        return false;
    }
    levels = query.volume;
    return true;
}

bool PulseAudioBackend::volume(bool sink, unsigned& volume) {
    Lock lock(loop_);
    pa_cvolume levels{};
    if (!currentVolume(sink, target(sink), levels)) {
        return false;
    }
    const pa_volume_t average = pa_cvolume_avg(&levels);
    volume = std::min<unsigned>(kMaxVolume, (average * kMaxVolume + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM);
    return true;
}

bool PulseAudioBackend::setVolume(bool sink, unsigned volume) {
    if (volume > kMaxVolume) {
        return false;
    }
    Lock lock(loop_);
    const std::string name = target(sink);
    pa_cvolume levels{};
    if (!currentVolume(sink, name, levels)) {
        return false;
    }
    // Every channel of the device at the same level.
    pa_cvolume_set(&levels, levels.channels, static_cast<pa_volume_t>(volume * PA_VOLUME_NORM / kMaxVolume));
    Outcome outcome{loop_};
    pa_operation* change =
        sink ? pa_context_set_sink_volume_by_name(context_, name.c_str(), &levels, onSuccess, &outcome)
             : pa_context_set_source_volume_by_name(context_, name.c_str(), &levels, onSuccess, &outcome);
    return await(change) && outcome.success;
}

bool PulseAudioBackend::setMicVolume(unsigned volume) {
    return setVolume(false, volume);
}

bool PulseAudioBackend::micVolume(unsigned& volume) {
    return this->volume(false, volume);
}

bool PulseAudioBackend::setSpeakerVolume(unsigned volume) {
    return setVolume(true, volume);
}

bool PulseAudioBackend::speakerVolume(unsigned& volume) {
    return this->volume(true, volume);
}

bool PulseAudioBackend::startCapture(CaptureHandler handler) {
    auto stream = std::make_unique<Stream>();
    stream->capture = std::move(handler);
    Lock lock(loop_);
    return startStream(capture_, std::move(stream));
}

void PulseAudioBackend::stopCapture() {
    Lock lock(loop_);
    stopStream(capture_.opening);
    stopStream(capture_.running);
}

bool PulseAudioBackend::startPlayout(PlayoutHandler handler) {
    auto stream = std::make_unique<Stream>();
    stream->playback = true;
    stream->playout = std::move(handler);
    Lock lock(loop_);
    return startStream(playout_, std::move(stream));
}

void PulseAudioBackend::stopPlayout() {
    Lock lock(loop_);
    stopStream(playout_.opening);
    stopStream(playout_.running);
}

bool PulseAudioBackend::startStream(Side& side, std::unique_ptr<Stream> handlers) {
    stopStream(side.opening);
    stopStream(side.running);
    std::unique_ptr<Stream> stream = connectStream(*handlers, side.selected);
    if (!side.selected.empty() && (!stream || !awaitReady(*stream))) {
        stopStream(stream);
        stream = connectStream(*handlers, std::string());
    }
    if (!stream || !awaitReady(*stream)) {
        stopStream(stream);
        return false;
    }
    install(side, std::move(stream));
    // The chosen device may have come back while the default was taken.
    follow(side);
    return true;
}

void PulseAudioBackend::install(Side& side, std::unique_ptr<Stream> stream) {
    // One opened meanwhile, while a caller waited for this one, is not needed.
    stopStream(side.opening);
    stopStream(side.running);
    side.running = std::move(stream);
}

std::unique_ptr<PulseAudioBackend::Stream> PulseAudioBackend::connectStream(const Stream& like,
                                                                            const std::string& device) {
    const bool playback = like.playback;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRateHz, 1};
    pa_stream* stream = pa_stream_new(context_, playback ? "playout" : "capture", &spec, nullptr);
    if (stream == nullptr) {
        return nullptr;
    }
    auto opened = std::make_unique<Stream>();
    opened->backend = this;
    opened->playback = playback;
    opened->device = device;
    opened->capture = like.capture;
    opened->playout = like.playout;
    opened->stream = stream;
    pa_stream_set_state_callback(stream, onStreamState, opened.get());
    // Small buffers: the device asks for about one frame at a time and the delay stays low.
    // Playout never waits to refill after an underrun (no pre-buffering): the device keeps
    // its clock, so audio given late is dropped, never heard later than its place, and the
    // echo control's far end stays in step with the speaker.
    pa_buffer_attr buffer{};
    buffer.maxlength = kServerChooses;
    buffer.prebuf = playback ? 0 : kServerChooses;
    buffer.tlength = playback ? PlayoutBufferSizing::kStartFrames * kFrameBytes : kServerChooses;
    buffer.minreq = playback ? kFrameBytes : kServerChooses;
    buffer.fragsize = playback ? kServerChooses : kFrameBytes;
    const char* name = device.empty() ? nullptr : device.c_str();
    // The server moves the streams of its default device along with the default, also one opened
    // there by name: a device chosen by name is held. Should it go, the server ends its stream.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_INTERPOLATE_TIMING |
                                                      (playback ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS) |
                                                      (name != nullptr ? PA_STREAM_DONT_MOVE : PA_STREAM_NOFLAGS));
    int connected = 0;
    if (playback) {
        pa_stream_set_write_callback(stream, onWrite, opened.get());
        pa_stream_set_underflow_callback(stream, onUnderflow, opened.get());
        connected = pa_stream_connect_playback(stream, name, &buffer, flags, nullptr, nullptr);
    } else {
        pa_stream_set_read_callback(stream, onRead, opened.get());
        connected = pa_stream_connect_record(stream, name, &buffer, flags);
    }
    if (connected != 0) {
        stopStream(opened);
    }
    return opened;
}

bool PulseAudioBackend::awaitReady(Stream& stream) {
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(stream.stream);
        if (state == PA_STREAM_READY) {
            return true;
        }
        if (!PA_STREAM_IS_GOOD(state)) {
            return false;
        }
        pa_threaded_mainloop_wait(loop_);
    }
}

void PulseAudioBackend::stopStream(std::unique_ptr<Stream>& slot) {
    if (!slot) {
        return;
    }
    pa_stream* stream = slot->stream;
    if (stream != nullptr) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    slot.reset();
}

void PulseAudioBackend::onWrite(pa_stream* stream, std::size_t bytes, void* data) {
    auto* self = static_cast<Stream*>(data);
    if (self->sizing.asked(PlayoutBufferSizing::Clock::now(), self->ownWait.total())) {
        self->awaitSettledPosition();
    }
    auto stoodStillMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(self->sizing.stoodStill()).count());
    // Whole frames only; a request below one frame still gets one.
    const std::size_t frames = std::max<std::size_t>(1, bytes / kFrameBytes);
    bool late = false;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::optional<PlayoutPosition> position = self->corked ? std::nullopt : self->playoutPosition();
        // The server read silence in this frame's place already; written anyway, it keeps the
        // frames after it in their places, and the server drops it.
        late = position && position->aheadMicros < 0;
        const int delayMs = position ? position->delayMs() : latencyMs(stream);
        std::fill(self->frame.begin(), self->frame.end(), 0);
        self->playout(self->frame.data(), kFrameSamples, kRateHz, delayMs, late, std::exchange(stoodStillMs, 0));
        pa_stream_write(stream, self->frame.data(), kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    }
    const PlayoutBufferSizing::Clock::time_point answered = PlayoutBufferSizing::Clock::now();
    self->sizing.answered(answered, self->ownWait.total(), late);
    if (!self->corked && self->sizing.playing(answered)) {
        setPlayoutFrames(stream, self->sizing.frames());
    }
    if (self->corked) {
        self->corked = false;
        self->awaitSettledPosition();
        pa_operation* start = pa_stream_cork(stream, 0, nullptr, nullptr);
        if (start != nullptr) {
            pa_operation_unref(start);
        }
    }
}

void PulseAudioBackend::onUnderflow(pa_stream* stream, void* data) {
    auto* self = static_cast<Stream*>(data);
    // The late frames to come are found by the server's read position: refresh it now.
    pa_operation* update = pa_stream_update_timing_info(stream, nullptr, nullptr);
    if (update != nullptr) {
        pa_operation_unref(update);
    }
    if (self->sizing.underrun(PlayoutBufferSizing::Clock::now())) {
        setPlayoutFrames(stream, self->sizing.frames());
    }
}

void PulseAudioBackend::onRead(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<Stream*>(data);
    const void* samples = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &samples, &bytes) == 0 && bytes > 0) {
        const std::size_t count = bytes / sizeof(std::int16_t);
        if (samples != nullptr) {
            const auto* first = static_cast<const std::int16_t*>(samples);
            self->captured.insert(self->captured.end(), first, first + count);
        } else {
            // A hole in the recording: silence keeps the clock.
            self->captured.insert(self->captured.end(), count, 0);
        }
        pa_stream_drop(stream);
    }
    const int delayMs = latencyMs(stream);
    std::size_t used = 0;
    for (; used + kFrameSamples <= self->captured.size(); used += kFrameSamples) {
        self->capture(self->captured.data() + used, kFrameSamples, kRateHz, delayMs);
    }
    self->captured.erase(self->captured.begin(), self->captured.begin() + static_cast<std::ptrdiff_t>(used));
}

}  // namespace tlv::voice
