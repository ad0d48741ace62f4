// The client's command line: options are whole arguments, found anywhere in the list and
// compared case-sensitively; anything else is ignored.
#pragma once

#include <QString>
#include <QStringList>

struct LogOptions;

struct CommandLine
{
    // The informational options answer without starting the user interface; only the first
    // present, in this order, is acted on.
    enum class Information { None, Help, Version, Humans };

    bool detach = false;
    bool debug = false;
    bool logToFile = false;
    bool verbose = false;
    bool dontStripMessages = false;
    bool logToAbout = false;
    bool showFps = false;
    Information information = Information::None;

    static CommandLine parse(const QStringList &arguments);

    // Destination, verbosity and stripping from the log options: --logtoabout wins over
    // --debug, which wins over --logtofile. The about buffer is reserved when chosen.
    void applyTo(LogOptions &options, QString &logBuffer) const;

    // What --help prints.
    static QString usageText();
};
