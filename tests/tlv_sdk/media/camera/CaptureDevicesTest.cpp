// Device lists: ids from the device path, " (n)" labels for repeated names, node order and
// filtering of the V4L2 driver on fake nodes, the synthetic source's list, and choosing the
// source by configuration.
#include "tlv_sdk/src/client/core/media/camera/CaptureDriverSelection.h"
#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"
#include "tlv_sdk/src/client/core/media/camera/V4l2CaptureDriver.h"
#include "tlv_sdk/src/common/Utils.h"

#include "tests/tlv_sdk/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tlv::media {
namespace {

using utils::sha1Hex;

// The id is the SHA-1 of the path, so it stays the same whatever the device is called. Only equal
// names raise the label count: "Other" between the second and third "Cam" does not disturb it.
TEST(CaptureDevicesTest, RepeatedNamesAreCountedAndAPathIsListedOnce) {
    CaptureDeviceList devices;
    addCaptureDevice(devices, "/dev/video0", "Cam");
    addCaptureDevice(devices, "/dev/video2", "Cam");
    addCaptureDevice(devices, "/dev/video4", "Other");
    addCaptureDevice(devices, "/dev/video6", "Cam");
    // This path is already listed, so the call adds no entry and leaves the first name in place.
    addCaptureDevice(devices, "/dev/video0", "Renamed");
    const CaptureDeviceList expected = {{sha1Hex("/dev/video0"), "Cam"},
                                        {sha1Hex("/dev/video2"), "Cam (1)"},
                                        {sha1Hex("/dev/video4"), "Other"},
                                        {sha1Hex("/dev/video6"), "Cam (2)"}};
    EXPECT_EQ(devices, expected);
    // A SHA-1 digest has 20 bytes, written as two hex digits each.
    EXPECT_EQ(devices.begin()->first.size(), 40U);
}

// Nodes are created out of order and with numbers that sort differently as text, where video10
// would come before video2.
TEST(CaptureDevicesTest, V4l2NodesAreListedInNumberOrderAndOnlyCaptureNodesCount) {
    test::TemporaryDirectory dev;
    // A fake node's content is the card name it reports; an empty one is no capture node.
    const std::string video10 = dev.write("video10", "Cam");
    const std::string video2 = dev.write("video2", "Cam");
    const std::string video0 = dev.write("video0", "Cam");
    // Written without content, so the reader below returns nothing for it and the driver skips it.
    dev.write("video1");
    dev.write("videoX", "Not a node");
    dev.write("audio0", "Not a camera");
    // This reader takes the place of asking a real device for its card name, so the test needs no
    // camera. An empty result marks a node that cannot capture.
    V4l2CaptureDriver driver(dev.path().string(), [](const std::string& path) -> std::optional<std::string> {
        std::ifstream node(path);
        std::string name{std::istreambuf_iterator<char>(node), {}};
        return name.empty() ? std::nullopt : std::optional<std::string>(name);
    });

    // The labels follow the sorted order: video0 keeps the plain name although it was written
    // last.
    const CaptureDeviceList expected = {
        {sha1Hex(video0), "Cam"}, {sha1Hex(video2), "Cam (1)"}, {sha1Hex(video10), "Cam (2)"}};
    EXPECT_EQ(driver.listDevices(), expected);
    // The id is formed correctly, but a node that was filtered out of the list cannot be opened
    // either.
    EXPECT_EQ(driver.open(sha1Hex(dev.path().string() + "/video1")), nullptr);
}

// Both drivers share the id and label rules, so an id computed from the path opens a synthetic
// device just as it would a real one. An id that is not in the list yields null.
TEST(CaptureDevicesTest, SyntheticSourceListsItsDevicesTheSameWay) {
    SyntheticCaptureDriver driver(std::vector<SyntheticDevice>{{"synthetic/a", "Pattern"}, {"synthetic/b", "Pattern"}});
    const CaptureDeviceList expected = {{sha1Hex("synthetic/a"), "Pattern"}, {sha1Hex("synthetic/b"), "Pattern (1)"}};
    EXPECT_EQ(driver.listDevices(), expected);
    EXPECT_NE(driver.open(sha1Hex("synthetic/b")), nullptr);
    EXPECT_EQ(driver.open(sha1Hex("synthetic/c")), nullptr);
}

TEST(CaptureDevicesTest, ConfigurationChoosesTheSyntheticSource) {
    // The environment belongs to the whole process. The variable is removed right after the first
    // driver is made, so that the second creation at the end sees no setting and falls back to
    // V4L2.
    setenv(kVideoSourceVariable, "synthetic", 1);
    const auto synthetic = createCaptureDriver();
    unsetenv(kVideoSourceVariable);
    const CaptureDeviceList expected = {{sha1Hex("synthetic/0"), "Synthetic camera"}};
    EXPECT_EQ(synthetic->listDevices(), expected);
    // The temporary driver lives until the end of this statement, so the raw pointer is still
    // valid for the cast.
    EXPECT_NE(dynamic_cast<V4l2CaptureDriver*>(createCaptureDriver().get()), nullptr);
}

}  // namespace
}  // namespace tlv::media
