#include "zindle/common/conversations/ChatMarkup.h"

#include "zindle/common/conversations/MarkupSafety.h"

#include <QCoreApplication>
#include <QStringBuilder>

namespace ChatMarkup {

namespace {

const QString microbloggingHost = QStringLiteral("twitter.com");

// The hidden parts of a long text: the first a span in a preformatted element, each later one
// a whole preformatted element of its own.
const QString hiddenPartStyle = QStringLiteral(" style='display: none;' class='hiddenText");
const QString firstPartClose = QStringLiteral("</span>");
const QString partsClose = QStringLiteral("</pre>");

QString hiddenPartOpen(const QString &tagStart, const QString &moreClasses)
{
    return tagStart % hiddenPartStyle % moreClasses % QStringLiteral("'>");
}

struct PictureToggle {
    QString arrow;
    QString pictureStyle;
    QString lineStyle;
};

// A hidden picture shows the "Image hidden" line instead, with the arrow pointing down.
PictureToggle pictureToggle(bool hidden)
{
    if (hidden)
        return {QStringLiteral("arrow_drawer_down.png"), QStringLiteral(" style='display: none;'"), QString()};
    return {QStringLiteral("arrow_drawer.png"), QString(), QStringLiteral("style='display: none;'")};
}

QString hiddenImageText()
{
    return QCoreApplication::translate("MessageParser", "Image hidden");
}

QString arrowToggle(const QString &arrow)
{
    return QStringLiteral("<a class='hide' onClick='javascript:imagePreviewToggle(parentNode)'><img src='qrc:/icons/")
        + arrow + QStringLiteral("'></a>");
}

QString hiddenImageLine(const QString &lineStyle)
{
    return QStringLiteral("<p ") + lineStyle + QStringLiteral(" class='hiddenImage'><a class='imageToggle' href='javascript:;'>")
        + hiddenImageText() + QStringLiteral("</a></p>");
}

} // namespace

QString isolated(const QString &html)
{
    return QStringLiteral("<bdi>") % html % MarkupSafety::closingBidiOverrides(html) % QStringLiteral("</bdi>");
}

QString blockStart(const BlockStart &block)
{
    QString id;
    if (!block.id.isEmpty()) {
        id = block.infoLine ? QStringLiteral("name='presence_") + block.id + QStringLiteral("' ")
                            : QStringLiteral("id='") + block.id + QStringLiteral("' ");
    }
    const QString user = block.senderId.isEmpty() ? QString() : QStringLiteral("userid='") + block.senderId + QStringLiteral("' ");
    const QString userClass = block.senderId.isEmpty() ? QString() : QLatin1Char(' ') + block.senderId;
    return QStringLiteral("<div ") + id + user + QStringLiteral("time='") + QString::number(block.msecs)
        + QStringLiteral("' class='chatBlock") + (block.mine ? QStringLiteral(" me") : QStringLiteral(" them"))
        + block.kindClasses + userClass + QStringLiteral("'><table cellpadding='0' cellspacing='0' width='100%'>");
}

QString blockEnd()
{
    return QStringLiteral("</td></tr></table></div>\n");
}

QString headerRow(const QString &name, const QString &time)
{
    return QStringLiteral("<tr><td class='nameBlock'><p>") + (name.isEmpty() ? QString() : isolated(name))
        + QStringLiteral("</p></td><td class='messageBlock'><p class='timeBlock'>") + time + QStringLiteral("</p>");
}

// The three below may wrap texts of megabytes: built with "%", they copy them once.

QString textParagraph(const QString &text)
{
    return QStringLiteral("<p class='msgText'>") % text % QStringLiteral("</p>");
}

QString preformatted(const QString &text, bool prettyPrint)
{
    return QStringLiteral("<pre") % (prettyPrint ? QStringLiteral(" class='prettyprint'") : QString())
        % QStringLiteral("><span class='msgText'>") % text % QStringLiteral("</span></pre>");
}

void appendLongTextExpander(QString &html, bool prettyPrint, bool verbatim, const QVector<QStringView> &parts,
                            const std::function<void(QString &, QStringView part)> &appendPart)
{
    const QString verbatimClass = verbatim ? QStringLiteral(" verbatim") : QString();
    html += QStringLiteral("<span class='ellipsis'>...</span><pre") % (prettyPrint ? QStringLiteral(" class='prettyprint'") : QString())
        % QStringLiteral(">") % hiddenPartOpen(QStringLiteral("<span"), verbatimClass);
    const QString laterPartOpen = hiddenPartOpen(QStringLiteral("<pre"), (prettyPrint ? QStringLiteral(" prettyprint") : QString()) + verbatimClass);
    for (int k = 0; k < parts.size(); ++k) {
        // Later parts hide whole, taking no room until shown.
        if (k > 0)
            html += laterPartOpen;
        appendPart(html, parts[k]);
        html += k == 0 ? firstPartClose % partsClose : partsClose;
    }
    html += QStringLiteral("<p><a class='hidetextlink' onClick='javascript:textPreviewToggle(parentNode.parentNode, this)'>Show full text</a></p>");
}

QString withoutHiddenTextParts(const QString &html, QVector<QStringView> &parts)
{
    // Both kinds of part carry the same style; the one before it tells which kind it is. Part
    // markup holds no preformatted element, so the first end of one after it ends the part.
    int from = html.indexOf(hiddenPartStyle);
    if (from < 0)
        return html;
    QString kept;
    kept.reserve(html.size());
    int copied = 0;
    while (from >= 0) {
        const bool first = QStringView(html).left(from).endsWith(QLatin1String("<span"));
        const int start = html.indexOf(QLatin1Char('>'), from) + 1;
        int end = html.indexOf(partsClose, start);
        if (first && end >= 0)
            end = QStringView(html).left(end).endsWith(firstPartClose) ? end - firstPartClose.size() : -1;
        if (start == 0 || end < start)
            break;
        kept.append(html.constData() + copied, start - copied);
        parts << QStringView(html).mid(start, end - start);
        copied = end;
        from = html.indexOf(hiddenPartStyle, end);
    }
    kept.append(html.constData() + copied, html.size() - copied);
    return kept;
}

QString fileLine(const QString &icon, const QString &fileUrl, const QString &fileName, const QString &size)
{
    return QStringLiteral("<p><img class='icon' src='qrc:/filetype/") + icon
        + QStringLiteral("' height='16' width='16'> <a name='file' href='") + fileUrl + QStringLiteral("'>") + fileName
        + QStringLiteral("</a><span class='fileSize'> ") + size + QStringLiteral("</span></p>");
}

QString fileThumbnail(const QString &fileUrl, const QString &thumbUrl, bool hidden)
{
    const PictureToggle toggle = pictureToggle(hidden);
    return QStringLiteral("<div class='preview'>") + arrowToggle(toggle.arrow)
        + QStringLiteral("<div class='image'><a name='file' href='") + fileUrl + QStringLiteral("'><img class='thumbnail' src='")
        + thumbUrl + QLatin1Char('\'') + toggle.pictureStyle + QStringLiteral("></a></div>") + hiddenImageLine(toggle.lineStyle)
        + QStringLiteral("</div>");
}

QString fileDescription(const QString &text)
{
    return QStringLiteral("<p>") + text + QStringLiteral("</p>");
}

QString imagePreview(const QString &text, const QString &url, const QString &image, bool hidden)
{
    const PictureToggle toggle = pictureToggle(hidden);
    return textParagraph(text) + QStringLiteral("<div class='preview'>") + arrowToggle(toggle.arrow)
        + QStringLiteral("<div class='image'><a class='linkImage' name='link' href='") + url
        + QStringLiteral("'><img class='thumbnail' src='") + image + QLatin1Char('\'') + toggle.pictureStyle
        + QStringLiteral(" /></a>") + hiddenImageLine(toggle.lineStyle) + QStringLiteral("</div></div>");
}

QString twitterPreviewStart(const QString &text, const QString &url, const QString &picture)
{
    return textParagraph(text) + QStringLiteral("<div class='preview'><a class='linkImage' name='link' href='") + url
        + QStringLiteral("'><img height='48' width='48' src='") + picture + QStringLiteral("' /></a>");
}

QString twitterProfileLine(const QString &name, const QString &url, const QString &screen, const QString &followers)
{
    return QStringLiteral("<p>") + name + QStringLiteral(" (@<a href='") + url + QStringLiteral("'>") + screen
        + QStringLiteral("</a>)</p><p class='linkDesc'>") + followers + QStringLiteral("</p>");
}

QString twitterStatusLine(const QString &status, const QString &name, const QString &screen, const QString &date)
{
    return QStringLiteral("<p>") + status + QStringLiteral("</p><p class='linkDesc'>&ndash; ") + name
        + QStringLiteral(" (@<a href='http://") + microbloggingHost + QLatin1Char('/') + screen + QStringLiteral("'>")
        + screen + QStringLiteral("</a>) &mdash; ") + date + QStringLiteral("</p>");
}

QString twitterPreviewEnd()
{
    return QStringLiteral("</div>");
}

QString videoPreview(const QString &text, const QString &url, const QString &thumb, const QString &title,
                     const QString &views, const QString &author)
{
    return textParagraph(text) + QStringLiteral("<div class='preview'><a class='linkImage' href='") + url
        + QStringLiteral("'><img src='") + thumb + QStringLiteral("'></a><p class='linkTitle'>") + title
        + QStringLiteral("</p><p class='linkDesc'>") + views + QStringLiteral("<br>") + author + QStringLiteral("</p></div>");
}

QString pagePreview(const QString &text, const QString &icon, const QString &header, const QString &desc)
{
    return textParagraph(text)
        + QStringLiteral("<div class='preview'><table class='linkPreview' cellspacing='0'><tbody><tr><td><img class='icon' src='")
        + icon + QStringLiteral("'></td><td><p><span class='linkTitle'>") + header
        + QStringLiteral("</span></p><p class='linkDesc'>") + desc + QStringLiteral("</p></td></tr></tbody></table></div>");
}

QString mention(const QString &text, const QString &name, bool concernsUser, bool clickable)
{
    QString span = QStringLiteral("<span class='atTag");
    if (concernsUser)
        span += QStringLiteral(" atTagMe");
    if (clickable)
        span += QStringLiteral(" atTagClickable");
    span += QLatin1Char('\'');
    if (clickable)
        span += QStringLiteral(" onClick=\"javascript:mentionedNameClicked('") + name + QStringLiteral("')\" ");
    return isolated(span + QStringLiteral(" >") + text + QStringLiteral("</span>"));
}

QString link(const QString &href, const QString &title, const QString &text)
{
    return isolated(QStringLiteral("<a target=\"_blank\" href=\"") + href + QStringLiteral("\" title=\"") + title
                    + QStringLiteral("\">") + text + QStringLiteral("</a>"));
}

QString serviceEmoticon(const QString &path, const QString &file, int width, int height, const QString &key)
{
    return QStringLiteral("<img src='") + path + QLatin1Char('/') + file + QStringLiteral("' width='")
        + QString::number(width) + QStringLiteral("' height='") + QString::number(height)
        + QStringLiteral("' title='&lpar;") + key + QStringLiteral("&rpar;' />");
}

QString colourPreview(const QString &colour)
{
    return colour + QStringLiteral(" <u class='hexPreview' style='background-color: ") + colour
        + QStringLiteral("'>&nbsp;</u>");
}

QString emoji(const QString &character)
{
    return QStringLiteral("<span class='emoji'>") + character + QStringLiteral("</span>");
}

} // namespace ChatMarkup
