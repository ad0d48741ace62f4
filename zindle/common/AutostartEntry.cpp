#include "zindle/common/AutostartEntry.h"

namespace AutostartEntry {

namespace {

// One argument of an Exec line: double-quoted, with the characters that still mean something
// inside quotes escaped, and "%" doubled so it is no field code.
QString quotedArgument(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// A desktop entry string value: backslashes and line breaks escaped.
QString escapedValue(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    value.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    value.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return value;
}

} // namespace

QByteArray desktopEntry(const QString &programPath)
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Zindle\n"
                                        "Exec=%1\n")
                             .arg(escapedValue(quotedArgument(programPath)));
    return text.toUtf8();
}

} // namespace AutostartEntry
