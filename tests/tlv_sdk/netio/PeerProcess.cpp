#include "tests/tlv_sdk/netio/PeerProcess.h"

namespace {
// The wait ends as soon as the program reports ready; a busy machine can take long to start it.
constexpr int kStartTimeoutMs = 60000;
}

PeerProcess::PeerProcess(const QString &program, const QStringList &arguments)
{
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

PeerProcess::~PeerProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString PeerProcess::start(const QString &readyMarker)
{
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs))
        return {};
    for (;;) {
        while (m_process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(m_process.readLine());
            m_output += line;
            if (line.contains(readyMarker))
                return line.trimmed();
        }
        if (!m_process.waitForReadyRead(kStartTimeoutMs)) {
            m_output += QString::fromLocal8Bit(m_process.readAll());
            return {};
        }
    }
}

QString PeerProcess::output()
{
    // Without an event loop the pipe is read only on a wait: take what is there, not waiting.
    m_process.waitForReadyRead(0);
    m_output += QString::fromLocal8Bit(m_process.readAll());
    return m_output;
}
