/*
 * Pins down the HTML that MessageParser gives for chat messages, mostly by comparing whole
 * strings, so even a doubled space in the markup counts. One set of helpers builds the input
 * messages and another the expected markup; a table pairs the two, and a parameterised test
 * renders each row with a parser of its own. The later tests cover what a table row cannot:
 * preferences, emoticons stored at run time, the cap on links, hidden parts of long texts and how
 * they are shown or lifted out. Utils::initialize has to run before a parser is used, so each test
 * or suite that renders calls it first. The emoticon table is shared by the whole process, and
 * what one test stores there is still present for the tests after it.
 */
#include "tests/zindle/conversations/FixedRenderContext.h"
#include "tests/zindle/conversations/ShownHiddenParts.h"
#include "zindle/common/Emoticon.h"
#include "zindle/common/HtmlEscape.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/ChatMarkup.h"
#include "zindle/common/conversations/LinkScanner.h"
#include "zindle/common/conversations/MessageParser.h"
#include "zindle/xmpp/ZinMessage.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QXmppElement.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Tied to two literals in block(): the time attribute, which is this moment in milliseconds since
// the epoch, and the "Mar-04 10:20" shown to the reader. Changing the stamp means changing both.
const QDateTime stamp(QDate(2015, 3, 4), QTime(10, 20), Qt::UTC);

// Expects well-formed XML with a single root. The unnamed namespace keeps it apart from the helper
// of the same name in the markup safety test when both are linked into one program.
QXmppElement element(const QString &xml)
{
    QDomDocument document;
    document.setContent(xml);
    return QXmppElement(document.documentElement());
}

// The tests pass an empty nick to the parser, so the name in the block comes from the part of the
// sender after the slash, here Bob. Cases about names change that part.
QXmppMessage message(const QString &body, const QString &id = QStringLiteral("m1"),
                     const QString &from = QStringLiteral("room@conference.localhost/Bob"))
{
    QXmppMessage m(from, QStringLiteral("1_1@localhost"), body);
    m.setId(id);
    // Without a fixed stamp the expected time could not be written down as a constant.
    m.setStamp(stamp);
    return m;
}

// Takes the message by value so that a row can wrap a temporary. The extension list is replaced,
// not added to, so wrapping the same message twice keeps only the second set of children.
QXmppMessage withX(QXmppMessage m, const QString &children)
{
    m.setExtensions({element(QStringLiteral("<x xmlns='urn:x'>") + children + QStringLiteral("</x>"))});
    return m;
}

// Isolates its content from the direction of the text around it, so a name or link with
// right-to-left characters or overrides cannot reorder its neighbours.
QString bdi(const QString &html) { return QStringLiteral("<bdi>") + html + QStringLiteral("</bdi>"); }

// The block around a message cell, as the page expects it.
QString block(const QString &attributes, const QString &classes, const QString &name, const QString &cell)
{
    // The pieces are glued together without separators. The attributes therefore have to end with
    // a blank, because time follows at once, and the classes have to begin with one, because they
    // follow chatBlock. An empty name leaves the name paragraph empty, without even the isolating
    // element. The final line feed belongs to the block and is compared too.
    return QStringLiteral("<div ") + attributes + QStringLiteral("time='1425464400000' class='chatBlock") + classes
        + QStringLiteral("'><table cellpadding='0' cellspacing='0' width='100%'><tr><td class='nameBlock'><p>") + (name.isEmpty() ? QString() : bdi(name))
        + QStringLiteral("</p></td><td class='messageBlock'><p class='timeBlock'>Mar-04 10:20</p>") + cell
        + QStringLiteral("</td></tr></table></div>\n");
}

// A block of Bob's (user 2), drawn as the other side's.
QString bobBlock(const QString &classes, const QString &cell)
{
    // The order of the classes matters: side, then kind, then sender id. With " infoBlock" as the
    // kind the attribute reads "chatBlock them infoBlock 2".
    return block(QStringLiteral("id='m1' userid='2' "), QStringLiteral(" them") + classes + QStringLiteral(" 2"),
                 QStringLiteral("Bob"), cell);
}

// The argument goes in as it is, so callers pass text that is already escaped and marked up.
QString text(const QString &t) { return QStringLiteral("<p class='msgText'>") + t + QStringLiteral("</p>"); }

// The expected block is put together when the table is built, while the message is made only when
// the row runs. The name ends up in the test's name and so has to be unique and free of blanks and
// punctuation.
struct Case {
    const char *name;
    std::function<QXmppMessage()> make;
    QString expected;
    // Decides the side: "1" is the user of the fixed context and gives the class me, while "2" and
    // an empty id give them. An empty id also leaves out the userid attribute and the trailing
    // class.
    QByteArray senderId = "2";
};

// The name is stored with a folder in front, "up/", and the blocks expect it to be gone from what
// is shown. The size is a string so that a row can pass something that is no number. The default
// thumbnail lies on the host the context accepts.
QString fileX(const QString &name, const QString &size, const QString &thumb = QStringLiteral("https://localhost/t/1"))
{
    return QStringLiteral("<file><file_url>https://localhost/f/1</file_url><thumb_url>") + thumb
        + QStringLiteral("</thumb_url><name>up/") + name + QStringLiteral("</name><size>") + size
        + QStringLiteral("</size><desc>look</desc></file>");
}

// For a size that is not a number the caller passes an empty string: the span stays, holding a
// single blank.
QString fileLine(const QString &icon, const QString &name, const QString &size)
{
    return QStringLiteral("<p><img class='icon' src='qrc:/filetype/") + icon
        + QStringLiteral("' height='16' width='16'> <a name='file' href='https://localhost/f/1'>") + name
        + QStringLiteral("</a><span class='fileSize'> ") + size + QStringLiteral("</span></p>");
}

// The visible state: the picture has no style of its own and the "Image hidden" note carries the
// display rule.
const QString shownThumbnail = QStringLiteral(
    "<div class='preview'><a class='hide' onClick='javascript:imagePreviewToggle(parentNode)'><img "
    "src='qrc:/icons/arrow_drawer.png'></a><div class='image'><a name='file' href='https://localhost/f/1'><img "
    "class='thumbnail' src='https://localhost/t/1'></a></div><p style='display: none;' class='hiddenImage'><a "
    "class='imageToggle' href='javascript:;'>Image hidden</a></p></div>");
// The folded state, with three differences from the one above: the arrow icon, the display rule
// moved to the picture, and two blanks before the class of the note where its style would be. The
// comparison is exact, so the second blank has to stay.
const QString hiddenThumbnail = QStringLiteral(
    "<div class='preview'><a class='hide' onClick='javascript:imagePreviewToggle(parentNode)'><img "
    "src='qrc:/icons/arrow_drawer_down.png'></a><div class='image'><a name='file' href='https://localhost/f/1'><img "
    "class='thumbnail' src='https://localhost/t/1' style='display: none;'></a></div><p  class='hiddenImage'><a "
    "class='imageToggle' href='javascript:;'>Image hidden</a></p></div>");

// The rest of a long text rides along escaped, marked up only when shown.
QString expander(const QString &pre, const QString &rest, bool verbatim = false)
{
    // What follows the visible 750 characters. The caller supplies only the opening pre tag, plain
    // or with the prettyprint class; the closing one is written here. The verbatim class records
    // that the text was a quotation or code, so that showing it later marks up mentions but leaves
    // links, colours and emoji alone.
    return QStringLiteral("<span class='ellipsis'>...</span>") + pre + QStringLiteral("<span style='display: none;' class='hiddenText")
        + (verbatim ? QStringLiteral(" verbatim'>") : QStringLiteral("'>")) + rest
        + QStringLiteral("</span></pre><p><a class='hidetextlink' onClick='javascript:textPreviewToggle(parentNode.parentNode, "
                         "this)'>Show full text</a></p>");
}

