#include "zindle/common/SpeakerFocus.h"

#include <QtDebug>

#include <numeric>

namespace {

float average(const QList<int> &levels)
{
    return float(std::accumulate(levels.begin(), levels.end(), 0)) / float(levels.size());
}

} // namespace

SpeakerFocus::SpeakerFocus(Clock clock) : m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
        };
}

QMap<QString, float> SpeakerFocus::addLevels(const QMap<QString, int> &levels)
{
    QMap<QString, float> result;
    for (auto level = levels.cbegin(); level != levels.cend(); ++level) {
        QList<int> &history = m_history[level.key()];
        if (history.size() >= kLevelsKept)
            history.removeFirst();
        history.append(level.value());
        result.insert(level.key(), average(history));
    }
    return result;
}

QMap<QString, float> SpeakerFocus::averages() const
{
    QMap<QString, float> result;
    for (auto history = m_history.cbegin(); history != m_history.cend(); ++history)
        result.insert(history.key(), average(history.value()));
    return result;
}

void SpeakerFocus::forget(const QString &jid)
{
    m_history.remove(jid);
}

bool SpeakerFocus::release(const QString &jid)
{
    if (jid.isEmpty() || jid != m_focusedJid)
        return false;
    m_focusedJid.clear();
    return true;
}

bool SpeakerFocus::focusLoudest(const QMap<QString, float> &averages)
{
    QString loudest;
    float best = 0.0f;
    for (auto entry = averages.cbegin(); entry != averages.cend(); ++entry) {
        qDebug() << "speech average" << entry.key() << entry.value();
        if (entry.value() > best) {
            best = entry.value();
            loudest = entry.key();
        }
    }
    return !loudest.isEmpty() && best >= kFocusLevel && focus(loudest);
}

bool SpeakerFocus::focus(const QString &jid)
{
    const std::chrono::milliseconds now = m_clock();
    if (!m_focusedJid.isEmpty() && (jid == m_focusedJid || now - m_lastChange <= kHoldTime))
        return false;
    m_focusedJid = jid;
    m_lastChange = now;
    return true;
}
