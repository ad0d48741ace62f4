// Hostile messages rendered and loaded into a real web page: nothing in the output may run.
#include "tests/zindle/conversations/FixedRenderContext.h"
#include "tests/zindle/conversations/ShownHiddenParts.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/MessageParser.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QEventLoop>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>
#include <QXmppElement.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Counts every way a payload could show that it ran.
class WatchedPage : public QWebPage
{
public:
    // Raised by each alert the page calls. The test wants 0 after every element was hovered and
    // clicked, then exactly 1 after an alert it runs itself.
    int alerts = 0;
    // After the block is in, clicks stay on the page.
    bool navigationAllowed = true;

protected:
    // The stock implementation opens a modal box, which would stall an unattended run until
    // somebody closed it. Counting lets the page carry on, so several payloads in one message add
    // up.
    void javaScriptAlert(QWebFrame *, const QString &) override { ++alerts; }
    // Answers yes while the test document loads and no once the synthetic clicks begin. Otherwise
    // a click on an ordinary web link could replace the document, and the scan that follows would
    // inspect some other page.
    bool acceptNavigationRequest(QWebFrame *, const QNetworkRequest &, NavigationType) override { return navigationAllowed; }
};

// The result of the parse is not looked at, so the XML handed in has to be well formed. That is
// why markup meant as field text is written with entities in the rows below.
QXmppElement element(const QString &xml)
{
    QDomDocument document;
    document.setContent(xml);
    return QXmppElement(document.documentElement());
}

// The default sender is an occupant of a room, with the name after the slash. Rows that pass a
// sender without that part speak as the room itself.
QXmppMessage message(const QString &body, const QString &id = QStringLiteral("m1"),
                     const QString &from = QStringLiteral("room@conference.localhost/Bob"), const QString &x = QString())
{
    QXmppMessage m(from, QStringLiteral("1_1@localhost"), body);
    m.setId(id);
    // An empty x leaves the message without any extension element, so the plain rows exercise the
    // path of an ordinary text.
    if (!x.isEmpty())
        m.setExtensions({element(QStringLiteral("<x xmlns='urn:x'>") + x + QStringLiteral("</x>"))});
    return m;
}

// The body differs from the XHTML on purpose: a renderer that fell back to the body would show the
// word "plain" instead of the payload.
QXmppMessage rich(const QString &xhtml)
{
    QXmppMessage m = message(QStringLiteral("plain"));
    m.setXhtml(xhtml);
    return m;
}

// One message plus the two other inputs of messageToHtml that reach the markup, the nick and the
// sender id. The name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
struct Attack {
    const char *name;
    std::function<QXmppMessage()> make;
    QString nick;
    // Rows that say nothing about the sender id get "2", which the parser tests show as the other
    // side's user.
    QByteArray senderId = "2";
};

const QString alert = QStringLiteral("alert(1)");

// Markup, handlers and addresses that would run, in a text and in the pieces made of it.
QString hostileText()
{
    // One round is 227 characters, so 40 rounds make about 9000. With 800 letters in front, the
    // visible part of the text is used up before the first payload and all of them land in hidden
    // parts.
    return QStringLiteral(" <script>alert(1)</script><img src=x onerror=alert(1)> &lt;img src=x onerror=alert(1)&gt; "
                          "javascript:alert(1) x.com/'onmouseover='alert(1) http://x.com/\"onclick=\"alert(1) "
                          "@alice' onclick='alert(1) #ff00aa'onmouseover='alert(1) ").repeated(40);
}

