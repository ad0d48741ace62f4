// Link detection over plain text, as the renderer runs it: the links found and their markup.
#include "tests/zindle/conversations/FixedRenderContext.h"
#include "zindle/common/conversations/MessageParser.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Takes plain text, not HTML: the linkifier does the escaping, which is why the expectations hold
// entities for quotes, ampersands and angle brackets that the input has bare. Each call builds its
// own parser over the fixed test context, so nothing carries over from one case to the next.
QString linkified(const QString &plain)
{
    // The parser takes ownership of the context and lives only to the end of this statement; the
    // returned QString outlives both.
    return MessageParser(std::make_unique<FixedRenderContext>()).linkify(plain);
}

// One text and the complete HTML it has to become. Both instantiations below share this type and
// the test body, so a new rule needs only a new row. Neighbouring rows mark an edge together:
// HostWithoutDot is linked because it has a scheme, UnknownTld is not because a bare host needs a
// known ending, and TldMustEndTheHost shows that an ending which merely begins with a known one
// doesn't count.
struct LinkCase {
    // Used unchanged as the test's name, so it may hold only letters, digits and underscores and
    // must be unique within its instantiation.
    const char *name;
    const char *text;
    // Only the visible text gets break hints, one before each slash and equals sign; target and
    // title stay whole. So in PathAndQuery, p?a=1 is shown as p?a, a break, then =1. A bare host
    // gains the http scheme in its target but is shown as typed, while a link with a scheme keeps
    // its spelling, capitals included. An ampersand is escaped in all three places; a double quote
    // becomes %22 in target and title but an entity in the visible text.
    const char *expected;
};

// Holds no state; TEST_P needs a class that binds the parameter type.
class LinkifyTest : public ::testing::TestWithParam<LinkCase>
{
};

// Where a link ends is the delicate part. A closing full stop or comma is left outside, yet the
// same marks within a path stay. Balanced parentheses are kept, as in Foo_(bar); for a(b the link
// stops after a and the rest follows as text, and a lone closing one falls outside. Bare links are
// stricter than full ones: a final slash is left out, and a non-ASCII letter ends them where a
// full link takes it in.
TEST_P(LinkifyTest, LinksWhatThePatternsFind)
{
    // The whole output is compared as UTF-8 bytes, so even spaces and the order of attributes
    // count.
    EXPECT_EQ(linkified(QString::fromUtf8(GetParam().text)).toStdString(), GetParam().expected);
}

