// Reports screens coming and going and, after such a change, the next expose event, so QML
// containers can rebuild their windows once the desktop has settled.
#pragma once

#include <QObject>
#include <QTimer>

class QScreen;

class ScreenWatch : public QObject
{
    Q_OBJECT

public:
    // Only once the application object exists.
    static ScreenWatch *instance();

signals:
    void screenConfigurationChange();
    void expose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ScreenWatch();
    void watchRemoval(QScreen *screen);

    bool m_waitingForExpose = false;
    QTimer m_exposeTimer;
};
