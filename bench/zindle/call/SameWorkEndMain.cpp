// Half of one end of a call built from GStreamer's elements: the pipeline described by the
// arguments, as gst-launch-1.0 takes it, run until standard input closes or an element fails.
//
// Lines on standard input change it as it runs: "rate NAME N" lets N pictures a second through
// the videorate named NAME; "bitrate K" has the element named "encoder" aim at K kbit/s; "count"
// prints "shown N sent M bytes B": the pictures that reached the element named "shown" and the
// encoder, and the bytes the encoder gave out (0 for an element the pipeline lacks). Counted by
// pad probes as the buffers pass, nothing else done for them.
#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct Counts {
    std::atomic<std::int64_t> shown{0};
    std::atomic<std::int64_t> sent{0};
    std::atomic<std::int64_t> bytes{0};
};

struct End {
    GstElement *pipeline = nullptr;
    GMainLoop *loop = nullptr;
    Counts counts;
    bool failed = false;
};

GstPadProbeReturn countPicture(GstPad *, GstPadProbeInfo *, gpointer count)
{
    static_cast<std::atomic<std::int64_t> *>(count)->fetch_add(1, std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn countBytes(GstPad *, GstPadProbeInfo *info, gpointer count)
{
    const auto size = std::int64_t(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
    static_cast<std::atomic<std::int64_t> *>(count)->fetch_add(size, std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
}

void probe(GstElement *pipeline, const char *element, const char *pad, GstPadProbeCallback callback,
           std::atomic<std::int64_t> *count)
{
    GstElement *found = gst_bin_get_by_name(GST_BIN(pipeline), element);
    if (found == nullptr)
        return;
    GstPad *staticPad = gst_element_get_static_pad(found, pad);
    gst_pad_add_probe(staticPad, GST_PAD_PROBE_TYPE_BUFFER, callback, count, nullptr);
    gst_object_unref(staticPad);
    gst_object_unref(found);
}

void setProperty(GstElement *pipeline, const char *element, const char *property, int value)
{
    GstElement *found = gst_bin_get_by_name(GST_BIN(pipeline), element);
    if (found == nullptr)
        return;
    g_object_set(found, property, value, nullptr);
    gst_object_unref(found);
}

void obey(End &end, const std::string &line)
{
    char name[64] = {};
    int value = 0;
    if (std::sscanf(line.c_str(), "rate %63s %d", name, &value) == 2) {
        setProperty(end.pipeline, name, "max-rate", value);
    } else if (std::sscanf(line.c_str(), "bitrate %d", &value) == 1) {
        setProperty(end.pipeline, "encoder", "target-bitrate", value * 1000);
    } else if (line == "count") {
        std::printf("shown %lld sent %lld bytes %lld\n", static_cast<long long>(end.counts.shown.load()),
                    static_cast<long long>(end.counts.sent.load()), static_cast<long long>(end.counts.bytes.load()));
        std::fflush(stdout);
    }
}

gboolean onInput(GIOChannel *input, GIOCondition, gpointer data)
{
    End &end = *static_cast<End *>(data);
    gchar *text = nullptr;
    if (g_io_channel_read_line(input, &text, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        g_main_loop_quit(end.loop);
        return FALSE;
    }
    std::string line(text);
    g_free(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    obey(end, line);
    return TRUE;
}

gboolean onMessage(GstBus *, GstMessage *message, gpointer data)
{
    End &end = *static_cast<End *>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError *error = nullptr;
        gchar *detail = nullptr;
        gst_message_parse_error(message, &error, &detail);
        std::printf("error %s %s\n", error->message, detail != nullptr ? detail : "");
        std::fflush(stdout);
        g_error_free(error);
        g_free(detail);
        end.failed = true;
        g_main_loop_quit(end.loop);
    }
    return TRUE;
}

} // namespace

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    GError *error = nullptr;
    End end;
    end.pipeline = gst_parse_launchv(const_cast<const gchar **>(argv + 1), &error);
    if (end.pipeline == nullptr) {
        std::printf("error %s\n", error != nullptr ? error->message : "no pipeline");
        return 1;
    }
    end.loop = g_main_loop_new(nullptr, FALSE);
    probe(end.pipeline, "shown", "sink", countPicture, &end.counts.shown);
    probe(end.pipeline, "encoder", "sink", countPicture, &end.counts.sent);
    probe(end.pipeline, "encoder", "src", countBytes, &end.counts.bytes);
    GIOChannel *input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), onInput, &end);
    GstBus *bus = gst_element_get_bus(end.pipeline);
    gst_bus_add_watch(bus, onMessage, &end);
    gst_element_set_state(end.pipeline, GST_STATE_PLAYING);
    g_main_loop_run(end.loop);
    gst_element_set_state(end.pipeline, GST_STATE_NULL);
    gst_bus_remove_watch(bus);
    gst_object_unref(bus);
    g_io_channel_unref(input);
    gst_object_unref(end.pipeline);
    g_main_loop_unref(end.loop);
    return end.failed ? 1 : 0;
}
