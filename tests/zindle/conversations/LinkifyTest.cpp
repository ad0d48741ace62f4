#include "zindle/common/conversations/Linkifier.h"

#include <gtest/gtest.h>

namespace {

QString anchor(const QString &href, const QString &shown, const QString &title = QString())
{
    return QStringLiteral("<a target=\"_blank\" href=\"") + href + QStringLiteral("\" title=\"")
        + (title.isEmpty() ? href : title) + QStringLiteral("\">") + shown + QStringLiteral("</a>");
}

struct LinkCase {
    const char *name;
    QString text;
    QString expected;
};

class LinkifyTest : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(LinkifyTest, LinksWhatThePatternsFind)
{
    const Linkifier linkifier;
    EXPECT_EQ(linkifier.linkify(GetParam().text).toStdString(), GetParam().expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkifyTest,
    ::testing::Values(
        LinkCase{"GenericTld", QStringLiteral("go to zindle.com now"),
                 QStringLiteral("go to ") + anchor(QStringLiteral("http://zindle.com"), QStringLiteral("zindle.com")) + QStringLiteral(" now")},
        LinkCase{"CountryTld", QStringLiteral("a.co.uk"), anchor(QStringLiteral("http://a.co.uk"), QStringLiteral("a.co.uk"))},
        LinkCase{"UnknownTld", QStringLiteral("a.xyz b.zz"), QStringLiteral("a.xyz b.zz")},
        LinkCase{"UpperCaseTldIsNotBare", QStringLiteral("A.COM"), QStringLiteral("A.COM")},
        LinkCase{"UpperCaseSchemeIsLinked", QStringLiteral("HTTP://A.COM"),
                 anchor(QStringLiteral("HTTP://A.COM"), QStringLiteral("HTTP:<wbr>/<wbr>/A.COM"))},
        LinkCase{"PathAndQuery", QStringLiteral("x.org/p?a=1"),
                 anchor(QStringLiteral("http://x.org/p?a=1"), QStringLiteral("x.org<wbr>/p?a<wbr>=1"))},
        LinkCase{"TrailingFullStopStaysOut", QStringLiteral("see https://x.org/a."),
                 QStringLiteral("see ") + anchor(QStringLiteral("https://x.org/a"), QStringLiteral("https:<wbr>/<wbr>/x.org<wbr>/a")) + QStringLiteral(".")},
        LinkCase{"Email", QStringLiteral("write bob@x.com"),
                 QStringLiteral("write") + anchor(QStringLiteral("mailto: bob@x.com"), QStringLiteral(" bob@x.com"), QStringLiteral("Email  bob@x.com"))},
        // Only the host part of other schemes is found, as a bare web address.
        LinkCase{"OtherSchemesAreNotLinked", QStringLiteral("javascript://x.com/%0aalert(1) ftp://x.org"),
                 QStringLiteral("javascript://") + anchor(QStringLiteral("http://x.com/%0aalert"), QStringLiteral("x.com<wbr>/%0aalert"))
                     + QStringLiteral("(1) ftp://") + anchor(QStringLiteral("http://x.org"), QStringLiteral("x.org"))},
        LinkCase{"ExistingAnchorsAreLeftAlone", QStringLiteral("<a href=\"q\">x.com</a> y.com"),
                 QStringLiteral("<a href=\"q\">x.com</a> ") + anchor(QStringLiteral("http://y.com"), QStringLiteral("y.com"))},
        LinkCase{"UnclosedAnchorStopsThePass", QStringLiteral("<a x.com y.com"), QStringLiteral("<a x.com y.com")},
        LinkCase{"QuotesInTargetAreEncoded", QStringLiteral("https://x.org/a\"b"),
                 anchor(QStringLiteral("https://x.org/a%22b"), QStringLiteral("https:<wbr>/<wbr>/x.org<wbr>/a\"b"))}),
    [](const ::testing::TestParamInfo<LinkCase> &info) { return info.param.name; });

TEST(LinkifyCap, EachPassLinksAtMostTwentyMatches)
{
    QStringList words;
    for (int i = 0; i < 25; ++i)
        words << QStringLiteral("h%1.com").arg(i);
    const QString out = Linkifier().linkify(words.join(QLatin1Char(' ')));
    EXPECT_EQ(out.count(QStringLiteral("<a ")), 20);
    EXPECT_TRUE(out.contains(QStringLiteral(">h19.com</a> h20.com")));
}

} // namespace