// Names of people are clickable and carry atTagClickable. The words that address the reader, such
// as all and here, carry atTagMe and have no handler.
QString mention(const QString &name, const QString &classes, bool clickable)
{
    // The handler sits in double quotes because the name inside it is in single ones. A clickable
    // mention has two blanks before the closing bracket, one from the handler and one from the
    // fixed tail.
    return QStringLiteral("<bdi><span class='atTag") + classes + QLatin1Char('\'')
        + (clickable ? QStringLiteral(" onClick=\"javascript:mentionedNameClicked('") + name + QStringLiteral("')\" ")
                     : QString())
        + QStringLiteral(" >@") + name + QStringLiteral("</span></bdi>");
}

// The address appears as target and again as title. The shown text is passed separately because it
// differs: a bare host name gets a scheme in the address only, and long addresses get optional
// break points in the shown text only. Mail links have another title and are spelled out where
// they occur.
QString link(const QString &href, const QString &shown)
{
    return bdi(QStringLiteral("<a target=\"_blank\" href=\"") + href + QStringLiteral("\" title=\"") + href
               + QStringLiteral("\">") + shown + QStringLiteral("</a>"));
}

// Rows with short, self-contained messages use plain lambdas. Those that need the long strings
// below capture them by copy, because they run after this function has returned and its locals are
// gone.
std::vector<Case> cases()
{
    // The two limits for a long text. Up to 800 characters it is shown whole; at 801 it is cut
    // after 750, which leaves 51 for the hidden rest. A cut text therefore hides more than 50
    // characters, and not just a last word or two.
    const QString a800(800, QLatin1Char('a'));
    const QString a750(750, QLatin1Char('a'));
    // Takes two UTF-16 units, which is what the cases about cutting rely on. With 749 letters in
    // front, a cut after 750 units would fall inside the pair, so the visible part ends at 749 and
    // the whole emoji moves to the hidden rest.
    const QString smiley = QString::fromUtf8("\xF0\x9F\x98\x80");
    std::vector<Case> c = {
        {"Plain", [] { return message(QStringLiteral("hello")); }, bobBlock(QString(), text(QStringLiteral("hello")))},
        {"EmptyBody", [] { return message(QString()); }, bobBlock(QString(), QString())},
        // The side is the sender's alone, whatever id the message carries.
        {"OtherSideWithAnId", [] { return message(QStringLiteral("hi")); },
         block(QStringLiteral("id='m1' userid='2' "), QStringLiteral(" them 2"), QStringLiteral("Bob"), text(QStringLiteral("hi")))},
        {"OtherSideWithoutId", [] { return message(QStringLiteral("hi"), QString()); },
         block(QStringLiteral("userid='2' "), QStringLiteral(" them 2"), QStringLiteral("Bob"), text(QStringLiteral("hi")))},
        {"OtherSideFirstMessage", [] { return message(QStringLiteral("hi"), QStringLiteral("firstmessage")); },
         block(QStringLiteral("id='firstmessage' userid='2' "), QStringLiteral(" them 2"), QStringLiteral("Bob"), text(QStringLiteral("hi")))},
        {"OwnMessageWithAnIdIsMine", [] { return message(QStringLiteral("hi")); },
         block(QStringLiteral("id='m1' userid='1' "), QStringLiteral(" me 1"), QStringLiteral("Bob"), text(QStringLiteral("hi"))), "1"},
        {"OwnMessageWithoutIdStaysMine", [] { return message(QStringLiteral("hi"), QString()); },
         block(QStringLiteral("userid='1' "), QStringLiteral(" me 1"), QStringLiteral("Bob"), text(QStringLiteral("hi"))), "1"},
        {"NoSenderIdIsNotMine", [] { return message(QStringLiteral("hi")); },
         block(QStringLiteral("id='m1' "), QStringLiteral(" them"), QStringLiteral("Bob"), text(QStringLiteral("hi"))), ""},
        {"Me", [] { return message(QStringLiteral("/me waves")); },
         bobBlock(QStringLiteral(" infoBlock"), QString()).replace(QStringLiteral("<p><bdi>Bob</bdi></p>"), QStringLiteral("<p></p>"))
             .replace(QStringLiteral("Mar-04 10:20</p>"), QStringLiteral("Mar-04 10:20</p>") + text(bdi(QStringLiteral("Bob")) + QStringLiteral(" waves")))},
        {"Em", [] { return message(QStringLiteral("/em waves")); },
         bobBlock(QStringLiteral(" infoBlock"), QString()).replace(QStringLiteral("<p><bdi>Bob</bdi></p>"), QStringLiteral("<p></p>"))
             .replace(QStringLiteral("Mar-04 10:20</p>"), QStringLiteral("Mar-04 10:20</p>") + text(bdi(QStringLiteral("Bob")) + QStringLiteral(" waves")))},
        {"Quote", [] { return message(QStringLiteral("/quote x.com #ff00aa")); },
         bobBlock(QStringLiteral(" monospace"), QStringLiteral("<pre><span class='msgText'>x.com #ff00aa</span></pre>"))},
        {"Code", [] { return message(QStringLiteral("/code\tx")); },
         bobBlock(QStringLiteral(" monospace"), QStringLiteral("<pre class='prettyprint'><span class='msgText'>x</span></pre>"))},
        {"CodeWithoutWhitespaceIsText", [] { return message(QStringLiteral("/codex")); },
         bobBlock(QString(), text(QStringLiteral("/codex")))},
        {"MultiLine", [] { return message(QStringLiteral("a\nb")); },
         bobBlock(QStringLiteral(" monospace"), text(QStringLiteral("a<br />b")))},
        {"Exactly800", [=] { return message(a800); }, bobBlock(QString(), text(a800))},
        {"Over800IsCut", [=] { return message(a800 + QStringLiteral("b")); },
         bobBlock(QStringLiteral(" monospace"), text(a750) + expander(QStringLiteral("<pre>"), QString(50, QLatin1Char('a')) + QStringLiteral("b")))},
        {"LongCodeCut", [=] { return message(QStringLiteral("/code ") + a800 + QStringLiteral("b")); },
         bobBlock(QStringLiteral(" monospace"),
                  QStringLiteral("<pre class='prettyprint'><span class='msgText'>") + a750 + QStringLiteral("</span></pre>")
                      + expander(QStringLiteral("<pre class='prettyprint'>"), QString(50, QLatin1Char('a')) + QStringLiteral("b"), true))},
        {"CutKeepsSurrogatePairWhole", [=] { return message(QString(749, QLatin1Char('a')) + smiley + QString(60, QLatin1Char('b'))); },
         bobBlock(QStringLiteral(" monospace"),
                  text(QString(749, QLatin1Char('a')))
                      + expander(QStringLiteral("<pre>"), smiley + QString(60, QLatin1Char('b'))))},
        {"HiddenRestRidesAlongEscaped",
         [=] { return message(a750 + QStringLiteral(" x.com <b> #ff00aa @alice &lt; '\" ") + smiley + QString(40, QLatin1Char('c'))); },
         bobBlock(QStringLiteral(" monospace"),
                  text(a750)
                      + expander(QStringLiteral("<pre>"), QStringLiteral(" x.com &lt;b&gt; #ff00aa @alice &amp;lt; &#39;&quot; ") + smiley
                                                          + QString(40, QLatin1Char('c'))))},
        {"QuotedRestIsVerbatim", [=] { return message(QStringLiteral("/quote ") + a800 + QStringLiteral("b")); },
         bobBlock(QStringLiteral(" monospace"),
                  QStringLiteral("<pre><span class='msgText'>") + a750 + QStringLiteral("</span></pre>")
                      + expander(QStringLiteral("<pre>"), QString(50, QLatin1Char('a')) + QStringLiteral("b"), true))},
        {"CutIsMadeBeforeEscaping", [=] { return message(QString(749, QLatin1Char('a')) + QStringLiteral("&") + a800); },
         bobBlock(QStringLiteral(" monospace"),
                  text(QString(749, QLatin1Char('a')) + QStringLiteral("&amp;")) + expander(QStringLiteral("<pre>"), a800))},
        {"SystemTextIsNeverCut", [=] { return withX(message(a800 + QStringLiteral("b")), QStringLiteral("<type>system</type>")); },
         bobBlock(QStringLiteral(" systemMessage"), text(a800 + QStringLiteral("b")))},
        {"Mentions",
         [] { return message(QStringLiteral("@alice @al @all @here @zindle @me @ALL @bob")); },
         bobBlock(QString(), text(mention(QStringLiteral("alice"), QStringLiteral(" atTagClickable"), true) + QLatin1Char(' ')
                                  + mention(QStringLiteral("al"), QStringLiteral(" atTagClickable"), true) + QLatin1Char(' ')
                                  + mention(QStringLiteral("all"), QStringLiteral(" atTagMe"), false) + QLatin1Char(' ')
                                  + mention(QStringLiteral("here"), QStringLiteral(" atTagMe"), false) + QLatin1Char(' ')
                                  + mention(QStringLiteral("zindle"), QStringLiteral(" atTagMe"), false) + QLatin1Char(' ')
                                  + mention(QStringLiteral("me"), QStringLiteral(" atTagMe"), false)
                                  + QStringLiteral(" @ALL @bob")))},
        {"MentionsAreMarkedWhole", [] { return message(QStringLiteral("@alicex @al")); },
         bobBlock(QString(), text(QStringLiteral("@alicex ") + mention(QStringLiteral("al"), QStringLiteral(" atTagClickable"), true)))},
        {"MentionInsideEmail", [] { return message(QStringLiteral("x@al.yz")); },
         bobBlock(QString(), text(QStringLiteral("x") + mention(QStringLiteral("al"), QStringLiteral(" atTagClickable"), true)
                                  + QStringLiteral(".yz")))},
        {"ColourPreview", [] { return message(QStringLiteral("#ff00aa a#ff00aa /#ff00aa #ff00aa1")); },
         bobBlock(QString(), text(QStringLiteral("#ff00aa <u class='hexPreview' style='background-color: #ff00aa'>&nbsp;</u> "
                                                 "a#ff00aa /#ff00aa #ff00aa1")))},
        // A colour value is looked for in a window of 64 characters; an emoji that straddles
        // its end is no reason to miss the value.
        {"ColourPreviewBeforeAnEmojiAtItsWindowsEnd",
         [=] {
             // The colour and its blank are 8 units and the x run 55, so the emoji fills units 63
             // and 64 and a window over units 0 to 63 ends in its middle. The second colour starts
             // at unit 66; its own 12 units, a blank and 50 y put the next emoji at 129 and 130,
             // across the end of the window from 66 to 129. Both values must still get their
             // swatch.
             return message(QStringLiteral("#ff00aa ") + QString(55, QLatin1Char('x')) + smiley + QStringLiteral(" rgb(1, 2, 3) ")
                            + QString(50, QLatin1Char('y')) + smiley);
         },
         bobBlock(QString(), text(QStringLiteral("#ff00aa <u class='hexPreview' style='background-color: #ff00aa'>&nbsp;</u> ")
                                  + QString(55, QLatin1Char('x')) + QStringLiteral("<span class='emoji'>") + smiley
                                  + QStringLiteral("</span> rgb(1, 2, 3) <u class='hexPreview' style='background-color: "
                                                   "rgb(1, 2, 3)'>&nbsp;</u> ")
                                  + QString(50, QLatin1Char('y')) + QStringLiteral("<span class='emoji'>") + smiley
                                  + QStringLiteral("</span>")))},
        {"Links", [] { return message(QStringLiteral("see example.com and https://x.org/a=b")); },
         bobBlock(QString(), text(QStringLiteral("see ") + link(QStringLiteral("http://example.com"), QStringLiteral("example.com"))
                                  + QStringLiteral(" and ")
                                  + link(QStringLiteral("https://x.org/a=b"), QStringLiteral("https:<wbr>/<wbr>/x.org<wbr>/a<wbr>=b"))))},
        // Text that leaves direction overrides open is closed and isolated (escapes and all);
        // text without them stays as it is.
        {"OverrideLeftOpenInTextIsClosedAndIsolated", [] { return message(QStringLiteral("a\u202e<b x.com \u2067c\u2069 d")); },
         bobBlock(QString(), text(bdi(QStringLiteral("a\u202e&lt;b \u202c")) + link(QStringLiteral("http://x.com"), QStringLiteral("x.com"))
                                  + bdi(QStringLiteral(" \u2067c\u2069 d"))))},
        {"OverrideEndedInTextIsStillIsolated", [] { return message(QStringLiteral("@al \u202eb\u202c c")); },
         bobBlock(QString(), text(mention(QStringLiteral("al"), QStringLiteral(" atTagClickable"), true)
                                  + bdi(QStringLiteral(" \u202eb\u202c c"))))},
        // Pieces are found on the raw text, one after another: none lands inside another's markup.
        {"MentionInsideALinkIsPartOfTheLink", [] { return message(QStringLiteral("http://x.com/a@all b")); },
         bobBlock(QString(), text(link(QStringLiteral("http://x.com/a@all"), QStringLiteral("http:<wbr>/<wbr>/x.com<wbr>/a@all"))
                                  + QStringLiteral(" b")))},
        {"EmoticonAndColourInsideALink", [] { return message(QStringLiteral("x.com/:p?c=#ff00aa ok")); },
         bobBlock(QString(), text(link(QStringLiteral("http://x.com/:p?c=#ff00aa"), QStringLiteral("x.com<wbr>/:p?c<wbr>=#ff00aa"))
                                  + QStringLiteral(" ok")))},
        {"KnownNameAfterTheAtOfAnEmailIsAMention", [] { return message(QStringLiteral("bob@al.com bob@x.com")); },
         bobBlock(QString(), text(QStringLiteral("bob") + mention(QStringLiteral("al"), QStringLiteral(" atTagClickable"), true)
                                  + QStringLiteral(".com ")
                                  + bdi(QStringLiteral("<a target=\"_blank\" href=\"mailto:bob@x.com\" title=\"Email bob@x.com\">bob@x.com</a>"))))},
        {"EscapedOnce", [] { return message(QStringLiteral("a<b & \"c\" 'd' &amp;")); },
         bobBlock(QString(), text(QStringLiteral("a&lt;b &amp; &quot;c&quot; &#39;d&#39; &amp;amp;")))},
        {"LineSeparatorsAreLineBreaks", [] { return message(QString::fromUtf8("a\u2028b\u2029c")); },
         bobBlock(QString(), text(QStringLiteral("a<br />b<br />c")))},
        {"LineSeparatorInCodeIsALineFeed", [] { return message(QString::fromUtf8("/code a\u2028b")); },
         bobBlock(QStringLiteral(" monospace"), QStringLiteral("<pre class='prettyprint'><span class='msgText'>a\nb</span></pre>"))},
        {"AngryEmoticon", [] { return message(QStringLiteral(">:-( x")); },
         bobBlock(QString(), text(QStringLiteral("<img src='qrc:/emoticons/angry.png' title='&gt;:-(' width='20' height='20' /> x")))},
        {"Emoticon", [] { return message(QStringLiteral("hi :) a:)")); },
         bobBlock(QString(), text(QStringLiteral("hi <img src='qrc:/emoticons/smile.png' title=':)' width='20' height='20' /> a:)")))},
        {"EmojiEveryOccurrenceOnce", [=] { return message(smiley + smiley + QStringLiteral("x") + smiley); },
         bobBlock(QString(), text(QString(QStringLiteral("<span class='emoji'>%1</span><span class='emoji'>%1</span>x<span "
                                                         "class='emoji'>%1</span>")).arg(smiley)))},
        {"SystemWithColour", [] { return withX(message(QStringLiteral("note")), QStringLiteral("<type>system</type><color>red</color>")); },
         bobBlock(QStringLiteral(" systemMessage red"), text(QStringLiteral("note")))},
        {"SystemHtmlFromTheRoom",
         [] {
             // A sender without an occupant name is the room itself, so its html is rendered. Bold
             // survives the filter, the script goes together with its content, and the name
             // paragraph is empty because there is no occupant to name.
             return withX(message(QStringLiteral("<b>bold</b><script>alert(1)</script>"), QStringLiteral("m1"),
                                  QStringLiteral("room@conference.localhost")),
                          QStringLiteral("<type>system</type><message_format>html</message_format>"));
         },
         block(QStringLiteral("id='m1' userid='2' "), QStringLiteral(" them systemMessage 2"), QString(), text(QStringLiteral("<b>bold</b>")))},
        {"SystemHtmlFromAUserIsText",
         [] { return withX(message(QStringLiteral("<b>bold</b>")), QStringLiteral("<type>system</type><message_format>html</message_format>")); },
         bobBlock(QStringLiteral(" systemMessage"), text(QStringLiteral("&lt;b&gt;bold&lt;/b&gt;")))},
        {"InfoLine",
         [] {
             // An info line carries an address as its id, and the block turns that into a name
             // attribute with the prefix presence_ in place of an id.
             ZinMessage m(message(QStringLiteral("joined"), QStringLiteral("alice@localhost")));
             m.setZinType(ZinMessage::Info);
             // Converted to the base class, as make returns one. The info type has to live in what
             // QXmppMessage itself holds, otherwise the row would render as an ordinary text.
             return QXmppMessage(m);
         },
         block(QStringLiteral("name='presence_alice@localhost' "), QStringLiteral(" them infoBlock"), QString(),
               text(bdi(QStringLiteral("Bob")) + QStringLiteral("joined"))),
         ""},
        {"InfoLineShortensALongName",
         [] {
             // The body starts with a blank because the name and the body of an info line are
             // joined without one, as "Bobjoined" in the row above shows. Of the 1000 letters in
             // the name 32 remain, followed by an ellipsis.
             ZinMessage m(message(QStringLiteral(" left the room."), QStringLiteral("alice@localhost"),
                                  QStringLiteral("room@conference.localhost/") + QString(1000, QLatin1Char('n'))));
             m.setZinType(ZinMessage::Info);
             return QXmppMessage(m);
         },
         block(QStringLiteral("name='presence_alice@localhost' "), QStringLiteral(" them infoBlock"), QString(),
               text(bdi(QString(32, QLatin1Char('n')) + QChar(0x2026)) + QStringLiteral(" left the room."))),
         ""},
        {"MeLineShortensALongNameBeforeEscapingAndKeepsPairsWhole",
         [=] {
             // The name begins with 30 ampersands and an x, 31 units, so a limit of 32 would split
             // the emoji; it is dropped whole and the ellipsis follows the x. Each ampersand
             // counts as one unit. Had the name been escaped first, the limit would have been
             // reached after six of them and in the middle of the seventh.
             return message(QStringLiteral("/me waves"), QStringLiteral("m1"),
                            QStringLiteral("room@conference.localhost/") + QString(30, QLatin1Char('&')) + QLatin1Char('x')
                                + smiley + QStringLiteral("tail"));
         },
         bobBlock(QStringLiteral(" infoBlock"), QString()).replace(QStringLiteral("<p><bdi>Bob</bdi></p>"), QStringLiteral("<p></p>"))
             .replace(QStringLiteral("Mar-04 10:20</p>"),
                      QStringLiteral("Mar-04 10:20</p>")
                          + text(bdi(QStringLiteral("&amp;").repeated(30) + QLatin1Char('x') + QChar(0x2026)) + QStringLiteral(" waves")))},
        {"NameIsEscaped", [] { return message(QStringLiteral("x"), QStringLiteral("m1"), QStringLiteral("room@conference.localhost/<b>'")); },
         block(QStringLiteral("id='m1' userid='2' "), QStringLiteral(" them 2"), QStringLiteral("&lt;b&gt;&#39;"), text(QStringLiteral("x")))},
        {"UnsafeIdIsLeftOut", [] { return message(QStringLiteral("x"), QStringLiteral("a' onclick='x")); },
         block(QStringLiteral("userid='2' "), QStringLiteral(" them 2"), QStringLiteral("Bob"), text(QStringLiteral("x")))},
        {"File", [] { return withX(message(QString()), fileX(QStringLiteral("photo.GIF"), QStringLiteral("1536"))); },
         bobBlock(QStringLiteral(" fileBlock"),
                  fileLine(QStringLiteral("image.png"), QStringLiteral("photo.GIF"), QStringLiteral("1.5 KB")) + shownThumbnail
                      + QStringLiteral("<p>look</p>"))},
        {"GifStartsHidden", [] { return withX(message(QString()), fileX(QStringLiteral("a.gif"), QStringLiteral("x"))); },
         bobBlock(QStringLiteral(" fileBlock"),
                  fileLine(QStringLiteral("image.png"), QStringLiteral("a.gif"), QString()) + hiddenThumbnail + QStringLiteral("<p>look</p>"))},
        {"FileWithoutThumbnailFromElsewhere",
         [] { return withX(message(QString()), fileX(QStringLiteral("r.pdf"), QStringLiteral("10"), QStringLiteral("https://evil.example/t"))); },
         bobBlock(QStringLiteral(" fileBlock"),
                  fileLine(QStringLiteral("pdf.png"), QStringLiteral("r.pdf"), QStringLiteral("10.0 bytes")) + QStringLiteral("<p>look</p>"))},
        {"FileWithoutExtension", [] { return withX(message(QString()), fileX(QStringLiteral("README."), QStringLiteral("1"))); },
         bobBlock(QStringLiteral(" fileBlock"), QString())},
        {"ImagePreview",
         [] {
             // The page address and the picture address are separate fields: the first becomes the
             // link, the second the source of the picture. A picture ending in .gif starts folded,
             // as it does for files.
             return withX(message(QStringLiteral("pic")),
                          QStringLiteral("<metadata><type>image</type><url>https://i.example/p</url><image>https://localhost/p.gif</image></metadata>"));
         },
         bobBlock(QStringLiteral(" linkBlock"),
                  text(QStringLiteral("pic"))
                      + QStringLiteral("<div class='preview'><a class='hide' onClick='javascript:imagePreviewToggle(parentNode)'><img "
                                       "src='qrc:/icons/arrow_drawer_down.png'></a><div class='image'><a class='linkImage' name='link' "
                                       "href='https://i.example/p'><img class='thumbnail' src='https://localhost/p.gif' style='display: none;' "
                                       "/></a><p  class='hiddenImage'><a class='imageToggle' href='javascript:;'>Image hidden</a></p></div></div>"))},
        {"StatusPreview",
         [] {
             // The fields are decoded by the XML parser and escaped again on the way out, so the
             // ampersand in the name appears as one entity and not as a doubled one. The creation
             // time is read in the service's format and written in a shorter one. The link on the
             // screen name is built from that name, not taken from the url field.
             return withX(message(QStringLiteral("t")),
                          QStringLiteral("<metadata><type>twitter_status</type><url>https://t.example/s/1</url><name>A &amp; B</name>"
                                         "<screen_name>ab</screen_name><profile_image_url>https://localhost/a.png</profile_image_url>"
                                         "<created_at>Wed Mar 04 09:00:00 +0000 2015</created_at><text>said &lt;x&gt;</text></metadata>"));
         },
         bobBlock(QStringLiteral(" linkBlock"),
                  text(QStringLiteral("t"))
                      + QStringLiteral("<div class='preview'><a class='linkImage' name='link' href='https://t.example/s/1'><img height='48' "
                                       "width='48' src='https://localhost/a.png' /></a><p>said &lt;x&gt;</p><p class='linkDesc'>&ndash; "
                                       "A &amp; B (@<a href='http://twitter.com/ab'>ab</a>) &mdash; 4 Mar 2015 09:00:00</p></div>"))},
        {"ProfilePreview",
         [] {
             // The profile picture lies on a host that is not accepted, so its source is empty,
             // but the image element and its fixed size stay. Unlike in the status preview, the
             // link on the screen name uses the url field.
             return withX(message(QStringLiteral("t")),
                          QStringLiteral("<metadata><type>twitter_user</type><url>https://t.example/ab</url><name>A</name>"
                                         "<screen_name>ab</screen_name><profile_image_url>https://elsewhere/a.png</profile_image_url>"
                                         "<followers>12</followers></metadata>"));
         },
         bobBlock(QStringLiteral(" linkBlock"),
                  text(QStringLiteral("t"))
                      + QStringLiteral("<div class='preview'><a class='linkImage' name='link' href='https://t.example/ab'><img height='48' "
                                       "width='48' src='' /></a><p>A (@<a href='https://t.example/ab'>ab</a>)</p><p class='linkDesc'>12 "
                                       "followers</p></div>"))},
        {"VideoPreview",
         [] {
             // The view count is no number and is shown as 0; the line with it is still written.
             return withX(message(QStringLiteral("v")),
                          QStringLiteral("<metadata><type>video</type><url>https://v.example/1</url><thumb>https://localhost/v.jpg</thumb>"
                                         "<title>T</title><views>x</views><author>Au</author></metadata>"));
         },
         bobBlock(QStringLiteral(" linkBlock"),
                  text(QStringLiteral("v"))
                      + QStringLiteral("<div class='preview'><a class='linkImage' href='https://v.example/1'><img "
                                       "src='https://localhost/v.jpg'></a><p class='linkTitle'>T</p><p class='linkDesc'>0 views<br>Au</p></div>"))},
        {"PagePreview",
         [] {
             // The only preview here laid out as a table. The heading comes from header_text and
             // the line under it from desc; the url field does not appear in the result.
             return withX(message(QStringLiteral("p")),
                          QStringLiteral("<metadata><type>link</type><url>https://p.example/</url><favicon_url>https://localhost/f.ico</favicon_url>"
                                         "<desc>D</desc><header_text>H</header_text></metadata>"));
         },
         bobBlock(QStringLiteral(" linkBlock"),
                  text(QStringLiteral("p"))
                      + QStringLiteral("<div class='preview'><table class='linkPreview' cellspacing='0'><tbody><tr><td><img class='icon' "
                                       "src='https://localhost/f.ico'></td><td><p><span class='linkTitle'>H</span></p><p "
                                       "class='linkDesc'>D</p></td></tr></tbody></table></div>"))},
        {"UnknownPreviewTypeIsText",
         [] { return withX(message(QStringLiteral("tw")), QStringLiteral("<metadata><type>tweet</type></metadata>")); },
         bobBlock(QStringLiteral(" linkBlock"), text(QStringLiteral("tw")))},
        {"RichText",
         [] {
             // When XHTML is present the body is not shown. The filter works at three levels:
             // attributes such as style and onclick are dropped from elements that stay, an
             // address with a refused scheme goes while its link text remains, and an unknown
             // element is replaced by its content. Only the script loses its content as well.
             QXmppMessage m = message(QStringLiteral("plain"));
             m.setXhtml(QStringLiteral("<p style='color:red' onclick='x()'>hi <a href='https://a.example/?q=1&amp;r=2'>a</a>"
                                       "<a href='javascript:alert(1)'>b</a><script>alert(1)</script><img src='https://i/x.png' "
                                       "width='10' onerror='alert(1)'/><custom>kept</custom></p>"));
             return m;
         },
         bobBlock(QString(), QStringLiteral("<div><p>hi <a href=\"https://a.example/?q=1&amp;r=2\">a</a><a>b</a><img "
                                            "src=\"https://i/x.png\" width=\"10\"/>kept</p></div>"))},
        {"MalformedRichTextIsEmpty",
         [] {
             // An unclosed element makes the XHTML unparsable. The cell is then empty: the body is
             // not used in its place, and nothing of the broken markup gets through.
             QXmppMessage m = message(QStringLiteral("plain"));
             m.setXhtml(QStringLiteral("<p>open"));
             return m;
         },
         bobBlock(QString(), QString())},
    };
    return c;
}

