/*
 * Scans a string of HTML once, left to right, and describes the first thing that breaks the rules,
 * or returns an empty string. The scanner's methods share one cursor, and each leaves it behind
 * what it has read. Text is skipped up to a '<', then the tag's name decides between the closing
 * and the opening path; the opening path reads attributes one by one and judges each with its
 * value. The first fault recorded stops the scan. Anchors are counted along the way, so one still
 * open shows up at the end.
 */
#include "tests/fuzz/support/ChatMarkupChecker.h"

#include <QRegularExpression>
#include <QSet>

namespace fuzz {

namespace {

// Names are in lower case, so callers must lower theirs before looking them up.
const QSet<QString> &scriptCapableTags()
{
    static const QSet<QString> tags{
        QStringLiteral("script"), QStringLiteral("style"),  QStringLiteral("iframe"), QStringLiteral("frame"),
        QStringLiteral("frameset"), QStringLiteral("object"), QStringLiteral("embed"), QStringLiteral("applet"),
        QStringLiteral("link"),   QStringLiteral("meta"),   QStringLiteral("base"),   QStringLiteral("svg"),
        QStringLiteral("math"),   QStringLiteral("form"),   QStringLiteral("template")};
    return tags;
}

// The click handlers the renderer writes itself; a mention's name never holds a quote.
bool isOwnHandler(const QString &value)
{
    // The pattern has to cover the whole value: \z, unlike $, doesn't allow a trailing newline.
    // The name may hold no quote or backslash, so mentionedNameClicked('Ann') passes while
    // mentionedNameClicked('a');x('b') does not.
    static const QRegularExpression own(QStringLiteral(
        "\\Ajavascript:(mentionedNameClicked\\('[^'\"<>\\\\]*'\\)|imagePreviewToggle\\(parentNode\\)"
        "|textPreviewToggle\\(parentNode\\.parentNode, this\\))\\z"));
    return own.match(value).hasMatch();
}

bool isAddressAttribute(const QString &name)
{
    return name == QLatin1String("href") || name == QLatin1String("src") || name == QLatin1String("action")
        || name == QLatin1String("formaction") || name == QLatin1String("background");
}

// The colon keeps a prefixed name such as xml:lang in one word.
bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char(':');
}

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\f'); }

// Good for one run: the cursor, the anchor count and the fault are never reset.
class Checker
{
public:
    explicit Checker(const QString &html) : m_html(html) {}

    QString run()
    {
        while (m_at < m_html.size() && m_fault.isEmpty()) {
            if (m_html[m_at] != QLatin1Char('<')) {
                ++m_at;
                continue;
            }
            const bool closing = m_at + 1 < m_html.size() && m_html[m_at + 1] == QLatin1Char('/');
            const int nameAt = m_at + (closing ? 2 : 1);
            // A letter must follow '<' or '</', so a comment's "<!--" is a fault too. The cursor
            // still stands on the '<', which puts the fault in "a < b" at 2.
            if (nameAt >= m_html.size() || !m_html[nameAt].isLetter()) {
                fail(QStringLiteral("'<' as text"));
                break;
            }
            m_at = nameAt;
            const QString name = word().toLower();
            closing ? closeTag(name) : openTag(name);
        }
        if (m_fault.isEmpty() && m_openAnchors != 0)
            fail(QStringLiteral("anchor left open"));
        return m_fault;
    }

private:
    // Returns an empty string and stays put when no name character is at the cursor; openTag
    // relies on that.
    QString word()
    {
        const int start = m_at;
        while (m_at < m_html.size() && isNameCharacter(m_html[m_at]))
            ++m_at;
        return m_html.mid(start, m_at - start);
    }

    void skipBlanks()
    {
        while (m_at < m_html.size() && isBlank(m_html[m_at]))
            ++m_at;
    }