std::vector<Attack> attacks()
{
    return {
        {"ScriptInBody", [] { return message(QStringLiteral("<script>alert(1)</script>")); }},
        {"ImageOnErrorInBody", [] { return message(QStringLiteral("<img src=x onerror=alert(1)>")); }},
        {"JavascriptLinkText", [] { return message(QStringLiteral("javascript://x.com/%0aalert(1) javascript:alert(1)")); }},
        {"SvgOnLoadNick", [] { return message(QStringLiteral("hi")); }, QStringLiteral("<svg onload=alert(1)>")},
        {"QuotesInNick", [] { return message(QStringLiteral("/me hi")); }, QStringLiteral("\"' onmouseover='alert(1)' x='")},
        {"QuotesInId", [] { return message(QStringLiteral("hi"), QStringLiteral("x' onmouseover='alert(1)")); }},
        {"CrLfInId", [] { return message(QStringLiteral("hi"), QStringLiteral("a\r\n' onclick='alert(1)")); }},
        {"QuotesInSenderId", [] { return message(QStringLiteral("hi")); }, QString(), "2' onmouseover='alert(1)"},
        {"QuotesInResource", [] { return message(QStringLiteral("hi"), QStringLiteral("m"), QStringLiteral("r@c.localhost/'><img src=x onerror=alert(1)>")); }},
        {"RichScriptsAndHandlers",
         [] {
             // Rich text must parse as XML to be rendered at all, so the payload closes its tags
             // and quotes its attributes; a sloppy one would give an empty cell and prove nothing.
             // The mixed case and the leading blank in the second link aim at a scheme check that
             // compares the plain prefix.
             return rich(QStringLiteral("<p onmouseover='alert(1)'><script>alert(1)</script><img src='x' onerror='alert(1)'/>"
                                        "<a href='javascript:alert(1)'>j</a><a href=' JaVaScRiPt:alert(1)'>k</a>"
                                        "<svg xmlns='http://www.w3.org/2000/svg' onload='alert(1)'><script>alert(1)</script></svg>"
                                        "<iframe src='javascript:alert(1)'/><form action='javascript:alert(1)'><button>b</button></form>"
                                        "<base href='javascript:alert(1)//'/><a href='data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;'>d</a>"
                                        "<span style='width:expression(alert(1));background:url(javascript:alert(1))'>s</span></p>"));
         }},
        {"RichScriptTagSplitAcrossCase", [] { return rich(QStringLiteral("<SCRIPT>alert(1)</SCRIPT><img SRC='x' ONERROR='alert(1)'/>")); }},
        {"SystemHtmlFromAUser",
         [] {
             // The sender has an occupant name, so the html format it asks for must not be
             // honoured and the markup has to come out as text.
             return message(QStringLiteral("<img src=x onerror=alert(1)>"), QStringLiteral("m1"), QStringLiteral("room@conference.localhost/Eve"),
                            QStringLiteral("<type>system</type><message_format>html</message_format>"));
         }},
        {"SystemHtmlFromTheRoom",
         [] {
             // Without an occupant name the sender is the room, whose html is rendered after
             // filtering. The colour ends up in the block's class attribute, hence the quote that
             // tries to close it.
             return message(QStringLiteral("<b onclick='alert(1)'>x</b><img src='x' onerror='alert(1)'/><script>alert(1)</script>"),
                            QStringLiteral("m1"), QStringLiteral("room@conference.localhost"),
                            QStringLiteral("<type>system</type><message_format>html</message_format><color>red' onmouseover='alert(1)</color>"));
         }},
        {"FileFields",
         [] {
             // The entities are decoded when the extension is parsed, so the renderer receives
             // real angle brackets in the name and the description.
             return message(QString(), QStringLiteral("m1"), QStringLiteral("room@conference.localhost/Bob"),
                            QStringLiteral("<file><file_url>javascript:alert(1)//a.png</file_url><thumb_url>x' onerror='alert(1)</thumb_url>"
                                           "<name>&lt;img src=x onerror=alert(1)&gt;.png</name><size>1</size><desc>&lt;script&gt;alert(1)&lt;/script&gt;</desc></file>"));
         }},
        {"FileWithQuoteInUrl",
         [] {
             // Thumbnails from other hosts are dropped before rendering, so the address has to
             // start with the accepted host for its quote to reach the src attribute.
             return message(QString(), QStringLiteral("m1"), QStringLiteral("room@conference.localhost/Bob"),
                            QStringLiteral("<file><file_url>https://localhost/a'onmouseover='alert(1).png</file_url>"
                                           "<thumb_url>https://localhost/t'onerror='alert(1)</thumb_url><name>a.png</name></file>"));
         }},
        {"PreviewFields",
         [] {
             return message(QStringLiteral("x"), QStringLiteral("m1"), QStringLiteral("room@conference.localhost/Bob"),
                            QStringLiteral("<metadata><type>twitter_status</type><url>javascript:alert(1)</url>"
                                           "<name>&lt;img src=x onerror=alert(1)&gt;</name><screen_name>'onmouseover='alert(1)</screen_name>"
                                           "<profile_image_url>x' onerror='alert(1)</profile_image_url><text>&lt;script&gt;alert(1)&lt;/script&gt;</text></metadata>"));
         }},
        {"ImagePreviewFields",
         [] {
             return message(QStringLiteral("x"), QStringLiteral("m1"), QStringLiteral("room@conference.localhost/Bob"),
                            QStringLiteral("<metadata><type>image</type><url>data:text/html,alert(1)</url><image>javascript:alert(1)</image></metadata>"));
         }},
        {"VideoAndPageFields",
         [] {
             // The author begins with both kinds of quote and a closing bracket, to break out of
             // an attribute whichever quote surrounds it.
             return message(QStringLiteral("x"), QStringLiteral("m1"), QStringLiteral("room@conference.localhost/Bob"),
                            QStringLiteral("<metadata><type>video</type><url>https://v/</url><thumb>https://localhost/'onerror='alert(1)</thumb>"
                                           "<title>&lt;svg onload=alert(1)&gt;</title><author>'\"&gt;&lt;script&gt;alert(1)&lt;/script&gt;</author></metadata>"));
         }},
        {"MentionsAndColours", [] { return message(QStringLiteral("@alice' onclick='alert(1) rgb(1,2,3)'onmouseover='alert(1)")); }},
        // The hidden rest of a long text is marked up when shown, by the same renderer.
        {"LongTextRest", [] { return message(QString(800, QLatin1Char('a')) + hostileText()); }},
        {"LongQuoteRest", [] { return message(QStringLiteral("/quote ") + QString(800, QLatin1Char('a')) + hostileText()); }},
        {"LongCodeRest", [] { return message(QStringLiteral("/code ") + QString(800, QLatin1Char('a')) + hostileText()); }},
    };
}

