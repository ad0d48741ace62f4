/*
 * Turns the argument list into a set of flags and then into log settings. parse() only records
 * what is present and changes nothing outside its result; precedence between the log destinations
 * is settled later, in applyTo(), by the order of its assignments.
 */
#include "zindle/qtwidget/CommandLine.h"

#include "zindle/common/LogOptions.h"

CommandLine CommandLine::parse(const QStringList &arguments)
{
    // Compares whole arguments, so "--debug=1" does not set debug, and repeating an option changes
    // nothing.
    auto has = [&arguments](const char *option) { return arguments.contains(QLatin1String(option)); };
    CommandLine line;
    line.detach = has("--detach");
    line.debug = has("--debug");
    line.logToFile = has("--logtofile");
    line.verbose = has("--verbose");
    line.dontStripMessages = has("--dont-strip-messages");
    line.logToAbout = has("--logtoabout");
    line.showFps = has("--fps");
    // The order of these tests decides, not the order typed: "--version --help" yields Help.
    if (has("--help"))
        line.information = Information::Help;
    else if (has("--version"))
        line.information = Information::Version;
    else if (has("--humans"))
        line.information = Information::Humans;
    return line;
}

void CommandLine::applyTo(LogOptions &options, QString &logBuffer) const
{
    // With neither option given, the destination already in options stays, whereas verbosity and
    // stripping below are overwritten each time.
    if (debug)
        options.destination = LogOptions::StandardOutput;
    else if (logToFile)
        options.destination = LogOptions::LogFile;
    options.verbose = verbose;
    options.stripMessages = !dontStripMessages;
    // Has to come after the choice above to override it: "--debug --logtoabout" ends with
    // AboutBuffer. Reserving up front spares the buffer repeated reallocation as the log grows.
    if (logToAbout) {
        options.destination = LogOptions::AboutBuffer;
        logBuffer.reserve(LogOptions::aboutBufferReserve);
    }
}

QString CommandLine::usageText()
{
    return QStringLiteral("Usage: zindle [options]\n"
                          "\n"
                          "Persistent group chat using XMPP.\n"
                          "\n"
                          "Options:\n"
                          "\t--help: Show this help\n"
                          "\t--version: Show version information\n"
                          "\t--humans: The humans behind Zindle\n"
                          "\t--debug: Print debugging information to console\n"
                          "\t--logtofile: Save debugging information to zindlelog.txt\n"
                          "\t--logtoabout: Save debugging information in a buffer in the About dialog.\n"
                          "\t--verbose: Include presence information in log\n"
                          "\t--dont-strip-messages: Don't strip sensitive information from log.\n"
                          "\t--fps: Show FPS counters on video.\n");
}