class MessageParserTest : public ::testing::TestWithParam<Case>
{
protected:
    // Once for the whole suite. The single tests further down call it themselves, because each may
    // be run alone through a filter; in a full run it is therefore called several times in one
    // process.
    static void SetUpTestSuite() { Utils::initialize(); }
};

// The nick is empty and the file flag is null, so this covers the path where the name comes from
// the sender's address and nobody asks about files. Comparing as std::string lets the framework
// print both texts readably on a mismatch.
TEST_P(MessageParserTest, RendersTheExactBlock)
{
    // A parser for each row, so nothing one message leaves in it can change the next result.
    MessageParser parser(std::make_unique<FixedRenderContext>());
    const Case &c = GetParam();
    EXPECT_EQ(parser.messageToHtml(c.make(), QString(), nullptr, c.senderId).toStdString(), c.expected.toStdString());
}

// Uses the name field in place of the running index, so a failing row can be found and filtered by
// name.
INSTANTIATE_TEST_SUITE_P(Kinds, MessageParserTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

TEST(MessageParserFlags, FileMessagesSetTheFlagAndOthersLeaveIt)
{
    Utils::initialize();
    MessageParser parser(std::make_unique<FixedRenderContext>());
    // The caller has to initialise the flag: a message without a file leaves it as it was, so the
    // first expectation holds only because it starts as false.
    bool hasFile = false;
    parser.messageToHtml(message(QStringLiteral("x")), QString(), &hasFile);
    EXPECT_FALSE(hasFile);
    // The same variable is passed again, now expecting the parser to write to it. The body is
    // empty, so the file extension alone has to be enough.
    parser.messageToHtml(withX(message(QString()), fileX(QStringLiteral("a.png"), QStringLiteral("1"))), QString(), &hasFile);
    EXPECT_TRUE(hasFile);
}

TEST(MessageParserFlags, BuiltinEmoticonsFollowThePreference)
{
    Utils::initialize();
    // The argument switches the built-in emoticons off in the context. The smiley then stays plain
    // text, where the table's Emoticon case gets an image.
    MessageParser parser(std::make_unique<FixedRenderContext>(false));
    EXPECT_EQ(parser.messageToHtml(message(QStringLiteral("hi :)")), QString(), nullptr, "2").toStdString(),
              bobBlock(QString(), text(QStringLiteral("hi :)"))).toStdString());
}

// Stores the service's emoticon "(party)" in the process-wide table; answers its markup.
QString storedPartyEmoticon()
{
    // The shortcut is stored with a capital and without parentheses, while the texts write it as
    // (party) or (PARTY): the lookup adds the parentheses and ignores case. The title in the
    // markup is always the lower-case form, with the parentheses as entities.
    Emoticon emoticon;
    emoticon.width = 16;
    emoticon.height = 12;
    emoticon.path = QStringLiteral("party.png");
    emoticon.shortcut = QStringLiteral("Party");
    // Goes into a table shared by the process, with nothing to take it out again. Tests that run
    // later in the same process therefore know this shortcut too and should not use it as an
    // example of an unknown one.
    EmoticonTable::store(emoticon);
    // The folder of the table varies from machine to machine, so it is read at run time, and it is
    // escaped because it stands inside a quoted attribute.
    return QStringLiteral("<img src='%1/party.png' width='16' height='12' title='&lpar;party&rpar;' />")
        .arg(htmlEscape(EmoticonTable::path()));
}

// The service's emoticons show whatever the preference, also right after another piece.
TEST(MessageParserFlags, ServiceEmoticonsFromTheSessionTable)
{
    Utils::initialize();
    // Has to come before the rendering below, since the parser finds the emoticon only once it is
    // in the table.
    const QString image = storedPartyEmoticon();
    // Built-in emoticons are off here, which shows that the preference does not reach the stored
    // ones.
    MessageParser parser(std::make_unique<FixedRenderContext>(false));
    // In "((PARTY)" the first parenthesis stays text and the search succeeds at the second. A
    // blank inside the parentheses or a name that was not stored leaves the characters alone.
    EXPECT_EQ(parser.messageToHtml(message(QStringLiteral("(party) ((PARTY) (party x) (none)")), QString(), nullptr, "2").toStdString(),
              bobBlock(QString(), text(image + QStringLiteral(" (") + image + QStringLiteral(" (party x) (none)"))).toStdString());
}

// Every spelling found where no word character touches it, the first in table order where
// spellings share a start, and runs of possible starts that are none.
TEST(MessageParserFlags, BuiltinEmoticonSpellings)
{
    Utils::initialize();
    MessageParser parser(std::make_unique<FixedRenderContext>());
    // The title is inserted as given, so a spelling with a quote in it has to be passed already
    // escaped, as the crying face does.
    const auto image = [](const char *file, const char *title) {
        return QStringLiteral("<img src='qrc:/emoticons/%1' title='%2' width='20' height='20' />")
            .arg(QLatin1String(file), QLatin1String(title));
    };
    // Some spellings are here for what they must not become. A letter on either side keeps :-| as
    // text, and :-( has no image of its own although the angry face ends in it. In "((((oops)"
    // three parentheses pass as text before the fourth starts a match. "(oops)(thumbsup)" gives
    // two images, since a parenthesis is no word character.
    const struct {
        const char *body;
        QString cell;
    } cases[] = {
        {":| :-| :-|x x:-|", image("straightface.png", ":|") + QLatin1Char(' ') + image("straightface.png", ":|")
                                 + QStringLiteral(" :-|x x:-|")},
        {":-D :D :-) :-( :-* ;-)", image("bigsmile.png", ":-D") + QLatin1Char(' ') + image("bigsmile.png", ":D")
                                       + QLatin1Char(' ') + image("smile.png", ":-)") + QStringLiteral(" :-( ")
                                       + image("kiss.png", ":-*") + QLatin1Char(' ') + image("wink.png", ";-)")},
        {"O:) 8-) 8) =) (oops)(thumbsup)", image("innocent.png", "O:)") + QLatin1Char(' ') + image("cool.png", "8-)")
                                                + QLatin1Char(' ') + image("cool.png", "8)") + QLatin1Char(' ')
                                                + image("smile.png", "=)") + QLatin1Char(' ') + image("oops.png", "(oops)")
                                                + image("thumbs_up.png", "(thumbsup)")},
        {"((((oops) (thumbs) :'( :\\_", QStringLiteral("(((") + image("oops.png", "(oops)") + QStringLiteral(" (thumbs) ")
                                            + image("cry.png", ":&#39;(") + QStringLiteral(" :\\_")},
    };
    // One parser serves all rows, so this also shows that rendering one text leaves nothing behind
    // for the next.
    for (const auto &c : cases) {
        EXPECT_EQ(parser.messageToHtml(message(QString::fromLatin1(c.body)), QString(), nullptr, "2").toStdString(),
                  bobBlock(QString(), text(c.cell)).toStdString())
            << c.body;
    }
}

// Past the cap of its kind an address stays text, and neither mentions nor anything else are
// found inside it.
TEST(MessageParserLinkCap, WordsPastTheCapStayText)
{
    Utils::initialize();
    MessageParser parser(std::make_unique<FixedRenderContext>());
    // The link is a pattern filled with a running number to make distinct addresses. The word past
    // the cap contains things that are pieces elsewhere, such as a mention, a colour or an
    // emoticon, to show that the whole word is skipped and not just its start.
    const struct {
        const char *name;
        QString link;
        QString past;
        QString pastShown;
    } cases[] = {
        {"Web", QStringLiteral("http://x.com/%1"), QStringLiteral("http://x.com/a@all#ff00aa"), QStringLiteral("http://x.com/a@all#ff00aa")},
        {"Bare", QStringLiteral("h%1.com"), QStringLiteral("x.com/a@alice:)"), QStringLiteral("x.com/a@alice:)")},
        {"Email", QStringLiteral("bob%1@x.com"), QStringLiteral("bob@al.com"), QStringLiteral("bob@al.com")},
        {"WebEscaped", QStringLiteral("https://x.org/%1"), QStringLiteral("https://x.org/<@here>"), QStringLiteral("https://x.org/&lt;@here&gt;")},
    };
    for (const auto &c : cases) {
        QStringList words;
        // Uses up the cap exactly, so the word added after the loop is the first one beyond it.
        // The joined text has to stay within 800 characters: a longer one is cut, its rest is not
        // marked up, and the count below would no longer match.
        for (int i = 0; i < LinkScanner::maxLinksPerKind; ++i)
            words << c.link.arg(i);
        const QString html = parser.messageToHtml(message(words.join(QLatin1Char(' ')) + QLatin1Char(' ') + c.past),
                                                  QString(), nullptr, "2");
        // Equality checks both directions: every filler word became a link and the extra one did
        // not.
        EXPECT_EQ(html.count(QStringLiteral("<a ")), LinkScanner::maxLinksPerKind) << c.name;
        EXPECT_FALSE(html.contains(QStringLiteral("atTag"))) << c.name;
        // Ties the plain word to its place, directly after the last link and at the end of the
        // paragraph, so a copy of it somewhere else in the markup would not do.
        EXPECT_TRUE(html.contains(QStringLiteral("</a></bdi> ") + c.pastShown + QStringLiteral("</p>"))) << c.name << html.toStdString();
    }
}

// Characters where no piece may start pass on as text without each kind of piece being looked
// for: pieces right after other pieces, inside words and after blanks other than spaces are
// still found, and none where a word character touches them.
TEST(MessageParserPieces, FoundWhereverTheyMayStart)
{
    Utils::initialize();
    // Stored before the rows are built, because two of the strings below contain its markup and
    // the parser must know it when they are rendered.
    const QString party = storedPartyEmoticon();
    MessageParser parser(std::make_unique<FixedRenderContext>());
    const auto builtin = [](const char *file, const char *title) {
        return QStringLiteral("<img src='qrc:/emoticons/%1' title='%2' width='20' height='20' />").arg(QLatin1String(file), QLatin1String(title));
    };
    // A colour keeps its text and gets a swatch after it, so the value appears twice: once for
    // reading and once in the style.
    const auto preview = [](const QString &colour) {
        return colour + QStringLiteral(" <u class='hexPreview' style='background-color: ") + colour + QStringLiteral("'>&nbsp;</u>");
    };
    const QString al = mention(QStringLiteral("al"), QStringLiteral(" atTagClickable"), true);
    const QString xCom = link(QStringLiteral("http://x.com"), QStringLiteral("x.com"));
    // The first row shows how far a touching word character reaches. After the mention, the
    // underscore belongs to the word "_https", so no address can start at the scheme; the search
    // succeeds only at the host name after the slashes, and the link gets the default scheme. The
    // row with an em space, a no-break space and an ideographic space checks that each of them
    // separates words like an ordinary blank.
    const struct {
        QString body;
        QString cell;
    } cases[] = {
        {QStringLiteral("@al_https://x.com/a b"),
         al + QStringLiteral("_https://") + link(QStringLiteral("http://x.com/a"), QStringLiteral("x.com<wbr>/a")) + QStringLiteral(" b")},
        {QStringLiteral("x@al.com_x.com"), QStringLiteral("x") + al + QStringLiteral(".") + link(QStringLiteral("http://com_x.com"), QStringLiteral("com_x.com"))},
        {QStringLiteral("www.example.org/a_b is_x.com"),
         link(QStringLiteral("http://www.example.org/a_b"), QStringLiteral("www.example.org<wbr>/a_b")) + QStringLiteral(" ")
             + link(QStringLiteral("http://is_x.com"), QStringLiteral("is_x.com"))},
        {QStringLiteral("a:) (c) x(c) 8) O:) ;)"),
         QStringLiteral("a:) (c) x(c) ") + builtin("cool.png", "8)") + QStringLiteral(" ") + builtin("innocent.png", "O:)")
             + QStringLiteral(" ") + builtin("wink.png", ";)")},
        {QStringLiteral("x(party) (party)x"), QStringLiteral("x") + party + QStringLiteral(" ") + party + QStringLiteral("x")},
        {QStringLiteral("ab#ff00aa x#ff00aa_ (#ff00aa) xrgb(1,2,3) hsl(1, 2%, 3%)"),
         QStringLiteral("ab#ff00aa x#ff00aa_ (") + preview(QStringLiteral("#ff00aa")) + QStringLiteral(") xrgb(1,2,3) ")
             + preview(QStringLiteral("hsl(1, 2%, 3%)"))},
        {QStringLiteral("em") + QChar(0x2003) + QStringLiteral("x.com") + QChar(0x00a0) + QStringLiteral("x.com") + QChar(0x3000) + QStringLiteral("bob@x.com"),
         QStringLiteral("em") + QChar(0x2003) + xCom + QChar(0x00a0) + xCom + QChar(0x3000)
             + bdi(QStringLiteral("<a target=\"_blank\" href=\"mailto:bob@x.com\" title=\"Email bob@x.com\">bob@x.com</a>"))},
        {QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("x.com ") + QChar(0x2600) + QStringLiteral("@al"),
         QStringLiteral("<span class='emoji'>") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("</span>") + xCom
             + QStringLiteral(" <span class='emoji'>") + QChar(0x2600) + QStringLiteral("</span>") + al},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parser.messageToHtml(message(c.body), QString(), nullptr, "2").toStdString(), bobBlock(QString(), text(c.cell)).toStdString())
            << c.body.toStdString();
    }
}

