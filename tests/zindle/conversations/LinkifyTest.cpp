// Link detection over plain text, as the renderer runs it: the links found and their markup.
#include "tests/zindle/conversations/FixedRenderContext.h"
#include "zindle/common/conversations/MessageParser.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

QString linkified(const QString &plain)
{
    return MessageParser(std::make_unique<FixedRenderContext>()).linkify(plain);
}

struct LinkCase {
    const char *name;
    const char *text;
    const char *expected;
};

class LinkifyTest : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(LinkifyTest, LinksWhatThePatternsFind)
{
    EXPECT_EQ(linkified(QString::fromUtf8(GetParam().text)).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkifyTest,
    ::testing::Values(
        LinkCase{"GenericTld", R"x(go to zindle.com now)x",
         R"x(go to <a target="_blank" href="http://zindle.com" title="http://zindle.com">zindle.com</a> now)x"},
        LinkCase{"CountryTld", R"x(a.co.uk)x",
         R"x(<a target="_blank" href="http://a.co.uk" title="http://a.co.uk">a.co.uk</a>)x"},
        LinkCase{"UnknownTld", R"x(a.xyz b.zz)x",
         R"x(a.xyz b.zz)x"},
        LinkCase{"UpperCaseTldIsNotBare", R"x(A.COM)x",
         R"x(A.COM)x"},
        LinkCase{"UpperCaseSchemeIsLinked", R"x(HTTP://A.COM)x",
         R"x(<a target="_blank" href="HTTP://A.COM" title="HTTP://A.COM">HTTP:<wbr>/<wbr>/A.COM</a>)x"},
        LinkCase{"MixedCaseScheme", R"x(hTTps://X.Org/Q)x",
         R"x(<a target="_blank" href="hTTps://X.Org/Q" title="hTTps://X.Org/Q">hTTps:<wbr>/<wbr>/X.Org<wbr>/Q</a>)x"},
        LinkCase{"PathAndQuery", R"x(x.org/p?a=1)x",
         R"x(<a target="_blank" href="http://x.org/p?a=1" title="http://x.org/p?a=1">x.org<wbr>/p?a<wbr>=1</a>)x"},
        LinkCase{"TrailingFullStopStaysOut", R"x(see https://x.org/a.)x",
         R"x(see <a target="_blank" href="https://x.org/a" title="https://x.org/a">https:<wbr>/<wbr>/x.org<wbr>/a</a>.)x"},
        LinkCase{"TrailingPunctuationStaysOut", R"x(http://x.com/a! http://x.com/b? http://x.com:)x",
         R"x(<a target="_blank" href="http://x.com/a" title="http://x.com/a">http:<wbr>/<wbr>/x.com<wbr>/a</a>! <a target="_blank" href="http://x.com/b" title="http://x.com/b">http:<wbr>/<wbr>/x.com<wbr>/b</a>? <a target="_blank" href="http://x.com" title="http://x.com">http:<wbr>/<wbr>/x.com</a>:)x"},
        LinkCase{"InnerPunctuationStays", R"x(http://x.com/a;b https://x.org/a,b,c. x.com/a:b)x",
         R"x(<a target="_blank" href="http://x.com/a;b" title="http://x.com/a;b">http:<wbr>/<wbr>/x.com<wbr>/a;b</a> <a target="_blank" href="https://x.org/a,b,c" title="https://x.org/a,b,c">https:<wbr>/<wbr>/x.org<wbr>/a,b,c</a>. <a target="_blank" href="http://x.com/a:b" title="http://x.com/a:b">x.com<wbr>/a:b</a>)x"},
        LinkCase{"CommaAfterLink", R"x(https://x.org/a/b.html, see)x",
         R"x(<a target="_blank" href="https://x.org/a/b.html" title="https://x.org/a/b.html">https:<wbr>/<wbr>/x.org<wbr>/a<wbr>/b.html</a>, see)x"},
        LinkCase{"OtherSchemesAreNotLinked", R"x(javascript://x.com/%0aalert(1) ftp://x.org sftp://x.org)x",
         R"x(javascript://<a target="_blank" href="http://x.com/%0aalert" title="http://x.com/%0aalert">x.com<wbr>/%0aalert</a>(1) ftp://<a target="_blank" href="http://x.org" title="http://x.org">x.org</a> sftp://<a target="_blank" href="http://x.org" title="http://x.org">x.org</a>)x"},
        LinkCase{"BalancedParenthesesStay", R"x(http://en.wikipedia.org/wiki/Foo_(bar) http://x.com/(a)b)x",
         R"x(<a target="_blank" href="http://en.wikipedia.org/wiki/Foo_(bar)" title="http://en.wikipedia.org/wiki/Foo_(bar)">http:<wbr>/<wbr>/en.wikipedia.org<wbr>/wiki<wbr>/Foo_(bar)</a> <a target="_blank" href="http://x.com/(a)b" title="http://x.com/(a)b">http:<wbr>/<wbr>/x.com<wbr>/(a)b</a>)x"},
        LinkCase{"ClosingParenthesisOutside", R"x((see http://x.com/a) http://x.com/c), more)x",
         R"x((see <a target="_blank" href="http://x.com/a" title="http://x.com/a">http:<wbr>/<wbr>/x.com<wbr>/a</a>) <a target="_blank" href="http://x.com/c" title="http://x.com/c">http:<wbr>/<wbr>/x.com<wbr>/c</a>), more)x"},
        LinkCase{"UnclosedParenthesisOutside", R"x(http://x.com/a(b)x",
         R"x(<a target="_blank" href="http://x.com/a" title="http://x.com/a">http:<wbr>/<wbr>/x.com<wbr>/a</a>(b)x"},
        LinkCase{"PortAndPath", R"x(http://localhost:8080/x)x",
         R"x(<a target="_blank" href="http://localhost:8080/x" title="http://localhost:8080/x">http:<wbr>/<wbr>/localhost:8080<wbr>/x</a>)x"},
        LinkCase{"HostWithoutDot", R"x(http://localhost)x",
         R"x(<a target="_blank" href="http://localhost" title="http://localhost">http:<wbr>/<wbr>/localhost</a>)x"},
        LinkCase{"Fragment", R"x(http://x.com/#frag www.x.com/#top x.com#top)x",
         R"x(<a target="_blank" href="http://x.com/#frag" title="http://x.com/#frag">http:<wbr>/<wbr>/x.com<wbr>/#frag</a> <a target="_blank" href="http://www.x.com/#top" title="http://www.x.com/#top">www.x.com<wbr>/#top</a> <a target="_blank" href="http://x.com#top" title="http://x.com#top">x.com#top</a>)x"},
        LinkCase{"QueryWithoutPath", R"x(x.com?q)x",
         R"x(<a target="_blank" href="http://x.com?q" title="http://x.com?q">x.com?q</a>)x"},
        LinkCase{"TldMustEndTheHost", R"x(x.community)x",
         R"x(x.community)x"},
        LinkCase{"HyphenEndsTheHost", R"x(x.com-foo -a.com)x",
         R"x(<a target="_blank" href="http://x.com" title="http://x.com">x.com</a>-foo -<a target="_blank" href="http://a.com" title="http://a.com">a.com</a>)x"},
        LinkCase{"BareLinkEndsOnAWordCharacter", R"x(mail.x.co.uk/path/ x.com/%20y)x",
         R"x(<a target="_blank" href="http://mail.x.co.uk/path" title="http://mail.x.co.uk/path">mail.x.co.uk<wbr>/path</a>/ <a target="_blank" href="http://x.com/%20y" title="http://x.com/%20y">x.com<wbr>/%20y</a>)x"},
        LinkCase{"NonAsciiAfterBareHost", R"x(x.com/é)x",
         R"x(<a target="_blank" href="http://x.com" title="http://x.com">x.com</a>/é)x"},
        LinkCase{"NonAsciiInFullPath", R"x(http://x.com/ü/ö)x",
         R"x(<a target="_blank" href="http://x.com/ü/ö" title="http://x.com/ü/ö">http:<wbr>/<wbr>/x.com<wbr>/ü<wbr>/ö</a>)x"},
        LinkCase{"HyphenatedHost", R"x(sub-domain.example.org)x",
         R"x(<a target="_blank" href="http://sub-domain.example.org" title="http://sub-domain.example.org">sub-domain.example.org</a>)x"},
        LinkCase{"ThreeSlashes", R"x(http:///x.com)x",
         R"x(<a target="_blank" href="http:///x.com" title="http:///x.com">http:<wbr>/<wbr>/<wbr>/x.com</a>)x"},
        LinkCase{"FourSlashes", R"x(http:////x.com)x",
         R"x(http:////<a target="_blank" href="http://x.com" title="http://x.com">x.com</a>)x"},
        LinkCase{"TrailingDotAfterHost", R"x(foo.bar.baz.net.)x",
         R"x(<a target="_blank" href="http://foo.bar.baz.net" title="http://foo.bar.baz.net">foo.bar.baz.net</a>.)x"},
        LinkCase{"NumericLabels", R"x(1.2.3.4.com https://192.168.1.1/x)x",
         R"x(<a target="_blank" href="http://1.2.3.4.com" title="http://1.2.3.4.com">1.2.3.4.com</a> <a target="_blank" href="https://192.168.1.1/x" title="https://192.168.1.1/x">https:<wbr>/<wbr>/192.168.1.1<wbr>/x</a>)x"},
        LinkCase{"Underscore", R"x(under_score.com)x",
         R"x(<a target="_blank" href="http://under_score.com" title="http://under_score.com">under_score.com</a>)x"},
        LinkCase{"Ampersand", R"x(x.com/a?b=c&d=e)x",
         R"x(<a target="_blank" href="http://x.com/a?b=c&amp;d=e" title="http://x.com/a?b=c&amp;d=e">x.com<wbr>/a?b<wbr>=c&amp;d<wbr>=e</a>)x"},
        LinkCase{"EmailAtTheStartAndIpDomain", R"x(bob@192.168.0.1)x",
         R"x(<a target="_blank" href="mailto:bob@192.168.0.1" title="Email bob@192.168.0.1">bob@192.168.0.1</a>)x"},
        LinkCase{"OneCharacterLocalPartIsNoEmail", R"x(a@b.com)x",
         R"x(a@<a target="_blank" href="http://b.com" title="http://b.com">b.com</a>)x"},
        LinkCase{"SeveralPlusesAreNoEmail", R"x(a+b+c@x.com)x",
         R"x(a+b+c@<a target="_blank" href="http://x.com" title="http://x.com">x.com</a>)x"},
        LinkCase{"EmailTldIsCutAtSixLetters", R"x(bob@x.company)x",
         R"x(<a target="_blank" href="mailto:bob@x.compan" title="Email bob@x.compan">bob@x.compan</a>y)x"},
        LinkCase{"AtSignInPath", R"x(http://x.com/a@all b)x",
         R"x(<a target="_blank" href="http://x.com/a@all" title="http://x.com/a@all">http:<wbr>/<wbr>/x.com<wbr>/a@all</a> b)x"},
        LinkCase{"MarkupInTheTextStaysText", R"x(<a href="q">x.com</a> y.com)x",
         R"x(&lt;a href=&quot;q&quot;&gt;<a target="_blank" href="http://x.com" title="http://x.com">x.com</a>&lt;/a&gt; <a target="_blank" href="http://y.com" title="http://y.com">y.com</a>)x"},
        LinkCase{"EmailWithPlus", R"x(a+b@x.com)x",
         R"x(<a target="_blank" href="mailto:a+b@x.com" title="Email a+b@x.com">a+b@x.com</a>)x"}),
    [](const ::testing::TestParamInfo<LinkCase> &info) { return info.param.name; });

// Where the script, running over escaped text, cut links at entities or ran over its own anchors.
INSTANTIATE_TEST_SUITE_P(
    Mended, LinkifyTest,
    ::testing::Values(
        LinkCase{"QuotedLink", R"x('http://x.com')x",
                 R"x(&#39;<a target="_blank" href="http://x.com" title="http://x.com">http:<wbr>/<wbr>/x.com</a>&#39;)x"},
        LinkCase{"QuoteAfterLink", R"x("http://x.com" it's x.com's)x",
                 R"x(&quot;<a target="_blank" href="http://x.com" title="http://x.com">http:<wbr>/<wbr>/x.com</a>&quot; it&#39;s )x"
                 R"x(<a target="_blank" href="http://x.com" title="http://x.com">x.com</a>&#39;s)x"},
        LinkCase{"LessThanAfterLink", R"x(see http://x.com<)x",
                 R"x(see <a target="_blank" href="http://x.com" title="http://x.com">http:<wbr>/<wbr>/x.com</a>&lt;)x"},
        LinkCase{"QuoteInPathIsEncodedInTheTarget", R"x(https://x.org/a"b)x",
                 R"x(<a target="_blank" href="https://x.org/a%22b" title="https://x.org/a%22b">https:<wbr>/<wbr>/x.org<wbr>/a&quot;b</a>)x"},
        LinkCase{"SpaceBeforeEmailStaysOutside", R"x(write bob@x.com, x a.b-c@d.co.uk y)x",
                 R"x(write <a target="_blank" href="mailto:bob@x.com" title="Email bob@x.com">bob@x.com</a>, x )x"
                 R"x(<a target="_blank" href="mailto:a.b-c@d.co.uk" title="Email a.b-c@d.co.uk">a.b-c@d.co.uk</a> y)x"},
        LinkCase{"LinkBeforeEmail", R"x(go https://x.com/a bob@x.org y.net)x",
                 R"x(go <a target="_blank" href="https://x.com/a" title="https://x.com/a">https:<wbr>/<wbr>/x.com<wbr>/a</a> )x"
                 R"x(<a target="_blank" href="mailto:bob@x.org" title="Email bob@x.org">bob@x.org</a> )x"
                 R"x(<a target="_blank" href="http://y.net" title="http://y.net">y.net</a>)x"},
        LinkCase{"LinkInsideALinkIsPartOfIt", R"x(x.com/{http://y.com/z})x",
                 R"x(<a target="_blank" href="http://x.com/{http://y.com/z" title="http://x.com/{http://y.com/z">)x"
                 R"x(x.com<wbr>/{http:<wbr>/<wbr>/y.com<wbr>/z</a>})x"},
        LinkCase{"NoLinkSpansWhitespace", "http://a b", "http://a b"},
        LinkCase{"LineSeparatorEndsALink", "x.com/a\u2028b", R"x(<a target="_blank" href="http://x.com/a" title="http://x.com/a">x.com<wbr>/a</a>)x"
                                                                "\nb"}),
    [](const ::testing::TestParamInfo<LinkCase> &info) { return info.param.name; });

TEST(LinkifyCap, EachKindLinksAtMostTwentyMatches)
{
    QStringList words;
    for (int i = 0; i < 25; ++i)
        words << QStringLiteral("h%1.com").arg(i);
    const QString out = linkified(words.join(QLatin1Char(' ')));
    EXPECT_EQ(out.count(QStringLiteral("<a ")), 20);
    EXPECT_TRUE(out.contains(QStringLiteral(">h19.com</a> h20.com")));
}

} // namespace
