/*
 * Runs the Python peer as a child process and talks to it in text lines. start() launches it and
 * reads until its fingerprint arrives; setRemote() and send() then write one command line each.
 * What the peer prints goes through poll() to handle(), which sorts lines by their first word into
 * the fields behind the getters. Those fields change nowhere else, so a test waiting for
 * connected() or received() has to keep calling poll().
 */
#include "tests/tlv_sdk/comm/interop/NicePeer.h"

#include "tests/support/TestPaths.h"

#include <chrono>

namespace tlv::test {
namespace {

// Generous: starting Python, GStreamer and an RSA key takes a while on a busy machine.
constexpr auto kStartLimit = std::chrono::seconds(30);

}  // namespace

NicePeer::NicePeer(const std::string& ufrag, const std::string& password)
    : arguments_{QString::fromStdString(test_paths::source("tests/tlv_sdk/comm/interop/nice_peer.py")),
                 QString::fromStdString(ufrag), QString::fromStdString(password)} {
    // Error output joins the normal lines, so a Python traceback ends up in output() too.
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

NicePeer::~NicePeer() {
    if (process_.state() == QProcess::NotRunning)
        return;
    // The peer sees the end of its input and has five seconds to exit by itself before it is
    // killed. The second wait lets the killed process be collected before process_ is destroyed.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool NicePeer::start() {
    process_.start(QStringLiteral(PYTHON3), arguments_);
    if (!process_.waitForStarted(30000))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // Stops at the fingerprint, at the deadline or when the peer exits. The fingerprint alone ends
    // the wait, so the peer has to print its candidate no later than in the same batch of lines;
    // otherwise port_ is still 0 below and start() fails.
    while (fingerprint_.empty() && std::chrono::steady_clock::now() < deadline &&
           process_.state() == QProcess::Running) {
        process_.waitForReadyRead(100);
        poll();
    }
    return port_ != 0 && !fingerprint_.empty();
}

void NicePeer::setRemote(const std::string& ufrag, const std::string& password, const std::string& host,
                         std::uint16_t port, const std::string& fingerprint) {
    process_.write(QString::fromStdString("remote " + ufrag + " " + password + " " + host + " " +
                                          std::to_string(port) + " " + fingerprint + "\n")
                       .toUtf8());
    process_.waitForBytesWritten(1000);
}

void NicePeer::send(const std::vector<std::uint8_t>& rtp) {
    const QByteArray bytes(reinterpret_cast<const char*>(rtp.data()), static_cast<int>(rtp.size()));
    // Hex keeps a binary packet on one line: the bytes 0x80 0x0a go out as "send 800a", where a
    // raw 0x0a would end the command early.
    process_.write("send " + bytes.toHex() + "\n");
    process_.waitForBytesWritten(1000);
}

void NicePeer::poll() {
    // Takes in pending output without an event loop running. An incomplete last line stays
    // buffered until a later poll().
    process_.waitForReadyRead(0);
    while (process_.canReadLine())
        handle(QString::fromUtf8(process_.readLine()).trimmed());
}

void NicePeer::handle(const QString& line) {
    output_ += line + QLatin1Char('\n');
    const QString word = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1);
    // Port 0 stands for no candidate yet, so the first usable one is kept and later ones are
    // ignored. A port that does not parse also gives 0, which lets the next candidate line replace
    // it.
    if (word == QLatin1String("candidate") && port_ == 0) {
        host_ = line.section(QLatin1Char(' '), 1, 1).toStdString();
        port_ = line.section(QLatin1Char(' '), 2, 2).toUShort();
    } else if (word == QLatin1String("fingerprint")) {
        fingerprint_ = rest.toStdString();
    } else if (word == QLatin1String("connected")) {
        connected_ = true;
    } else if (word == QLatin1String("rtp")) {
        const QByteArray bytes = QByteArray::fromHex(rest.toLatin1());
        received_.emplace_back(bytes.begin(), bytes.end());
    }
}

}  // namespace tlv::test