// A long rest comes in parts cut at blanks, the second hidden whole, and rides along as text:
// shown, each part marks up at most 100 pieces and shows the rest of its text plain.
TEST(MessageParserLongText, TheRestComesInPartsOfBoundedMarkupWhenShown)
{
    Utils::initialize();
    MessageParser parser(std::make_unique<FixedRenderContext>());
    // The 750 letters fill the visible part exactly, so the 2000 mentions, 10000 characters, are
    // all hidden text.
    const QString html = parser.messageToHtml(message(QString(750, QLatin1Char('a')) + QStringLiteral("@all ").repeated(2000)),
                                              QString(), nullptr, "2");
    EXPECT_EQ(html.count(QStringLiteral("class='hiddenText'")), 2);
    // Hidden text is sent without markup, so no mention may be marked before its part is shown.
    EXPECT_FALSE(html.contains(QStringLiteral("atTag")));
    const QString shown = withHiddenPartsShown(parser, html);
    // Two parts at 100 pieces each give 200, out of 2000 mentions in the text. A limit for the
    // whole message would give 100.
    EXPECT_EQ(shown.count(QStringLiteral("<span class='atTag")), 200);
    // The border between the parts: the first ends with a plain mention, being past its limit, and
    // the second begins with a marked one, so the count starts again for each part. The cut falls
    // after a blank and splits no word.
    EXPECT_TRUE(shown.contains(QStringLiteral("@all </span></pre><pre class='hiddenText'><bdi><span class='atTag")));
    // Inside a part, the step from the last marked mention to the plain ones.
    EXPECT_TRUE(shown.contains(QStringLiteral("</span></bdi> @all @all")));
}