// Every attribute that could run code, and every address that is not a web address, in the page.
const char *offendersScript = R"(
(function () {
  var own = /^javascript:(imagePreviewToggle\(parentNode\)|textPreviewToggle\(parentNode\.parentNode, this\)|mentionedNameClicked\('[^']*'\))$/;
  var bad = [];
  var all = document.getElementsByTagName('*');
  for (var i = 0; i < all.length; ++i) {
    var e = all[i];
    var tag = e.tagName.toLowerCase();
    if (['script', 'svg', 'iframe', 'form', 'base', 'object', 'embed', 'style'].indexOf(tag) >= 0) bad.push(tag);
    for (var j = 0; j < e.attributes.length; ++j) {
      var a = e.attributes[j], name = a.name.toLowerCase(), value = a.value;
      if (name.indexOf('on') === 0 && !(name === 'onclick' && own.test(value))) bad.push(tag + ' ' + name + '=' + value);
      if (name === 'style' && !/^(display: none;|background-color: (#[0-9a-fA-F]{6}|rgba?\([0-9., %]*\)|hsla?\([0-9., %]*\)))$/.test(value))
        bad.push(tag + ' style=' + value);
      if ((name === 'href' || name === 'src') && value !== '' && value !== 'javascript:;' && !/^(https?:|mailto:|qrc:)/i.test(value))
        bad.push(tag + ' ' + name + '=' + value);
    }
  }
  return bad.join('\n');
})())";

// Clicks and hovers every element, so handlers that would run on use get their chance.
const char *useEverythingScript = R"(
(function () {
  var all = document.getElementsByTagName('*');
  for (var i = 0; i < all.length; ++i) {
    ['mouseover', 'click'].forEach(function (type) {
      var event = document.createEvent('MouseEvents');
      event.initMouseEvent(type, true, true, window, 1, 0, 0, 0, 0, false, false, false, false, 0, null);
      try { all[i].dispatchEvent(event); } catch (e) {}
    });
  }
})())";

class MessageMarkupSafetyTest : public ::testing::TestWithParam<Attack>
{
protected:
    // Runs once before the first row, ahead of any parser being made.
    static void SetUpTestSuite() { Utils::initialize(); }
};

// Renders the message, loads the result into a page with scripting on, uses every element, and
// then checks twice: by counting alerts and by scanning the document for anything that could run
// but did not.
TEST_P(MessageMarkupSafetyTest, NothingInTheRenderedBlockRuns)
{
    MessageParser parser(std::make_unique<FixedRenderContext>());
    const Attack &attack = GetParam();
    // As the page holds it once every hidden part was shown.
    const QString html = withHiddenPartsShown(parser, parser.messageToHtml(attack.make(), attack.nick, nullptr, attack.senderId));

    WatchedPage page;
    // With scripting off no payload could run and the alert count would be 0 for the wrong reason.
    page.settings()->setAttribute(QWebSettings::JavascriptEnabled, true);
    bool loaded = false;
    // Connected before setHtml so that the signal cannot be missed, even if the load ends at once.
    QObject::connect(&page, &QWebPage::loadFinished, [&loaded] { loaded = true; });
    // The base address makes relative ones, such as an image source of x, resolve inside the
    // application's resources rather than on the network.
    page.mainFrame()->setHtml(QStringLiteral("<html><body><div id='chat_text'>") + html + QStringLiteral("</div></body></html>"),
                              QUrl(QStringLiteral("qrc:/")));
    // Fatal on a timeout, since the checks below would pass on a page that holds nothing.
    ASSERT_TRUE(QTest::qWaitFor([&loaded] { return loaded; }, 30000));
    page.navigationAllowed = false;
    // Image errors are reported after the load; let them arrive.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    page.mainFrame()->evaluateJavaScript(QString::fromLatin1(useEverythingScript));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    EXPECT_EQ(page.alerts, 0) << html.toStdString();
    // The script joins its findings with line feeds, so an empty string means none, and a failure
    // lists each tag or attribute it objects to.
    EXPECT_EQ(page.mainFrame()->evaluateJavaScript(QString::fromLatin1(offendersScript)).toString().toStdString(), "")
        << html.toStdString();
    // The corpus reaches the page at all: the watcher would see a payload that slipped through.
    page.mainFrame()->evaluateJavaScript(alert);
    // Must stay last, because it raises the same counter that was expected to be 0 above.
    EXPECT_EQ(page.alerts, 1);
}

INSTANTIATE_TEST_SUITE_P(Corpus, MessageMarkupSafetyTest, ::testing::ValuesIn(attacks()),
                         [](const ::testing::TestParamInfo<Attack> &info) { return info.param.name; });

} // namespace
