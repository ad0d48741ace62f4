/*
 * Checks the shared helper tables and the text, address and link functions of Utils, together with
 * the HTML escaping they build on. The tables are process-wide and are filled by initialize and
 * initIcons, which the fixture runs before a suite's first test; the later tests only read them.
 * Most tests walk a list of inputs with their expected results and name the failing input. For the
 * link tests a recording object is registered as the desktop's URL handler, so what would be
 * opened can be counted and compared.
 */
#include "tests/zindle/support/MessageLog.h"
#include "zindle/common/HtmlEscape.h"
#include "zindle/common/Utils.h"

#include <QDesktopServices>
#include <QDomDocument>
#include <QLoggingCategory>
#include <QMetaType>
#include <QXmppElement.h>

#include <gtest/gtest.h>

namespace {

// The setup is static and runs once per suite, not once per test. LaunchUrlTest inherits it and
// runs it again for its own suite, so both calls must bear repeating.
class UtilsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Utils::initialize();
        Utils::initIcons();
    }
};

TEST_F(UtilsTest, InitializeSetsUpLoggingAndTheLogRecord)
{
    EXPECT_TRUE(QLoggingCategory("zd.graphics").isDebugEnabled());
    EXPECT_TRUE(QLoggingCategory("zd.network").isDebugEnabled());
    // QMetaType::type returns 0 for a name that is not registered, so anything else shows that
    // initialize registered these map types under exactly these names.
    EXPECT_NE(QMetaType::type("QMap<QString,QString>"), 0);
    EXPECT_NE(QMetaType::type("QMap<QString,int>"), 0);

    const LogOptions &options = Utils::logOptions();
    EXPECT_EQ(options.destination, 0);
    EXPECT_FALSE(options.stream);
    EXPECT_FALSE(options.verbose);
    EXPECT_TRUE(options.stripMessages);
}

TEST_F(UtilsTest, TablesAreBuiltOnce)
{
    // The fixture has already called initialize. If a further call appended to the tables again,
    // the emoticon vector would hold 50 entries instead of 25.
    Utils::initialize();
    EXPECT_EQ(Utils::fileTypeIcons().size(), 13);
    EXPECT_EQ(Utils::fileTypeIconIndex().size(), 62);
    EXPECT_EQ(Utils::builtinEmoticons().size(), 25);
    EXPECT_EQ(Utils::presenceNames().size(), 9);
}