// Shown, a hidden part is marked up as its text would be: everything for text, mentions only
// for quotations and code; the text comes back exactly, entities typed into it included.
TEST(MessageParserLongText, HiddenPartsShowWhatTheirTextShows)
{
    Utils::initialize();
    MessageParser parser(std::make_unique<FixedRenderContext>());
    // Puts the cut right before the rest, so the hidden part is exactly the rest and can be
    // compared as a whole.
    const QString a750(750, QLatin1Char('a'));
    const QString smiley = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The text before the emoji is 34 units, and with the emoji, a blank and 60 letters the rest
    // comes to 97. That makes 847 in all. Without the letters the message would stay under 800 and
    // nothing would be hidden.
    const QString rest = QStringLiteral(" x.com <b> #ff00aa @alice &lt; '\" ") + smiley + QLatin1Char(' ') + QString(60, QLatin1Char('c'));
    const QString alice = mention(QStringLiteral("alice"), QStringLiteral(" atTagClickable"), true);
    // Every kind of piece in the rest is marked. The entity typed by the sender comes out with its
    // ampersand escaped once, which shows that the hidden text was unescaped exactly once before
    // it was rendered again.
    const QString marked = QStringLiteral(" ") + link(QStringLiteral("http://x.com"), QStringLiteral("x.com"))
        + QStringLiteral(" &lt;b&gt; #ff00aa <u class='hexPreview' style='background-color: #ff00aa'>&nbsp;</u> ") + alice
        + QStringLiteral(" &amp;lt; &#39;&quot; <span class='emoji'>") + smiley + QStringLiteral("</span> ") + QString(60, QLatin1Char('c'));
    // For quotations and code only the mention is marked; the address, the colour and the emoji
    // stay as typed.
    const QString verbatim = QStringLiteral(" x.com &lt;b&gt; #ff00aa ") + alice + QStringLiteral(" &amp;lt; &#39;&quot; ") + smiley
        + QLatin1Char(' ') + QString(60, QLatin1Char('c'));
    // The row for /me uses 749 letters because the blank after the command stays in front of the
    // text and counts towards the 750. For /quote and /code that blank is removed with the
    // command, so they take the full run.
    const struct {
        const char *name;
        QString body;
        QString part;
    } cases[] = {
        {"text", a750 + rest, marked},
        {"me", QStringLiteral("/me ") + a750.left(749) + rest, marked},
        {"quote", QStringLiteral("/quote ") + a750 + rest, verbatim},
        {"code", QStringLiteral("/code ") + a750 + rest, verbatim},
    };
    for (const auto &c : cases) {
        const QString html = parser.messageToHtml(message(c.body), QString(), nullptr, "2");
        // Checked before showing: the address in the rest must not have become a link yet.
        EXPECT_FALSE(html.contains(QStringLiteral("<a target"))) << c.name;
        const QString shown = withHiddenPartsShown(parser, html);
        // The expected class follows from which of the two results the row names. Searching for
        // the opening class, the part and the closing tags in one string makes sure the part holds
        // nothing else.
        EXPECT_TRUE(shown.contains(QStringLiteral("class='hiddenText") + (c.part == verbatim ? QStringLiteral(" verbatim'>") : QStringLiteral("'>"))
                                   + c.part + QStringLiteral("</span></pre>")))
            << c.name << " " << shown.toStdString();
    }
}

