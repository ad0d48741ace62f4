/*
 * Runs the xdotool program once for each call and turns its exit status or its printed text into a
 * bool, a list of window ids or a rectangle. The public functions only build argument lists; run()
 * starts the process, waits for it and collects the result. The wait does not spin the test's
 * event loop, so the keys and clicks a call causes are handled after it returns.
 */
#include "tests/zindle/qtwidget/endtoend/Xdotool.h"

#include <QProcess>
#include <QtDebug>

namespace Xdotool {

namespace {

const int commandTimeoutMs = 30000;

struct Result {
    bool ok = false;
    QString output;
};

// A program that cannot be started takes the same path as one that hangs: waitForFinished()
// returns false and the caller gets ok = false with no output.
Result run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(commandTimeoutMs)) {
        process.kill();
        // Lets the killed process end before the QProcess is destroyed, since Qt warns about
        // destroying one that still runs.
        process.waitForFinished();
        qWarning() << "xdotool did not finish:" << arguments;
        return {};
    }
    // A search that finds nothing fails without a word; only what xdotool says is worth a warning.
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        qWarning() << "xdotool" << arguments << "says:" << errors;
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            QString::fromUtf8(process.readAllStandardOutput())};
}

QString id(Window window)
{
    return QString::number(window);
}

} // namespace

QList<Window> windows(qint64 processId, int depth)
{
    // The exit status is not looked at: a search without a match prints nothing, which gives an
    // empty list.
    const Result result = run({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--maxdepth"),
                               QString::number(depth), QStringLiteral("--pid"), QString::number(processId)});
    QList<Window> found;
    // Skipping empty parts matters: the piece after the last newline would otherwise be read as
    // window 0.
    for (const QString &line : result.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        found << line.trimmed().toULongLong();
    return found;
}

QRect geometry(Window window)
{
    const Result result = run({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id(window)});
    if (!result.ok)
        return {};
    QRect rect;
    // Lines read NAME=value, and names not listed here are ignored. Their order does not matter,
    // because moving keeps the size and resizing keeps the top left corner.
    for (const QString &line : result.output.split(QLatin1Char('\n'))) {
        const QString name = line.section(QLatin1Char('='), 0, 0);
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (name == QLatin1String("X"))
            rect.moveLeft(value);
        else if (name == QLatin1String("Y"))
            rect.moveTop(value);
        else if (name == QLatin1String("WIDTH"))
            rect.setWidth(value);
        else if (name == QLatin1String("HEIGHT"))
            rect.setHeight(value);
    }
    return rect;
}

bool focus(Window window)
{
    return run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id(window)}).ok;
}

bool raise(Window window)
{
    return run({QStringLiteral("windowraise"), id(window)}).ok;
}

bool type(const QString &text)
{
    // The "--" ends the options, so that text starting with a dash is typed and not parsed.
    return run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("--"), text}).ok;
}

bool key(const QString &keys)
{
    return run({QStringLiteral("key"), keys}).ok;
}

bool holdKey(const QString &key, int milliseconds)
{
    // One process does press, wait and release, so starting a second one adds nothing to the hold.
    // Dividing by 1000.0 keeps the fraction: 1500 becomes "1.5". The hold has to stay below
    // commandTimeoutMs, or xdotool is killed before its keyup.
    return run({QStringLiteral("keydown"), key, QStringLiteral("sleep"), QString::number(milliseconds / 1000.0),
                QStringLiteral("keyup"), key})
        .ok;
}

bool moveMouse(Window window, const QPoint &point)
{
    return run({QStringLiteral("mousemove"), QStringLiteral("--window"), id(window), QString::number(point.x()),
                QString::number(point.y())})
        .ok;
}

bool click(Window window, const QPoint &point)
{
    return run({QStringLiteral("mousemove"), QStringLiteral("--window"), id(window), QString::number(point.x()),
                QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")})
        .ok;
}

} // namespace Xdotool
