/*
 * Supplies DTLS test code with identities, PEM files on disk, certificates issued by a test
 * authority, and transports that record their outcome. The two shared identities are built on
 * first use and live until the process exits, so references to them stay valid between tests.
 * Certificates come back from disk through small PEM readers that yield a null pointer when a file
 * is missing or unreadable. Temporary directories made for PEM files are left for the caller to
 * remove, while an issued certificate removes its own.
 */
#include "tests/tlv_sdk/mediapath/dtls/DtlsTestPeers.h"

#include "tests/support/TestPaths.h"
#include "tests/tlv_sdk/support/ChildProcess.h"

#include "tlv_sdk/src/common/Utils.h"

#include <boost/algorithm/string/case_conv.hpp>

#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace tlv::test {
namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

File openFile(const std::string& path, const char* mode) {
    // A failed open gives a null handle, and unique_ptr then skips fclose; the readers below test
    // for that before parsing.
    return File(std::fopen(path.c_str(), mode), &std::fclose);
}

netio::CertificatePtr readCertificate(const std::string& path) {
    const File file = openFile(path, "r");
    return netio::CertificatePtr(file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

netio::KeyPtr readKey(const std::string& path) {
    const File file = openFile(path, "r");
    return netio::KeyPtr(file ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

std::string freshDirectory() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "mediapath-dtls-XXXXXX").string();
    return mkdtemp(pattern.data());
}

}  // namespace

const netio::TlsIdentity& clientIdentity() {
    static const netio::TlsIdentity identity;
    return identity;
}

const netio::TlsIdentity& serverIdentity() {
    static const netio::TlsIdentity identity;
    return identity;
}

PemFiles writePem(const netio::TlsIdentity& identity) {
    PemFiles files;
    files.directory = freshDirectory();
    files.certificate = files.directory + "/certificate.pem";
    files.key = files.directory + "/key.pem";
    // The temporary file handle lives until the end of the statement, so the PEM text is flushed
    // and closed before the function returns and another process can read it.
    PEM_write_X509(openFile(files.certificate, "w").get(), identity.certificate.get());
    // No cipher is passed, so the key is written unencrypted and can be loaded without a
    // passphrase.
    PEM_write_PrivateKey(openFile(files.key, "w").get(), identity.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return files;
}

std::string withOneDigitChanged(const std::string& fingerprint) {
    std::string changed = fingerprint;
    char& digit = changed[changed.size() - 1];
    // A text ending in "3A" becomes "30" and one ending in "30" becomes "31", so the result
    // differs yet keeps its length and algorithm name. The input must not be empty.
    digit = digit == '0' ? '1' : '0';
    return changed;
}

IssuedCertificate::IssuedCertificate() : directory(freshDirectory()) {
    ChildProcess maker({test_paths::source("tests/support/make-test-ca"), directory, "dtls"},
                       directory + "/make-test-ca.log");
    // On failure the pointers and the fingerprint keep their initial values; the directory, with
    // the log in it, still goes away in the destructor.
    if (maker.waitForExit() != 0) {
        return;
    }
    authority = readCertificate(directory + "/dtls-ca.crt");
    certificate = readCertificate(directory + "/dtls-server.crt");
    key = readKey(directory + "/dtls-server.key");
    if (certificate) {
        const std::string digest = utils::bytesToHex(netio::certificateDigest(certificate.get(), "sha-256"), ":");
        // Gives the algorithm name, a space and upper-case hex pairs, in the form "sha-256
        // 0A:1B:...".
        fingerprint = "sha-256 " + boost::algorithm::to_upper_copy(digest);
    }
}

IssuedCertificate::~IssuedCertificate() {
    std::filesystem::remove_all(directory);
}

DtlsEnd::DtlsEnd(boost::asio::io_context& io, bool isServer, const netio::TlsIdentity& identity,
                 const std::string& expectedFingerprint)
    : DtlsEnd(io, isServer, identity.certificate.get(), identity.key.get(), expectedFingerprint) {}

DtlsEnd::DtlsEnd(boost::asio::io_context& io, bool isServer, X509* certificate, EVP_PKEY* key,
                 const std::string& expectedFingerprint)
    : transport(netio::DtlsSrtpTransport::create(io, isServer)) {
    transport->setIdentity(certificate, key);
    transport->setVerifyDigest(expectedFingerprint);
    transport->label = isServer ? "[server] " : "[client] ";
    // The handler captures this object's address, so the object has to stay in place for as long
    // as the transport may report. An empty optional is stored too, which lets tests tell a
    // reported failure from no report.
    transport->resultHandler = [this](std::optional<netio::DtlsSrtpResult> result) { results.push_back(result); };
}

}  // namespace tlv::test