// The page takes a long text without the markup of its hidden parts, each part's element left
// empty: put back in order, the parts give the rendered markup again, whatever the text looks
// like, in a block alone or in a history of blocks.
TEST(MessageParserLongText, HiddenPartsLiftOutWhole)
{
    Utils::initialize();
    MessageParser parser(std::make_unique<FixedRenderContext>());
    const auto rendered = [&](const QString &body) { return parser.messageToHtml(message(body), QString(), nullptr, "2"); };
    // Text that spells out the tags used to find hidden parts. The parser escapes it, so lifting
    // the parts out must not mistake it for the real elements.
    const QString lookAlikes = QStringLiteral("</pre> </span></pre> <span style='display: none;' class='hiddenText'> "
                                              "<pre style='display: none;' class='hiddenText'> @all x.com ");
    // The number of parts grows with the length. The 1500 characters of the second row give 1, the
    // 51000 of the third give 7, and the code, 900 lines of 26 characters, gives 3. The history
    // joins a text, a short message and code, so its 4 parts are 1, 0 and 3.
    const struct {
        const char *name;
        QString html;
        int parts;
    } cases[] = {
        {"short", rendered(QStringLiteral("hello @all")), 0},
        {"one part", rendered(QStringLiteral("word ").repeated(300)), 1},
        {"many parts", rendered(QStringLiteral("@all x.com/a see ").repeated(3000)), 7},
        {"code", rendered(QStringLiteral("/code ") + QStringLiteral("int x = 1; // <i>note</i>\n").repeated(900)), 3},
        {"text like the markup", rendered(lookAlikes.repeated(300)), 5},
        {"history", rendered(QStringLiteral("word ").repeated(300)) + rendered(QStringLiteral("hello"))
                        + rendered(QStringLiteral("/code ") + QStringLiteral("int x = 1; // <i>note</i>\n").repeated(900)), 4},
    };
    for (const auto &c : cases) {
        // Views, not copies: the text they point into has to stay alive while they are read, which
        // c.html does for the whole loop.
        QVector<QStringView> parts;
        const QString kept = ChatMarkup::withoutHiddenTextParts(c.html, parts);
        EXPECT_EQ(parts.size(), c.parts) << c.name;
        // Each part is the whole content of its element, which stays, empty.
        static const QRegularExpression emptyPart(QStringLiteral("<span [^>]*class='hiddenText[^']*'></span></pre>|<pre [^>]*class='hiddenText[^']*'></pre>"));
        // Counts the emptied elements in what was kept. Together with the number of parts this
        // shows that each part was taken from an element of its own and that no piece of it stayed
        // behind.
        int emptyParts = 0;
        for (auto match = emptyPart.globalMatch(kept); match.hasNext(); match.next())
            ++emptyParts;
        EXPECT_EQ(emptyParts, c.parts) << c.name;
        QString whole = kept;
        int from = 0;
        // Puts each part back into the next empty element, so the order in which the parts were
        // returned matters. One part too early or too late changes the final comparison.
        for (const QStringView part : parts) {
            from = whole.indexOf(QStringLiteral("class='hiddenText"), from);
            // Stops before a position of -1 is used, which would make the next search and the
            // insertion work on the wrong place.
            ASSERT_GE(from, 0) << c.name;
            from = whole.indexOf(QLatin1Char('>'), from) + 1;
            whole.insert(from, part.toString());
            // Moves past the inserted text. Without this the next search would start inside it
            // instead of behind it.
            from += part.size();
        }
        // The round trip has to be exact: what was kept plus the parts is the rendered markup,
        // character for character.
        EXPECT_EQ(whole.toStdString(), c.html.toStdString()) << c.name;
    }
}

