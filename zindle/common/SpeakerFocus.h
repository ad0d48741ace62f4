// Which participant of a call has the speaker focus: the one whose recent speech levels average
// highest, once that average reaches a threshold. The first participant gets the focus at once;
// later changes come at most once per hold time, so the focused video does not flicker.
#pragma once

#include <QMap>
#include <QString>

#include <chrono>
#include <functional>

class SpeakerFocus
{
public:
    using Clock = std::function<std::chrono::milliseconds()>;

    static constexpr int kLevelsKept = 6;
    static constexpr float kFocusLevel = 50.0f;
    static constexpr std::chrono::milliseconds kHoldTime{2000};

    // clock: a monotonic time; the steady clock unless a test gives its own.
    explicit SpeakerFocus(Clock clock = {});

    QString focusedJid() const { return m_focusedJid; }

    // Adds one level per participant and returns every given participant's average.
    QMap<QString, float> addLevels(const QMap<QString, int> &levels);
    // The averages of every participant heard so far.
    QMap<QString, float> averages() const;
    void forget(const QString &jid);
    // The participant left: when it had the focus, nobody has it now. True when the focus changed.
    bool release(const QString &jid);

    // Focuses the loudest participant (the first in JID order among equals) whose average reaches
    // the focus level; true when the focus changed.
    bool focusLoudest(const QMap<QString, float> &averages);
    // true when the focus changed: always while nobody has it, otherwise only for another JID
    // once the hold time has passed since the last change.
    bool focus(const QString &jid);

private:
    Clock m_clock;
    QMap<QString, QList<int>> m_history;
    QString m_focusedJid;
    std::chrono::milliseconds m_lastChange{0};
};