// The text after the last dot is looked up with its case kept: archive.tar.gz is found as gz,
// while PDF is unknown and gets the image icon, the fallback. A name without a dot is looked up
// whole, so html finds an entry and Makefile does not. A trailing dot leaves an empty extension,
// which also falls back.
TEST_F(UtilsTest, FileTypeIconComesFromTheLastExtensionMatchedExactly)
{
    const struct {
        const char *fileName;
        const char *icon;
    } cases[] = {
        {"report.pdf", ":/filetype/pdf.png"},
        {"report.PDF", ":/filetype/image.png"},
        {"archive.tar.gz", ":/filetype/zip.png"},
        {"page.html", ":/filetype/file.png"},
        {"html", ":/filetype/file.png"},
        {"Makefile", ":/filetype/image.png"},
        {"clip.divs", ":/filetype/video.png"},
        {"notes.txt", ":/filetype/text.png"},
        {"sheet.xltx", ":/filetype/excel.png"},
        {"trailing.", ":/filetype/image.png"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Utils::fileTypeIcon(QString::fromLatin1(c.fileName)), QString::fromLatin1(c.icon)) << c.fileName;
}

TEST_F(UtilsTest, EmoticonTagsCarryTheEscapedShortcut)
{
    // The positions used here, 0, 7, 15 and 16, tie the test to the order of the table. The
    // shortcut field keeps the raw characters, and only the title inside the tag is escaped.
    const QVector<BuiltinEmoticon> &emoticons = Utils::builtinEmoticons();
    EXPECT_EQ(emoticons.at(0).html,
              QStringLiteral("<img src='qrc:/emoticons/smile.png' title=':)' width='20' height='20' />"));
    EXPECT_EQ(emoticons.at(7).shortcut, QStringLiteral(">:-("));
    EXPECT_EQ(emoticons.at(7).html,
              QStringLiteral("<img src='qrc:/emoticons/angry.png' title='&gt;:-(' width='20' height='20' />"));
    // The apostrophe must not close the title attribute early.
    EXPECT_EQ(emoticons.at(16).html,
              QStringLiteral("<img src='qrc:/emoticons/cry.png' title=':&#39;(' width='20' height='20' />"));
    EXPECT_EQ(emoticons.at(15).shortcut, QStringLiteral(":\\"));
}

// Returns the shortcuts in table order, not in the order they occur in the text, and lists each
// table entry at most once however often it matches.
QStringList matchingShortcuts(const QString &escapedText)
{
    QStringList shortcuts;
    for (const BuiltinEmoticon &emoticon : Utils::builtinEmoticons()) {
        if (emoticon.pattern.match(escapedText).hasMatch())
            shortcuts.append(emoticon.shortcut);
    }
    return shortcuts;
}

// A letter, digit-like underscore or other shortcut character directly before the shortcut blocks
// it, as in x_:) or done:), and so does a letter directly after it; a full stop after it does not.
// O:) yields just itself because the O keeps the plain :) from matching. A pattern can cover
// variants: :-| is reported as :| and both :p and :P as :p.
TEST_F(UtilsTest, EmoticonPatternsMatchOnlyStandAloneShortcuts)
{
    const struct {
        const char *text;
        QStringList shortcuts;
    } cases[] = {
        {"a:)", {}},
        {":)b", {}},
        {"x_:)", {}},
        {"so :) then", {":)"}},
        {"done:).", {}},
        {"done :).", {":)"}},
        {":-|", {":|"}},
        {":|", {":|"}},
        {">:-(", {">:-("}},
        {"&gt;:-(", {}},
        {"(thumbsup)", {"(thumbsup)"}},
        {"O:)", {"O:)"}},
        {":'(", {":'("}},
        {"ok :\\ fine", {":\\"}},
        {"8-) and ;-)", {"8-)", ";-)"}},
        {":p :P", {":p"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(matchingShortcuts(QString::fromUtf8(c.text)), c.shortcuts) << c.text;
}

TEST_F(UtilsTest, EmojiNamesComeFromTheResource)
{
    // A lower bound, so the resource can gain names without breaking the test.
    EXPECT_GT(Utils::emojiNames().size(), 1000);
    EXPECT_EQ(Utils::emojiNames().value(QStringLiteral("GRINNING FACE WITH SMILING EYES")),
              QString::fromUtf8("\xF0\x9F\x98\x81"));
}

// Names and icon paths are separate tables with the same presence values as keys. The icon's file
// name need not resemble the shown name: Busy uses dnd.png and Mobile uses sms.png.
TEST_F(UtilsTest, PresenceTables)
{
    EXPECT_EQ(Utils::presenceNames().value(PresenceBusy), QStringLiteral("Busy"));
    EXPECT_EQ(Utils::presenceIconPaths().value(PresenceBusy), QStringLiteral(":/presence/dnd.png"));
    EXPECT_EQ(Utils::presenceNames().value(PresenceMobile), QStringLiteral("Mobile"));
    EXPECT_EQ(Utils::presenceIconPaths().value(PresenceMobile), QStringLiteral(":/presence/sms.png"));
    EXPECT_EQ(Utils::presenceNames().value(PresenceAwayGuest), QStringLiteral("Away Guest"));
    ASSERT_EQ(Utils::presencePixmaps().size(), 9);
    // A pixmap whose image could not be loaded is null, so this catches a missing or misnamed
    // resource.
    for (const QPixmap &pixmap : Utils::presencePixmaps())
        EXPECT_FALSE(pixmap.isNull());
}

TEST_F(UtilsTest, ApplicationIconsHaveEverySize)
{
    const struct {
        const QIcon &icon;
        QList<int> sizes;
    } cases[] = {
        {Utils::appIcon(), {16, 24, 32, 256}},
        {Utils::attentionIcon(), {16, 32, 128}},
        {Utils::disconnectedIcon(), {16, 24, 32}},
    };
    for (const auto &c : cases) {
        QList<int> sizes;
        for (const QSize &size : c.icon.availableSizes())
            sizes.append(size.width());
        // The order of availableSizes is not something to rely on, so the widths are sorted before
        // the comparison. The expected lists must be written in ascending order, also because
        // their last entry is taken as the largest size below.
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_FALSE(c.icon.pixmap(QSize(c.sizes.last(), c.sizes.last())).isNull());
    }
}

// The part before the @ is split at underscores and empty pieces are dropped, so 123__456 still
// gives two. With any other number of pieces both outputs keep what the caller had in them. The
// user id is the first output argument although it comes second in the address.
TEST_F(UtilsTest, SplitJidNeedsExactlyTwoPieces)
{
    const struct {
        const char *jid;
        QByteArray groupId;
        QByteArray userId;
    } cases[] = {
        {"123_456@chat.example/res", "123", "456"},
        {"123__456@chat.example", "123", "456"},
        {"123_456_789@chat.example", "unset", "unset"},
        {"123@chat.example", "unset", "unset"},
        {"", "unset", "unset"},
    };
    for (const auto &c : cases) {
        // A marker value set anew for each case, which tells an untouched output from one that was
        // set to empty.
        QByteArray userId = "unset";
        QByteArray groupId = "unset";
        Utils::splitJid(QString::fromLatin1(c.jid), userId, groupId);
        EXPECT_EQ(groupId, c.groupId) << c.jid;
        EXPECT_EQ(userId, c.userId) << c.jid;
    }
    // Here the caller has no earlier value to keep, so an address that does not split gives an
    // empty id.
    EXPECT_EQ(Utils::userIdFromJid(QStringLiteral("1_2@chat.example")), QByteArray("2"));
    EXPECT_TRUE(Utils::userIdFromJid(QStringLiteral("1_2_3@chat.example")).isEmpty());
}

// Escaped text comes back exactly, entities typed into it included; only the five entities
// escaping writes turn back into characters.
TEST(HtmlEscapeTest, UnescapingGivesBackWhatWasEscaped)
{
    const struct {
        QString text;
        QString escaped;
    } cases[] = {
        {QStringLiteral("<b a=\"x\" b='y'>&</b>"), QStringLiteral("&lt;b a=&quot;x&quot; b=&#39;y&#39;&gt;&amp;&lt;/b&gt;")},
        {QStringLiteral("&lt; &amp;amp; &#39;"), QStringLiteral("&amp;lt; &amp;amp;amp; &amp;#39;")},
        {QStringLiteral("& &x; &#39 &"), QStringLiteral("&amp; &amp;x; &amp;#39 &amp;")},
        {QStringLiteral("plain \U0001F389 text"), QStringLiteral("plain \U0001F389 text")},
        {QString(), QString()},
    };
    // Unescaping must not look again at what it has just produced: &amp;lt; has to become &lt; and
    // stop there, not go on to a bare angle bracket.
    for (const auto &c : cases) {
        EXPECT_EQ(htmlEscape(c.text), c.escaped);
        EXPECT_EQ(htmlUnescape(c.escaped), c.text);
        // Starts with text in it to show that the function adds to the string and does not replace
        // it.
        QString appended = QStringLiteral("x");
        appendHtmlEscaped(appended, c.text);
        EXPECT_EQ(appended, QStringLiteral("x") + c.escaped);
    }
    // What escaping never writes stays as it is.
    EXPECT_EQ(htmlUnescape(QStringLiteral("&x; &#60; &AMP; &amp")), QStringLiteral("&x; &#60; &AMP; &amp"));
}

// The XML parser turns the entities into characters first, and the helper escapes the resulting
// text again. That is why the quotes, written plainly in the XML, come back as entities. Of two
// children with the same name the first is used, and a missing one gives an empty string.
TEST_F(UtilsTest, ChildElementTextIsEscaped)
{
    QDomDocument document;
    document.setContent(QStringLiteral("<p><a>1</a><b>&lt;i&gt;'x' &amp; \"y\"</b><b>second</b></p>"));
    const QDomElement parent = document.documentElement();
    const QString escaped = QStringLiteral("&lt;i&gt;&#39;x&#39; &amp; &quot;y&quot;");

    EXPECT_EQ(Utils::childElementText(parent, QStringLiteral("b")), escaped);
    EXPECT_TRUE(Utils::childElementText(parent, QStringLiteral("missing")).isEmpty());
    EXPECT_EQ(Utils::childElementText(QXmppElement(parent), QStringLiteral("b")), escaped);
    EXPECT_TRUE(Utils::childElementText(QXmppElement(parent), QStringLiteral("missing")).isEmpty());
}

// Takes the place of the desktop's handlers, so nothing is really opened.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name, given as a string in SetUp, so it has to stay a
    // slot taking a single QUrl. A rename would not be noticed by the compiler.
    void open(const QUrl &url) { opened.append(url); }
};

class LaunchUrlTest : public UtilsTest
{
protected:
    void SetUp() override
    {
        for (const char *scheme : schemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_recorder, "open");
    }
    // URL handlers are registered for the whole process, so they are removed after each test,
    // while m_recorder still exists.
    void TearDown() override
    {
        for (const char *scheme : schemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    // The schemes that must be refused are listed too, so that a wrongly opened link is recorded
    // and does not reach the desktop. The entry c is there because C:\Windows\notepad.exe parses
    // as a URL with that scheme.
    static constexpr const char *schemes[] = {"http", "https", "mailto", "file", "ftp", "javascript", "c", "zindle"};
    UrlRecorder m_recorder;
};

// Schemes are compared without regard to case, so HTTP passes. An address without a scheme is
// treated as a local file, just like one with file, and the remaining schemes are refused with a
// message of their own.
TEST_F(LaunchUrlTest, OpensOnlyWebAndMailLinks)
{
    const struct {
        const char *url;
        bool opened;
        const char *logged;
    } cases[] = {
        {"https://www.zindle.example/a?b=c", true, "link clicked"},
        {"HTTP://www.zindle.example/", true, "link clicked"},
        {"mailto:ann@example.com", true, "link clicked"},
        {"folder/page.html", false, "not opening up local file"},
        {"/etc/passwd", false, "not opening up local file"},
        {"file:///etc/passwd", false, "not opening up local file"},
        {"C:\\Windows\\notepad.exe", false, "not opening link of scheme"},
        {"javascript:alert(1)", false, "not opening link of scheme"},
        {"ftp://files.example/x", false, "not opening link of scheme"},
        {"zindle://configureproxy", false, "not opening link of scheme"},
    };
    for (const auto &c : cases) {
        m_recorder.opened.clear();
        // Created anew for each case, so a message logged for an earlier address cannot satisfy
        // this one's check.
        MessageLog log;
        Utils::launchUrlString(QString::fromLatin1(c.url));
        EXPECT_EQ(m_recorder.opened.size(), c.opened ? 1 : 0) << c.url;
        EXPECT_TRUE(log.contains(QtDebugMsg, QString::fromLatin1(c.logged))) << c.url;
    }
}

TEST_F(LaunchUrlTest, EncodedUrlIsOpenedFullyEncoded)
{
    // Despite its name the function opens the address. The space becomes %20 and the u with
    // diaeresis becomes its two UTF-8 bytes, %C3%BC.
    Utils::encodedUrlString(QUrl(QStringLiteral("https://www.zindle.example/a b?q=\u00fc")));
    ASSERT_EQ(m_recorder.opened.size(), 1);
    EXPECT_EQ(m_recorder.opened.first().toEncoded(), QByteArray("https://www.zindle.example/a%20b?q=%C3%BC"));
}

} // namespace

#include "UtilsTest.moc"
