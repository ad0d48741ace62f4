// Rich text keeps, in a real web page, the element tree the renderer wrote: nothing in it is
// closed early or moved by the page's parser, so it all stays inside its message block.
#include "tests/zindle/conversations/FixedRenderContext.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/MessageParser.h"

#include <QTest>
#include <QWebFrame>
#include <QWebPage>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// The element tree as "name(child,child)", text left out.
QString writtenTree(const QString &html)
{
    QXmlStreamReader reader(html);
    QString tree;
    // Child counts of the open elements, innermost last; the first entry is the level outside the
    // root. For a div holding a p and then a ul, the p finds 0 and gets no comma, the ul finds 1
    // and gets one: div(p(),ul()).
    QVector<int> children{0};
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // The parent's old count decides on the comma, so this comes before the child's own
            // entry is appended and becomes last().
            if (children.last()++ > 0)
                tree += QLatin1Char(',');
            tree += reader.name().toString().toLower() + QLatin1Char('(');
            children.append(0);
        } else if (token == QXmlStreamReader::EndElement) {
            tree += QLatin1Char(')');
            children.removeLast();
        }
    }
    // A parse error also ends the loop. An element left open or a second root gives this text,
    // which no page tree equals, so the comparison fails and shows the reason.
    return reader.hasError() ? QStringLiteral("not XML: ") + reader.errorString() : tree;
}

// The same of the page's first block; the table body the parser adds is looked through.
const char *parsedTreeScript = R"(
(function () {
  function tree(e) {
    var out = [];
    for (var c = e.firstElementChild; c; c = c.nextElementSibling)
      out.push(c.tagName === 'TBODY' ? tree(c) : c.tagName.toLowerCase() + '(' + tree(c) + ')');
    return out.join(',');
  }
  var chat = document.getElementById('chat_text');
  return chat.children.length === 1 ? tree(chat) : 'blocks: ' + chat.children.length;
})())";

// The name becomes the test's suffix: it must be unique and hold only letters, digits and
// underscores.
struct Case {
    const char *name;
    const char *xhtml;
};

class XhtmlNestingTest : public ::testing::TestWithParam<Case>
{
protected:
    static void SetUpTestSuite() { Utils::initialize(); }
};

TEST_P(XhtmlNestingTest, ThePageKeepsTheWrittenTree)
{
    MessageParser parser(std::make_unique<FixedRenderContext>());
    QXmppMessage message(QStringLiteral("room@conference.localhost/Bob"), QStringLiteral("1_1@localhost"), QStringLiteral("plain"));
    message.setId(QStringLiteral("m1"));
    message.setXhtml(QString::fromUtf8(GetParam().xhtml));
    const QString html = parser.messageToHtml(message, QString(), nullptr, "2");

    QWebPage page;
    bool loaded = false;
    // Connected before setHtml, so that a load that finishes early still sets the flag.
    QObject::connect(&page, &QWebPage::loadFinished, [&loaded] { loaded = true; });
    page.mainFrame()->setHtml(QStringLiteral("<html><body><div id='chat_text'>") + html + QStringLiteral("</div></body></html>"));
    // The wait runs the event loop; stopping on a timeout keeps an unfinished page from being
    // compared.
    ASSERT_TRUE(QTest::qWaitFor([&loaded] { return loaded; }, 30000));
    EXPECT_EQ(page.mainFrame()->evaluateJavaScript(QString::fromLatin1(parsedTreeScript)).toString().toStdString(),
              writtenTree(html).toStdString())
        << html.toStdString();
}

// Given raw to an HTML parser, DivInParagraph would become p(),div(),p(): the div closes the
// paragraph and the leftover end tag makes an empty one. A link in a link and an item directly in
// an item are closed early too. WellNestedStays is the control, with nesting the parser leaves
// alone.
INSTANTIATE_TEST_SUITE_P(
    Markup, XhtmlNestingTest,
    ::testing::Values(Case{"DivInParagraph", "<p>a<div>b</div>c</p>"},
                      Case{"ParagraphInParagraph", "<p>a<p>b</p>c</p>"},
                      Case{"ListInParagraph", "<p>a<ul><li>b</li></ul><pre>c</pre><blockquote>d</blockquote></p>"},
                      Case{"BlockInTextMarkup", "<b>a<div>b<p>c</p></div></b><span><ol><li>d</li></ol></span>"},
                      Case{"BlockDeepInAParagraph", "<p><em><a href='https://x.org/'>a<div>b</div></a></em></p>"},
                      Case{"LinkInLink", "<a href='https://x.org/'>a<a href='https://y.org/'>b</a>c</a>"},
                      Case{"ItemOutsideAList", "<li>a</li><div><li>b</li></div><ul><li>c<li>d</li></li></ul>"},
                      Case{"WellNestedStays", "<div><p>a <b>b</b></p><ul><li><p>c</p></li></ul><blockquote><div>d</div></blockquote></div>"}),
    [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

} // namespace