    void closeTag(const QString &name)
    {
        if (name == QLatin1String("a") && --m_openAnchors < 0)
            fail(QStringLiteral("anchor closed without being open"));
        // Anything between the name and '>' is skipped unread; with no '>' the scan ends here.
        const int end = m_html.indexOf(QLatin1Char('>'), m_at);
        m_at = end < 0 ? m_html.size() : end + 1;
    }

    void openTag(const QString &name)
    {
        if (scriptCapableTags().contains(name))
            return fail(QStringLiteral("tag ") + name);
        if (name == QLatin1String("a") && ++m_openAnchors > 1)
            return fail(QStringLiteral("anchor inside an anchor"));
        // Each pass consumes a slash or at least one name character, or returns, so the loop ends
        // on any input.
        for (;;) {
            skipBlanks();
            if (m_at >= m_html.size())
                return fail(QStringLiteral("tag not closed"));
            const QChar c = m_html[m_at];
            if (c == QLatin1Char('>')) {
                ++m_at;
                return;
            }
            if (c == QLatin1Char('/')) {
                ++m_at;
                continue;
            }
            const QString attribute = word().toLower();
            if (attribute.isEmpty())
                return fail(QStringLiteral("stray character in tag"));
            skipBlanks();
            // Stays empty for an attribute without '=', which is still checked: a bare onclick is
            // a fault, because an empty value is not one of the renderer's handlers.
            QString value;
            if (m_at < m_html.size() && m_html[m_at] == QLatin1Char('=')) {
                ++m_at;
                skipBlanks();
                if (!attributeValue(&value))
                    return;
            }
            checkAttribute(attribute, value);
            if (!m_fault.isEmpty())
                return;
        }
    }

    // Returns false only after recording a fault. A quoted value may contain '>' without ending
    // the tag; an unquoted one stops at a blank or '>', so src=x/> yields "x/".
    bool attributeValue(QString *value)
    {
        if (m_at >= m_html.size())
            return fail(QStringLiteral("attribute without value")), false;
        const QChar quote = m_html[m_at];
        int end;
        if (quote == QLatin1Char('\'') || quote == QLatin1Char('"')) {
            end = m_html.indexOf(quote, m_at + 1);
            if (end < 0)
                return fail(QStringLiteral("attribute value not closed")), false;
            *value = m_html.mid(m_at + 1, end - m_at - 1);
            m_at = end + 1;
        } else {
            end = m_at;
            while (end < m_html.size() && !isBlank(m_html[end]) && m_html[end] != QLatin1Char('>'))
                ++end;
            *value = m_html.mid(m_at, end - m_at);
            m_at = end;
        }
        return true;
    }

    // Expects the name in lower case. The cursor is already behind the attribute, so a fault's
    // position points there and not at its start.
    void checkAttribute(const QString &name, const QString &value)
    {
        if (value.contains(QLatin1Char('<')))
            return fail(QStringLiteral("'<' in the value of ") + name);
        if (name.startsWith(QLatin1String("on")) && !isOwnHandler(value))
            return fail(QStringLiteral("handler ") + name + QStringLiteral("=") + value);
        // Trimming and lowering make " JavaScript:x" match as well; only the exact "javascript:;"
        // is let through.
        const QString address = value.trimmed().toLower();
        if (isAddressAttribute(name) && address != QLatin1String("javascript:;")
            && (address.startsWith(QLatin1String("javascript:")) || address.startsWith(QLatin1String("data:"))
                || address.startsWith(QLatin1String("vbscript:"))))
            return fail(QStringLiteral("address ") + value);
    }

    // Keeps the first fault only. For "</a>" the name has been read by then, giving "anchor closed
    // without being open at 3".
    void fail(const QString &what)
    {
        if (m_fault.isEmpty())
            m_fault = what + QStringLiteral(" at ") + QString::number(m_at);
    }

    // A reference, so the string must outlive the checker.
    const QString &m_html;
    int m_at = 0;
    // 0 or 1 as long as there is no fault.
    int m_openAnchors = 0;
    QString m_fault;
};

}  // namespace

QString chatMarkupFault(const QString &html)
{
    return Checker(html).run();
}

}  // namespace fuzz