// Text that fails as one kind of link may still hold another. In OtherSchemesAreNotLinked the ftp
// prefix stays text, but the host after it is linked as a bare one with an http target. A local
// part of one character, or with several plus signs, makes no e-mail address, so only the host
// after the at sign is linked. The ending of an e-mail domain stops at six letters: company is cut
// to compan, and the y follows as text.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkifyTest,
    ::testing::Values(
        LinkCase{"GenericTld", R"x(go to zindle.com now)x",
         R"x(go to <bdi><a target="_blank" href="http://zindle.com" title="http://zindle.com">zindle.com</a></bdi> now)x"},
        LinkCase{"CountryTld", R"x(a.co.uk)x",
         R"x(<bdi><a target="_blank" href="http://a.co.uk" title="http://a.co.uk">a.co.uk</a></bdi>)x"},
        LinkCase{"UnknownTld", R"x(a.xyz b.zz)x",
         R"x(a.xyz b.zz)x"},
        LinkCase{"UpperCaseTldIsNotBare", R"x(A.COM)x",
         R"x(A.COM)x"},
        LinkCase{"UpperCaseSchemeIsLinked", R"x(HTTP://A.COM)x",
         R"x(<bdi><a target="_blank" href="HTTP://A.COM" title="HTTP://A.COM">HTTP:<wbr>/<wbr>/A.COM</a></bdi>)x"},
        LinkCase{"MixedCaseScheme", R"x(hTTps://X.Org/Q)x",
         R"x(<bdi><a target="_blank" href="hTTps://X.Org/Q" title="hTTps://X.Org/Q">hTTps:<wbr>/<wbr>/X.Org<wbr>/Q</a></bdi>)x"},
        LinkCase{"PathAndQuery", R"x(x.org/p?a=1)x",
         R"x(<bdi><a target="_blank" href="http://x.org/p?a=1" title="http://x.org/p?a=1">x.org<wbr>/p?a<wbr>=1</a></bdi>)x"},
        LinkCase{"TrailingFullStopStaysOut", R"x(see https://x.org/a.)x",
         R"x(see <bdi><a target="_blank" href="https://x.org/a" title="https://x.org/a">https:<wbr>/<wbr>/x.org<wbr>/a</a></bdi>.)x"},
        LinkCase{"TrailingPunctuationStaysOut", R"x(http://x.com/a! http://x.com/b? http://x.com:)x",
         R"x(<bdi><a target="_blank" href="http://x.com/a" title="http://x.com/a">http:<wbr>/<wbr>/x.com<wbr>/a</a></bdi>! <bdi><a target="_blank" href="http://x.com/b" title="http://x.com/b">http:<wbr>/<wbr>/x.com<wbr>/b</a></bdi>? <bdi><a target="_blank" href="http://x.com" title="http://x.com">http:<wbr>/<wbr>/x.com</a></bdi>:)x"},
        LinkCase{"InnerPunctuationStays", R"x(http://x.com/a;b https://x.org/a,b,c. x.com/a:b)x",
         R"x(<bdi><a target="_blank" href="http://x.com/a;b" title="http://x.com/a;b">http:<wbr>/<wbr>/x.com<wbr>/a;b</a></bdi> <bdi><a target="_blank" href="https://x.org/a,b,c" title="https://x.org/a,b,c">https:<wbr>/<wbr>/x.org<wbr>/a,b,c</a></bdi>. <bdi><a target="_blank" href="http://x.com/a:b" title="http://x.com/a:b">x.com<wbr>/a:b</a></bdi>)x"},
        LinkCase{"CommaAfterLink", R"x(https://x.org/a/b.html, see)x",
         R"x(<bdi><a target="_blank" href="https://x.org/a/b.html" title="https://x.org/a/b.html">https:<wbr>/<wbr>/x.org<wbr>/a<wbr>/b.html</a></bdi>, see)x"},
        LinkCase{"OtherSchemesAreNotLinked", R"x(javascript://x.com/%0aalert(1) ftp://x.org sftp://x.org)x",
         R"x(javascript://<bdi><a target="_blank" href="http://x.com/%0aalert" title="http://x.com/%0aalert">x.com<wbr>/%0aalert</a></bdi>(1) ftp://<bdi><a target="_blank" href="http://x.org" title="http://x.org">x.org</a></bdi> sftp://<bdi><a target="_blank" href="http://x.org" title="http://x.org">x.org</a></bdi>)x"},
        LinkCase{"BalancedParenthesesStay", R"x(http://en.wikipedia.org/wiki/Foo_(bar) http://x.com/(a)b)x",
         R"x(<bdi><a target="_blank" href="http://en.wikipedia.org/wiki/Foo_(bar)" title="http://en.wikipedia.org/wiki/Foo_(bar)">http:<wbr>/<wbr>/en.wikipedia.org<wbr>/wiki<wbr>/Foo_(bar)</a></bdi> <bdi><a target="_blank" href="http://x.com/(a)b" title="http://x.com/(a)b">http:<wbr>/<wbr>/x.com<wbr>/(a)b</a></bdi>)x"},
        LinkCase{"ClosingParenthesisOutside", R"x((see http://x.com/a) http://x.com/c), more)x",
         R"x((see <bdi><a target="_blank" href="http://x.com/a" title="http://x.com/a">http:<wbr>/<wbr>/x.com<wbr>/a</a></bdi>) <bdi><a target="_blank" href="http://x.com/c" title="http://x.com/c">http:<wbr>/<wbr>/x.com<wbr>/c</a></bdi>), more)x"},
        LinkCase{"UnclosedParenthesisOutside", R"x(http://x.com/a(b)x",
         R"x(<bdi><a target="_blank" href="http://x.com/a" title="http://x.com/a">http:<wbr>/<wbr>/x.com<wbr>/a</a></bdi>(b)x"},
        LinkCase{"PortAndPath", R"x(http://localhost:8080/x)x",
         R"x(<bdi><a target="_blank" href="http://localhost:8080/x" title="http://localhost:8080/x">http:<wbr>/<wbr>/localhost:8080<wbr>/x</a></bdi>)x"},
        LinkCase{"HostWithoutDot", R"x(http://localhost)x",
         R"x(<bdi><a target="_blank" href="http://localhost" title="http://localhost">http:<wbr>/<wbr>/localhost</a></bdi>)x"},
        LinkCase{"Fragment", R"x(http://x.com/#frag www.x.com/#top x.com#top)x",
         R"x(<bdi><a target="_blank" href="http://x.com/#frag" title="http://x.com/#frag">http:<wbr>/<wbr>/x.com<wbr>/#frag</a></bdi> <bdi><a target="_blank" href="http://www.x.com/#top" title="http://www.x.com/#top">www.x.com<wbr>/#top</a></bdi> <bdi><a target="_blank" href="http://x.com#top" title="http://x.com#top">x.com#top</a></bdi>)x"},
        LinkCase{"QueryWithoutPath", R"x(x.com?q)x",
         R"x(<bdi><a target="_blank" href="http://x.com?q" title="http://x.com?q">x.com?q</a></bdi>)x"},
        LinkCase{"TldMustEndTheHost", R"x(x.community)x",
         R"x(x.community)x"},
        LinkCase{"HyphenEndsTheHost", R"x(x.com-foo -a.com)x",
         R"x(<bdi><a target="_blank" href="http://x.com" title="http://x.com">x.com</a></bdi>-foo -<bdi><a target="_blank" href="http://a.com" title="http://a.com">a.com</a></bdi>)x"},
        LinkCase{"BareLinkEndsOnAWordCharacter", R"x(mail.x.co.uk/path/ x.com/%20y)x",
         R"x(<bdi><a target="_blank" href="http://mail.x.co.uk/path" title="http://mail.x.co.uk/path">mail.x.co.uk<wbr>/path</a></bdi>/ <bdi><a target="_blank" href="http://x.com/%20y" title="http://x.com/%20y">x.com<wbr>/%20y</a></bdi>)x"},
        LinkCase{"NonAsciiAfterBareHost", R"x(x.com/é)x",
         R"x(<bdi><a target="_blank" href="http://x.com" title="http://x.com">x.com</a></bdi>/é)x"},
        LinkCase{"NonAsciiInFullPath", R"x(http://x.com/ü/ö)x",
         R"x(<bdi><a target="_blank" href="http://x.com/ü/ö" title="http://x.com/ü/ö">http:<wbr>/<wbr>/x.com<wbr>/ü<wbr>/ö</a></bdi>)x"},
        LinkCase{"HyphenatedHost", R"x(sub-domain.example.org)x",
         R"x(<bdi><a target="_blank" href="http://sub-domain.example.org" title="http://sub-domain.example.org">sub-domain.example.org</a></bdi>)x"},
        LinkCase{"ThreeSlashes", R"x(http:///x.com)x",
         R"x(<bdi><a target="_blank" href="http:///x.com" title="http:///x.com">http:<wbr>/<wbr>/<wbr>/x.com</a></bdi>)x"},
        LinkCase{"FourSlashes", R"x(http:////x.com)x",
         R"x(http:////<bdi><a target="_blank" href="http://x.com" title="http://x.com">x.com</a></bdi>)x"},
        LinkCase{"TrailingDotAfterHost", R"x(foo.bar.baz.net.)x",
         R"x(<bdi><a target="_blank" href="http://foo.bar.baz.net" title="http://foo.bar.baz.net">foo.bar.baz.net</a></bdi>.)x"},
        LinkCase{"NumericLabels", R"x(1.2.3.4.com https://192.168.1.1/x)x",
         R"x(<bdi><a target="_blank" href="http://1.2.3.4.com" title="http://1.2.3.4.com">1.2.3.4.com</a></bdi> <bdi><a target="_blank" href="https://192.168.1.1/x" title="https://192.168.1.1/x">https:<wbr>/<wbr>/192.168.1.1<wbr>/x</a></bdi>)x"},
        LinkCase{"Underscore", R"x(under_score.com)x",
         R"x(<bdi><a target="_blank" href="http://under_score.com" title="http://under_score.com">under_score.com</a></bdi>)x"},
        LinkCase{"Ampersand", R"x(x.com/a?b=c&d=e)x",
         R"x(<bdi><a target="_blank" href="http://x.com/a?b=c&amp;d=e" title="http://x.com/a?b=c&amp;d=e">x.com<wbr>/a?b<wbr>=c&amp;d<wbr>=e</a></bdi>)x"},
        LinkCase{"EmailAtTheStartAndIpDomain", R"x(bob@192.168.0.1)x",
         R"x(<bdi><a target="_blank" href="mailto:bob@192.168.0.1" title="Email bob@192.168.0.1">bob@192.168.0.1</a></bdi>)x"},
        LinkCase{"OneCharacterLocalPartIsNoEmail", R"x(a@b.com)x",
         R"x(a@<bdi><a target="_blank" href="http://b.com" title="http://b.com">b.com</a></bdi>)x"},
        LinkCase{"SeveralPlusesAreNoEmail", R"x(a+b+c@x.com)x",
         R"x(a+b+c@<bdi><a target="_blank" href="http://x.com" title="http://x.com">x.com</a></bdi>)x"},
        LinkCase{"EmailTldIsCutAtSixLetters", R"x(bob@x.company)x",
         R"x(<bdi><a target="_blank" href="mailto:bob@x.compan" title="Email bob@x.compan">bob@x.compan</a></bdi>y)x"},
        LinkCase{"AtSignInPath", R"x(http://x.com/a@all b)x",
         R"x(<bdi><a target="_blank" href="http://x.com/a@all" title="http://x.com/a@all">http:<wbr>/<wbr>/x.com<wbr>/a@all</a></bdi> b)x"},
        LinkCase{"MarkupInTheTextStaysText", R"x(<a href="q">x.com</a> y.com)x",
         R"x(&lt;a href=&quot;q&quot;&gt;<bdi><a target="_blank" href="http://x.com" title="http://x.com">x.com</a></bdi>&lt;/a&gt; <bdi><a target="_blank" href="http://y.com" title="http://y.com">y.com</a></bdi>)x"},
        LinkCase{"EmailWithPlus", R"x(a+b@x.com)x",
         R"x(<bdi><a target="_blank" href="mailto:a+b@x.com" title="Email a+b@x.com">a+b@x.com</a></bdi>)x"}),
    [](const ::testing::TestParamInfo<LinkCase> &info) { return info.param.name; });

// Where the script, running over escaped text, cut links at entities or ran over its own anchors.
INSTANTIATE_TEST_SUITE_P(
    Mended, LinkifyTest,
    ::testing::Values(
        LinkCase{"QuotedLink", R"x('http://x.com')x",
                 R"x(&#39;<bdi><a target="_blank" href="http://x.com" title="http://x.com">http:<wbr>/<wbr>/x.com</a></bdi>&#39;)x"},
        LinkCase{"QuoteAfterLink", R"x("http://x.com" it's x.com's)x",
                 R"x(&quot;<bdi><a target="_blank" href="http://x.com" title="http://x.com">http:<wbr>/<wbr>/x.com</a></bdi>&quot; it&#39;s )x"
                 R"x(<bdi><a target="_blank" href="http://x.com" title="http://x.com">x.com</a></bdi>&#39;s)x"},
        LinkCase{"LessThanAfterLink", R"x(see http://x.com<)x",
                 R"x(see <bdi><a target="_blank" href="http://x.com" title="http://x.com">http:<wbr>/<wbr>/x.com</a></bdi>&lt;)x"},
        LinkCase{"QuoteInPathIsEncodedInTheTarget", R"x(https://x.org/a"b)x",
                 R"x(<bdi><a target="_blank" href="https://x.org/a%22b" title="https://x.org/a%22b">https:<wbr>/<wbr>/x.org<wbr>/a&quot;b</a></bdi>)x"},
        LinkCase{"SpaceBeforeEmailStaysOutside", R"x(write bob@x.com, x a.b-c@d.co.uk y)x",
                 R"x(write <bdi><a target="_blank" href="mailto:bob@x.com" title="Email bob@x.com">bob@x.com</a></bdi>, x )x"
                 R"x(<bdi><a target="_blank" href="mailto:a.b-c@d.co.uk" title="Email a.b-c@d.co.uk">a.b-c@d.co.uk</a></bdi> y)x"},
        LinkCase{"LinkBeforeEmail", R"x(go https://x.com/a bob@x.org y.net)x",
                 R"x(go <bdi><a target="_blank" href="https://x.com/a" title="https://x.com/a">https:<wbr>/<wbr>/x.com<wbr>/a</a></bdi> )x"
                 R"x(<bdi><a target="_blank" href="mailto:bob@x.org" title="Email bob@x.org">bob@x.org</a></bdi> )x"
                 R"x(<bdi><a target="_blank" href="http://y.net" title="http://y.net">y.net</a></bdi>)x"},
        LinkCase{"LinkInsideALinkIsPartOfIt", R"x(x.com/{http://y.com/z})x",
                 R"x(<bdi><a target="_blank" href="http://x.com/{http://y.com/z" title="http://x.com/{http://y.com/z">)x"
                 R"x(x.com<wbr>/{http:<wbr>/<wbr>/y.com<wbr>/z</a></bdi>})x"},
        LinkCase{"NoLinkSpansWhitespace", "http://a b", "http://a b"},
        LinkCase{"DirectionControlsLeaveTheTarget", "http://x.com/\u202egnp.exe \u2066x.com/\u200fa\u2069",
                 "<bdi><a target=\"_blank\" href=\"http://x.com/gnp.exe\" title=\"http://x.com/gnp.exe\">"
                 "http:<wbr>/<wbr>/x.com<wbr>/gnp.exe</a></bdi><bdi> \u2066\u2069</bdi><bdi><a target=\"_blank\" href=\"http://x.com/a\" "
                 "title=\"http://x.com/a\">x.com<wbr>/a</a></bdi><bdi>\u2069</bdi>"},
        LinkCase{"LineSeparatorEndsALink", "x.com/a\u2028b", R"x(<bdi><a target="_blank" href="http://x.com/a" title="http://x.com/a">x.com<wbr>/a</a></bdi>)x"
                                                                "\nb"}),
    [](const ::testing::TestParamInfo<LinkCase> &info) { return info.param.name; });

// The words are all bare hosts, so the limit is reached by one kind of match alone. Matches beyond
// it are not dropped from the message; they stay in their place as plain text.
TEST(LinkifyCap, EachKindLinksAtMostTwentyMatches)
{
    QStringList words;
    // Numbers the hosts h0 to h24, five more than the limit, so that the output tells which were
    // linked. They share one known ending, so nothing but the limit can keep the last ones from
    // being linked.
    for (int i = 0; i < 25; ++i)
        words << QStringLiteral("h%1.com").arg(i);
    // The space ends each link, which makes 25 separate matches of the joined words.
    const QString out = linkified(words.join(QLatin1Char(' ')));
    // A link opens exactly one anchor, so counting the opening tags counts the links.
    EXPECT_EQ(out.count(QStringLiteral("<a ")), 20);
    // The count alone would also hold if another twenty were linked. Counting from h0, the
    // twentieth host is h19, so its closing tags have to be followed by a space and h20 without
    // markup.
    EXPECT_TRUE(out.contains(QStringLiteral(">h19.com</a></bdi> h20.com")));
}

} // namespace
