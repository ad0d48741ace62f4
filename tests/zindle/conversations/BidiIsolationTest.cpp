// Direction controls in one piece of a message (a link, a mention, a name) reorder only that
// piece: laid out by the web engine, the text around it keeps its order.
#include "tests/zindle/conversations/FixedRenderContext.h"
#include "tests/zindle/conversations/ShownHiddenParts.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/MarkupSafety.h"
#include "zindle/common/conversations/MessageParser.h"

#include <QTest>
#include <QWebFrame>
#include <QWebPage>

#include <gtest/gtest.h>

namespace {

struct Case {
    const char *name;
    QString body;
    QString nick;
    // Two characters that occur once in the message text; the first must show left of the second.
    QChar first;
    QChar second;
    // The characters are in the hidden rest of a long text, shown.
    bool inHiddenRest = false;
};

// The left edge of the one character c in the first element of the class, -1 when it is not there.
const char *leftOfScript = R"(
(function (c, within) {
  var text = document.getElementsByClassName(within)[0];
  var walker = document.createTreeWalker(text, NodeFilter.SHOW_TEXT, null, false);
  for (var node = walker.nextNode(); node; node = walker.nextNode()) {
    var at = node.data.indexOf(c);
    if (at >= 0) {
      var range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + 1);
      return range.getBoundingClientRect().left;
    }
  }
  return -1;
}))";

class BidiIsolationTest : public ::testing::TestWithParam<Case>
{
protected:
    static void SetUpTestSuite() { Utils::initialize(); }
};

TEST_P(BidiIsolationTest, TextAroundAPieceKeepsItsOrder)
{
    const Case &c = GetParam();
    MessageParser parser(std::make_unique<FixedRenderContext>());
    QXmppMessage message(QStringLiteral("room@conference.localhost/Bob"), QStringLiteral("1_1@localhost"), c.body);
    message.setId(QStringLiteral("m1"));
    const QString html = withHiddenPartsShown(parser, parser.messageToHtml(message, c.nick, nullptr, "2"));
    const QString within = c.inHiddenRest ? QStringLiteral("hiddenText") : QStringLiteral("msgText");

    QWebPage page;
    // Wide enough for the message on one line.
    page.setViewportSize(QSize(1200, 400));
    bool loaded = false;
    QObject::connect(&page, &QWebPage::loadFinished, [&loaded] { loaded = true; });
    page.mainFrame()->setHtml(QStringLiteral("<html><body><div id='chat_text'>") + html + QStringLiteral("</div></body></html>"));
    ASSERT_TRUE(QTest::qWaitFor([&loaded] { return loaded; }, 30000));
    const auto leftOf = [&](QChar character) {
        return page.mainFrame()
            ->evaluateJavaScript(QString::fromLatin1(leftOfScript) + QStringLiteral("('") + character + QStringLiteral("', '")
                                 + within + QStringLiteral("')"))
            .toDouble();
    };
    const double first = leftOf(c.first);
    const double second = leftOf(c.second);
    ASSERT_GE(first, 0) << html.toStdString();
    ASSERT_GE(second, 0) << html.toStdString();
    EXPECT_LT(first, second) << html.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, BidiIsolationTest,
    ::testing::Values(
        // An override inside a link ends with it: the text after the link is not turned round.
        Case{"OverrideInALink", QStringLiteral("http://x.com/\u202egnp.exeQ Z @all"), QString(), QLatin1Char('Q'), QLatin1Char('Z')},
        // An override before a link does not turn the link round.
        Case{"OverrideBeforeALink", QStringLiteral("\u202e see x.com/QZ"), QString(), QLatin1Char('Q'), QLatin1Char('Z')},
        Case{"OverrideBeforeAMention", QStringLiteral("\u202e x @al"), QString(), QLatin1Char('@'), QLatin1Char('l')},
        // A name that ends in an override leaves the line it opens alone.
        Case{"OverrideInAName", QStringLiteral("/me Zs"), QStringLiteral("Q\u202e"), QLatin1Char('Z'), QLatin1Char('s')},
        // Overrides left open in the text end with it: after the next piece the text keeps its
        // own direction.
        Case{"RightToLeftOverrideInTextBeforeALink", QStringLiteral("\u202e see x.com/ab then QZ"), QString(),
             QLatin1Char('Q'), QLatin1Char('Z')},
        Case{"LeftToRightOverrideInTextBeforeALink", QStringLiteral("\u202d see x.com/ab then \u05d0\u05d1"), QString(),
             QChar(0x05d1), QChar(0x05d0)},
        Case{"OverrideInTextPastTheLinkCap",
             QStringLiteral("a.com b.com c.com d.com e.com f.com g.com h.com i.com j.com k.com l.com m.com n.com "
                            "o.com p.com q.com r.com s.com t.com u.com/\u202eab @al QZ"),
             QString(), QLatin1Char('Q'), QLatin1Char('Z')},
        // Right-to-left words either side of a link still read right to left: text without
        // overrides is not isolated.
        // The hidden rest of a long text, marked up when shown, is isolated the same way.
        Case{"OverrideInTheHiddenRestBeforeALink", QString(800, QLatin1Char('a')) + QStringLiteral(" \u202e see x.com/ab then QZ"),
             QString(), QLatin1Char('Q'), QLatin1Char('Z'), true},
        Case{"RightToLeftWordsAroundALink", QStringLiteral("\u05e9\u05dc\u05d5\u05dd x.com/ab \u05e2\u05d5\u05dc\u05dd"),
             QString(), QChar(0x05e2), QChar(0x05e9)}),
    [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

TEST(ClosingBidiOverrides, EndWhatTheTextLeavesOpenInnermostFirst)
{
    const struct {
        const char *name;
        QString text;
        QString closing;
    } cases[] = {
        {"nothing", QStringLiteral("plain"), QString()},
        {"an override", QStringLiteral("a\u202eb"), QStringLiteral("\u202c")},
        {"an override ended", QStringLiteral("a\u202eb\u202cc"), QString()},
        {"every embedding and override", QStringLiteral("\u202a\u202b\u202d\u202e"), QStringLiteral("\u202c\u202c\u202c\u202c")},
        {"every isolate", QStringLiteral("\u2066\u2067\u2068"), QStringLiteral("\u2069\u2069\u2069")},
        {"an override inside an isolate", QStringLiteral("\u2067\u202e"), QStringLiteral("\u202c\u2069")},
        {"an isolate's end closes all inside it", QStringLiteral("\u202d\u2067\u202e\u202b\u2069"), QStringLiteral("\u202c")},
        {"an embedding's end stops at an isolate", QStringLiteral("\u202e\u2067\u202c"), QStringLiteral("\u2069\u202c")},
        {"ends of nothing", QStringLiteral("\u202c\u2069x"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkupSafety::closingBidiOverrides(c.text), c.closing);
    }
}

} // namespace
