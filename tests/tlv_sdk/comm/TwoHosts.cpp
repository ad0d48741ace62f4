/*
 * Runs the ip tool to build two joined network namespaces and take them down again, and moves a
 * thread into one of them. create() first sweeps up after ended processes, then adds the
 * namespaces, the veth pair and the addresses, and opens a descriptor per namespace; the first
 * step that fails puts its text in reason_ and ends the work. The destructor undoes whatever was
 * reached, going by descriptors_ and created_. InsideNamespace takes such a descriptor and
 * switches the calling thread for its own lifetime.
 */
#include "tests/tlv_sdk/comm/TwoHosts.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tlv::test {

TwoHosts::TwoHosts() {
    // The process id keeps test processes running side by side apart, and removeLeftOvers() reads
    // it back out of the name to find the owner.
    const QString suffix = QString::number(::getpid());
    names_[0] = QStringLiteral("tlvp2pa") + suffix;
    names_[1] = QStringLiteral("tlvp2pb") + suffix;
}

TwoHosts::~TwoHosts() {
    for (int host = 0; host < 2; ++host) {
        // An open descriptor keeps a namespace alive even after its name is deleted, so it is
        // closed first.
        if (descriptors_[host] >= 0)
            ::close(descriptors_[host]);
        if (created_[host])
            run({QStringLiteral("netns"), QStringLiteral("delete"), names_[host]});
    }
}

bool TwoHosts::create() {
    removeLeftOvers();
    const QString addresses[2] = {QString::fromLatin1(kFirstAddress), QString::fromLatin1(kSecondAddress)};
    // mid(7) drops the seven-character prefix and leaves the process id: "tlvp2pa1234" gives the
    // link name "va1234".
    const QString links[2] = {QStringLiteral("va") + names_[0].mid(7), QStringLiteral("vb") + names_[1].mid(7)};
    for (int host = 0; host < 2; ++host) {
        if (!run({QStringLiteral("netns"), QStringLiteral("add"), names_[host]}))
            return false;
        // Set as soon as the namespace exists, so that the destructor deletes it even when a later
        // step fails, and leaves alone a name this object did not add.
        created_[host] = true;
    }
    if (!run({QStringLiteral("link"), QStringLiteral("add"), links[0], QStringLiteral("netns"), names_[0],
              QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), links[1],
              QStringLiteral("netns"), names_[1]}))
        return false;
    for (int host = 0; host < 2; ++host) {
        const QStringList inside{QStringLiteral("-n"), names_[host]};
        if (!run(inside + QStringList{QStringLiteral("addr"), QStringLiteral("add"), addresses[host] + QStringLiteral("/24"),
                                      QStringLiteral("dev"), links[host]}) ||
            !run(inside + QStringList{QStringLiteral("link"), QStringLiteral("set"), links[host], QStringLiteral("up")}) ||
            !run(inside + QStringList{QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}))
            return false;
        const QString path = QStringLiteral("/run/netns/") + names_[host];
        descriptors_[host] = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (descriptors_[host] < 0) {
            reason_ = "cannot open " + path.toStdString();
            return false;
        }
    }
    return true;
}

void TwoHosts::removeLeftOvers() {
    static const QRegularExpression ours(QStringLiteral("^tlvp2p[ab]([0-9]+)$"));
    for (const QString& name : QDir(QStringLiteral("/run/netns")).entryList(QDir::Files)) {
        const QRegularExpressionMatch match = ours.match(name);
        if (!match.hasMatch())
            continue;
        // Signal 0 delivers nothing and only probes the process. ESRCH means that it is gone;
        // EPERM means that it runs under another user, so its namespace stays.
        const pid_t owner = match.captured(1).toInt();
        // This process's own id is left from an earlier process that had it.
        if (owner == ::getpid() || (::kill(owner, 0) != 0 && errno == ESRCH))
            run({QStringLiteral("netns"), QStringLiteral("delete"), name});
    }
}

bool TwoHosts::run(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ip"), arguments);
    // False both when ip could not be started and when ten seconds pass; the message below then
    // comes from QProcess instead of from the output of ip.
    const bool finished = process.waitForFinished(10000);
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    reason_ = "ip " + arguments.join(QLatin1Char(' ')).toStdString() + ": " +
              (finished ? QString::fromLocal8Bit(process.readAll()).trimmed().toStdString() : process.errorString().toStdString());
    return false;
}

InsideNamespace::InsideNamespace(int namespaceDescriptor) {
    // setns moves only the calling thread, so the namespace to return to is read from the thread's
    // own entry. Without this descriptor there is no way back, and the switch is not tried.
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    entered_ = original_ >= 0 && ::setns(namespaceDescriptor, CLONE_NEWNET) == 0;
}

// Must run on the thread that constructed the object, since setns here acts on whichever thread
// calls it.
InsideNamespace::~InsideNamespace() {
    if (entered_)
        ::setns(original_, CLONE_NEWNET);
    if (original_ >= 0)
        ::close(original_);
}

}  // namespace tlv::test
