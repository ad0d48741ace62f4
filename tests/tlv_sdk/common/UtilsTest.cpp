/*
 * Checks the helper functions of tlv::utils against fixed answers: version parsing and comparison,
 * hex, URL and Base64 encoding, digests, error texts, random data and the data directory. Most
 * cases are input and expected output in tables, with the input printed on failure where the
 * result alone would not name it. The data directory test depends on the process environment, so
 * its fixture saves two variables before the test and puts them back afterwards.
 */
#include "tlv_sdk/src/common/Utils.h"

#include <boost/lexical_cast.hpp>
#include <boost/system/error_code.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

namespace tlv::utils {
namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(Version, ParsesUpToFourPartsWithMissingPartsZero) {
    struct Case {
        std::string text;
        Version expected;
    };
    // Missing trailing parts become zero and parts after the fourth are dropped, so "1.2.3.4.5"
    // compares equal to {1, 2, 3, 4}.
    const Case cases[] = {
        {"3.0.2.10", {3, 0, 2, 10}},
        {"3.0", {3, 0, 0, 0}},
        {"7", {7, 0, 0, 0}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseVersion(c.text), c.expected) << c.text;
    // Pins the client's own version, so raising that version means changing this line too.
    EXPECT_EQ(parseVersion(getClientVersion()), (Version{3, 0, 2, 10}));
}

TEST(Version, NonNumericPartIsPassedToCaller) {
    EXPECT_THROW(parseVersion("3.x.1"), boost::bad_lexical_cast);
    // An empty part between dots is an error, unlike a part missing at the end, which counts as
    // zero.
    EXPECT_THROW(parseVersion("3..1"), boost::bad_lexical_cast);
}

TEST(Version, ComparesAgainstOldestSupportedVersion) {
    struct Case {
        std::string text;
        int expected;
    };
    const Case cases[] = {
        {"0.0.0.1", 1}, {"0.0.0.0", 0}, {"0", 0}, {"3.0.2.10", 1}, {"0.0.0.-1", -1}, {"-1.9.9.9", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isVersionAtLeast(c.text), c.expected) << c.text;
}

TEST(Encoding, BytesToHex) {
    EXPECT_EQ(bytesToHex({0x0a, 0xff}, ":"), "0a:ff");
    EXPECT_EQ(bytesToHex({0x0a, 0xff}, ""), "0aff");
    EXPECT_EQ(bytesToHex({0x00}, ", "), "00");
    EXPECT_EQ(bytesToHex({}, ":"), "");
}

TEST(Encoding, UrlEncode) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Encoding works byte by byte, so a two-byte UTF-8 letter gives two lowercase escapes. A space
    // becomes "+", hence a real "+" must become "%2b". The case with a NUL passes its length, as
    // the string would otherwise end there.
    const Case cases[] = {
        {"a b&c~", "a+b%26c~"},
        {"\xC3\xA9", "%c3%a9"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"/?=%+", "%2f%3f%3d%25%2b"},
        {std::string("\0\x7f", 2), "%00%7f"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(urlEncode(c.text), c.expected) << c.text;
}

TEST(Encoding, Base64RoundTripsRfc4648Vectors) {
    // The lengths 0 to 6 reach each padding form: one byte left over gives "==", two give "=",
    // none gives no padding.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(bytesOf(plain)), encoded);
        EXPECT_EQ(base64Decode(encoded), bytesOf(plain)) << encoded;
    }
    // These bytes are no text, and their encoding, "AP/+gD8=", uses both "/" and "+".
    const Bytes binary = {0x00, 0xff, 0xfe, 0x80, 0x3f};
    EXPECT_EQ(base64Decode(base64Encode(binary)), binary);
}

TEST(Encoding, Base64DecodeOfInvalidTextIsEmpty) {
    // A wrong length and characters outside the alphabet give nothing, even after a valid group
    // such as "Zm9v". Empty text decodes to the same empty result, so the result alone does not
    // tell a failure from no data.
    for (const std::string text : {"Zm9", "Zm9v!A==", "Zg=\xff"})
        EXPECT_TRUE(base64Decode(text).empty()) << text;
}

TEST(Digest, KnownVectors) {
    EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hashToHex(bytesOf("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hashToHex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ErrorText, SystemErrorForm) {
    EXPECT_EQ(getSystemErrorText(2), "(2; No such file or directory)");
    EXPECT_EQ(getSystemErrorText(123456), "(123456;  <failed to get system error description> )");
}

TEST(ErrorText, NetworkErrorForm) {
    const auto refused = boost::system::errc::make_error_code(boost::system::errc::connection_refused);
    // 111 is Linux's number for a refused connection; other systems number it differently.
    EXPECT_EQ(errorCodeToString(refused), "[Connection refused, 111]");
}

TEST(Random, StringsHaveRequestedLengthAndAlphabet) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    EXPECT_EQ(randomString(0), "");
    EXPECT_EQ(randomString16().size(), 16u);
    const std::string text = randomString(70000);  // more than one batch of random bytes
    ASSERT_EQ(text.size(), 70000u);
    EXPECT_EQ(text.find_first_not_of(alphabet), std::string::npos);
    // With 70000 characters each of the 64 is expected about 1094 times, so a missing one means a
    // skewed choice, not bad luck.
    EXPECT_EQ(std::set<char>(text.begin(), text.end()).size(), alphabet.size());
}

TEST(Random, BytesHaveRequestedCountAndDiffer) {
    EXPECT_TRUE(randomBytes(0).empty());
    const Bytes first = randomBytes(32);
    EXPECT_EQ(first.size(), 32u);
    EXPECT_NE(first, randomBytes(32));
}

// Restores the environment even when an assertion fails, since gtest still runs TearDown then;
// later tests in the process see the values they would have had.
class DataDir : public ::testing::Test {
protected:
    void SetUp() override {
        saved_["XDG_DATA_HOME"] = read("XDG_DATA_HOME");
        saved_["HOME"] = read("HOME");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_)
            set(name, value);
    }
    // Copies the value, because a later setenv may invalidate the pointer getenv returned. An
    // unset variable stays distinct from an empty one.
    static std::optional<std::string> read(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(DataDir, FollowsXdgDataHomeThenHome) {
    set("HOME", "/home/someone");
    set("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(getDataDir(), "/data/home/Tolvio_v3");
    set("XDG_DATA_HOME", "relative/ignored");
    // A relative XDG_DATA_HOME is treated as if unset. These checks also need getDataDir to read
    // the environment on each call, not to keep its first answer.
    EXPECT_EQ(getDataDir(), "/home/someone/.local/share/Tolvio_v3");
    set("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(getDataDir(), "/home/someone/.local/share/Tolvio_v3");
    set("HOME", std::nullopt);
    // Neither variable is set by now, and the answer is an empty string rather than an exception.
    EXPECT_EQ(getDataDir(), "");
}

}  // namespace
}  // namespace tlv::utils
