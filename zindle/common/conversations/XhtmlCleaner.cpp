/*
 * Rewrites an XML fragment as reduced HTML in one pass over the parser's tokens. For each start
 * element, clean() picks one of three outcomes: write it through startTag(), unwrap it, or drop it
 * with its content. A stack of open elements and a depth counter carry that choice to the matching
 * end element, which keeps the written tags balanced. A parse error discards everything written so
 * far.
 */
#include "zindle/common/conversations/XhtmlCleaner.h"

#include "zindle/common/HtmlEscape.h"
#include "zindle/common/conversations/MarkupSafety.h"

#include <QSet>
#include <QVector>
#include <QXmlStreamReader>

namespace {

const QSet<QString> &allowedElements()
{
    static const QSet<QString> names{
        QStringLiteral("a"),    QStringLiteral("b"),          QStringLiteral("blockquote"), QStringLiteral("br"),
        QStringLiteral("cite"), QStringLiteral("code"),       QStringLiteral("div"),        QStringLiteral("em"),
        QStringLiteral("i"),    QStringLiteral("img"),        QStringLiteral("li"),         QStringLiteral("ol"),
        QStringLiteral("p"),    QStringLiteral("pre"),        QStringLiteral("q"),          QStringLiteral("s"),
        QStringLiteral("span"), QStringLiteral("strong"),     QStringLiteral("sub"),        QStringLiteral("sup"),
        QStringLiteral("u"),    QStringLiteral("ul")};
    return names;
}

// Unknown elements are unwrapped, except these, whose content is code, styling or a foreign
// document and goes with them.
const QSet<QString> &droppedWithContent()
{
    static const QSet<QString> names{
        QStringLiteral("script"),   QStringLiteral("style"),  QStringLiteral("svg"),     QStringLiteral("math"),
        QStringLiteral("iframe"),   QStringLiteral("frame"),  QStringLiteral("frameset"), QStringLiteral("object"),
        QStringLiteral("embed"),    QStringLiteral("applet"), QStringLiteral("form"),    QStringLiteral("base"),
        QStringLiteral("meta"),     QStringLiteral("link"),   QStringLiteral("head"),    QStringLiteral("title"),
        QStringLiteral("template"), QStringLiteral("textarea"), QStringLiteral("select"), QStringLiteral("button"),
        QStringLiteral("input"),    QStringLiteral("noscript"), QStringLiteral("video"), QStringLiteral("audio")};
    return names;
}

bool isBlock(const QString &name)
{
    static const QSet<QString> names{QStringLiteral("blockquote"), QStringLiteral("div"), QStringLiteral("li"),
                                     QStringLiteral("ol"),         QStringLiteral("p"),   QStringLiteral("pre"),
                                     QStringLiteral("ul")};
    return names.contains(name);
}

// Whether the element may open inside the written elements (innermost last) as it stands: a
// page parses a block inside a paragraph or inside text-level markup, a list item outside a
// list and a link inside a link by closing elements early, and what follows then lands
// outside the message.
bool fitsIn(const QString &name, const QVector<QString> &open)
{
    // Unwrapped elements are empty entries and are skipped, because the page sees only what was
    // written. With a ul and then an unwrapped element open, the innermost is still ul and an li
    // fits.
    QString innermost;
    for (auto it = open.crbegin(); it != open.crend(); ++it) {
        if (!it->isEmpty()) {
            innermost = *it;
            break;
        }
    }
    if (name == QLatin1String("li") && innermost != QLatin1String("ul") && innermost != QLatin1String("ol"))
        return false;
    // The whole stack is checked, not just the innermost element, so a link inside bold text
    // inside another link is refused too.
    for (const QString &outer : open) {
        if (outer.isEmpty())
            continue;
        // A block needs every written element around it to be a block other than p: a div stays
        // inside a blockquote, but is unwrapped inside a span or a p.
        if (isBlock(name) && (outer == QLatin1String("p") || !isBlock(outer)))
            return false;
        if (name == QLatin1String("a") && outer == QLatin1String("a"))
            return false;
    }
    return true;
}

// These are written self-closed by startTag(), so clean() must not write an end tag for them.
bool isVoid(const QString &name)
{
    return name == QLatin1String("br") || name == QLatin1String("img");
}

// Accepts one to four digits, so "640" stays, while "100%", "-5" and "10000" make the attribute
// disappear.
bool isDimension(const QString &value)
{
    if (value.isEmpty() || value.size() > 4)
        return false;
    for (const QChar c : value) {
        if (!c.isDigit())
            return false;
    }
    return true;
}

// An empty result makes startTag() leave out the href; the link element and its text remain.
QString linkTarget(const QString &value)
{
    if (value.trimmed().startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return htmlEscape(MarkupSafety::urlToEncoded(value.trimmed()));
    return MarkupSafety::webUrl(value.trimmed());
}

// The allowed attribute's cleaned value, escaped for the attribute; empty when it may not stay.
QString cleanAttribute(const QString &element, const QString &name, const QString &value)
{
    if (element == QLatin1String("a") && name == QLatin1String("href"))
        return linkTarget(value);
    if (element == QLatin1String("img") && name == QLatin1String("src"))
        return MarkupSafety::webUrl(value.trimmed());
    if (element == QLatin1String("img") && (name == QLatin1String("width") || name == QLatin1String("height")))
        return isDimension(value) ? value : QString();
    // A title may stay on any written element, an alt only on an img.
    if ((element == QLatin1String("img") && name == QLatin1String("alt")) || name == QLatin1String("title"))
        return htmlEscape(value);
    return QString();
}

QString startTag(const QString &name, const QXmlStreamAttributes &attributes)
{
    QString tag = QLatin1Char('<') + name;
    for (const QXmlStreamAttribute &attribute : attributes) {
        const QString attributeName = attribute.name().toString().toLower();
        // name() gives the local name only, so without this test a prefixed attribute such as
        // xlink:href would be taken for a plain href.
        if (!attribute.namespaceUri().isEmpty())
            continue;
        const QString value = cleanAttribute(name, attributeName, attribute.value().toString());
        if (!value.isEmpty())
            tag += QLatin1Char(' ') + attributeName + QStringLiteral("=\"") + value + QLatin1Char('"');
    }
    return tag + (isVoid(name) ? QStringLiteral("/>") : QStringLiteral(">"));
}

} // namespace

namespace XhtmlCleaner {

std::optional<QString> clean(const QString &fragment)
{
    // A wrapper gives the fragment one root; XHTML-IM content comes in the XHTML namespace.
    QXmlStreamReader reader(QStringLiteral("<div xmlns='http://www.w3.org/1999/xhtml'>") + fragment
                            + QStringLiteral("</div>"));
    QString out;
    // Per open element: its name when written, empty when unwrapped.
    QVector<QString> open;
    int droppedDepth = 0;
    bool inWrapper = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The first start element is the wrapper. It is not put on the stack, so its end
            // element finds the stack empty and writes nothing.
            if (!inWrapper) {
                inWrapper = true;
                break;
            }
            const QString name = reader.name().toString().toLower();
            // Inside a dropped element every start counts, whatever its name, so that the ends can
            // be matched by number alone. A script inside an svg takes the depth to 2, and output
            // resumes only when the svg's own end brings it back to 0.
            if (droppedDepth > 0 || droppedWithContent().contains(name)) {
                ++droppedDepth;
                break;
            }
            // What is not allowed, or not here, is unwrapped.
            const bool allowed = allowedElements().contains(name) && fitsIn(name, open);
            if (allowed)
                out += startTag(name, reader.attributes());
            // Unwrapped elements are pushed too, so each end element pops its own entry. For a b
            // inside an unknown font element the stack holds an empty name and then "b"; the first
            // end closes the b, the second writes nothing.
            open.append(allowed ? name : QString());
            break;
        }
        case QXmlStreamReader::EndElement:
            if (droppedDepth > 0) {
                --droppedDepth;
            } else if (!open.isEmpty()) {
                const QString name = open.takeLast();
                if (!name.isEmpty() && !isVoid(name))
                    out += QStringLiteral("</") + name + QLatin1Char('>');
            }
            break;
        // The reader has already decoded entities: an escaped less-than sign arrives as the bare
        // character and must be escaped again, or text would turn into markup.
        case QXmlStreamReader::Characters:
            if (droppedDepth == 0)
                out += htmlEscape(reader.text().toString());
            break;
        // Comments and processing instructions end up here and leave no trace in the output.
        default:
            break;
        }
    }
    // A fragment that closes the wrapper itself also fails here: an XML document has a single
    // root, and the wrapper's own end tag is then left over.
    if (reader.hasError())
        return std::nullopt;
    return out;
}

} // namespace XhtmlCleaner
