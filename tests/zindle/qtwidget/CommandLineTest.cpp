/*
 * Checks how a list of arguments becomes log options and start-up choices. Each case parses a
 * list, then either applies the result to fresh log options and a buffer or reads its fields
 * directly. Both tables mostly hold combinations, where the outcome depends on which option wins.
 */
#include "zindle/qtwidget/CommandLine.h"

#include "zindle/common/LogOptions.h"

#include <gtest/gtest.h>

namespace {

struct LogCase {
    QStringList arguments;
    int destination;
    bool verbose;
    bool stripMessages;
};

// The about buffer wins over standard output, which wins over the file, whatever the order given.
// Names must match exactly: "--DEBUG" and "debug" change nothing.
TEST(CommandLineTest, LogOptionsFollowTheirPrecedence)
{
    const QStringList program{QStringLiteral("zindle")};
    const LogCase cases[] = {
        {{}, LogOptions::NoLog, false, true},
        {{QStringLiteral("--logtofile")}, LogOptions::LogFile, false, true},
        {{QStringLiteral("--debug")}, LogOptions::StandardOutput, false, true},
        {{QStringLiteral("--logtofile"), QStringLiteral("--debug")}, LogOptions::StandardOutput, false, true},
        {{QStringLiteral("--debug"), QStringLiteral("--logtoabout")}, LogOptions::AboutBuffer, false, true},
        {{QStringLiteral("--logtoabout"), QStringLiteral("--logtofile")}, LogOptions::AboutBuffer, false, true},
        {{QStringLiteral("--verbose"), QStringLiteral("--dont-strip-messages")}, LogOptions::NoLog, true, false},
        {{QStringLiteral("--DEBUG"), QStringLiteral("debug")}, LogOptions::NoLog, false, true},
    };
    for (const LogCase &row : cases) {
        LogOptions options;
        QString buffer;
        CommandLine::parse(program + row.arguments).applyTo(options, buffer);
        const std::string label = row.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(options.destination, row.destination) << label;
        EXPECT_EQ(options.verbose, row.verbose) << label;
        EXPECT_EQ(options.stripMessages, row.stripMessages) << label;
        // Checked both ways: the large reserve is made for the about buffer and for no other
        // destination.
        EXPECT_EQ(buffer.capacity() >= LogOptions::aboutBufferReserve, row.destination == LogOptions::AboutBuffer)
            << label;
    }
}

TEST(CommandLineTest, OnlyTheFirstInformationalOptionCounts)
{
    using Information = CommandLine::Information;
    // "--humans" gives way to a later "--help" or "--version"; of those two, the earlier one
    // counts here.
    const std::pair<QStringList, Information> cases[] = {
        {{QStringLiteral("zindle")}, Information::None},
        {{QStringLiteral("--humans"), QStringLiteral("--version")}, Information::Version},
        {{QStringLiteral("--humans"), QStringLiteral("--help"), QStringLiteral("--version")}, Information::Help},
        {{QStringLiteral("--humans")}, Information::Humans},
    };
    for (const auto &[arguments, expected] : cases)
        EXPECT_EQ(CommandLine::parse(arguments).information, expected) << arguments.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(CommandLine::parse({QStringLiteral("--detach")}).detach);
    EXPECT_TRUE(CommandLine::parse({QStringLiteral("--fps")}).showFps);
    EXPECT_FALSE(CommandLine::parse({QStringLiteral("--FPS")}).showFps);
}

} // namespace