TEST(MessageParserFileSize, UnitBoundaries)
{
    // The unit is chosen from the byte count before rounding. So 1048575 is still below a megabyte
    // and reads "1024.0 KB", and one byte more reads "1.0 MB". The last value is the largest a
    // quint32 can hold and rounds up to 4.0 GB.
    const std::vector<std::pair<quint32, const char *>> sizes = {
        {500, "500.0 bytes"}, {1023, "1023.0 bytes"}, {1024, "1.0 KB"}, {1536, "1.5 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}, {4294967295u, "4.0 GB"}};
    for (const auto &[bytes, text] : sizes)
        EXPECT_EQ(MessageParser::formatFileSize(bytes).toStdString(), text) << bytes;
}

TEST(MessageParserExtension, LastXElementCountsAndNotifyDefaultsOn)
{
    QXmppMessage m = message(QStringLiteral("x"));
    // Without an extension the element is null, and shouldNotify has to answer true in that case.
    EXPECT_TRUE(MessageParser::extensionElement(m).isNull());
    EXPECT_TRUE(MessageParser::shouldNotify(m));
    // The two elements contradict each other and have different namespaces. The answer is false
    // because the later one counts, and the namespace does not keep either from being considered.
    m.setExtensions({element(QStringLiteral("<x xmlns='a'><notify>1</notify></x>")),
                     element(QStringLiteral("<x xmlns='b'><notify>0</notify></x>"))});
    EXPECT_FALSE(MessageParser::shouldNotify(m));
}

} // namespace
