#include "zindle/common/conversations/MessageTextRenderer.h"

#include "zindle/common/Emoticon.h"
#include "zindle/common/HtmlEscape.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/ChatMarkup.h"
#include "zindle/common/conversations/LinkScanner.h"
#include "zindle/common/conversations/MarkupSafety.h"
#include "zindle/common/conversations/MessageRenderContext.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>

namespace {

// A colour value is short; longer candidates are not looked at.
constexpr int longestColour = 64;

bool isWordCharacter(QChar c) { return LinkScanner::isWordCharacter(c); }

bool isAsciiWordCharacter(QChar c)
{
    return c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_'));
}

bool isLineSeparator(QChar c) { return c.unicode() == 0x2028 || c.unicode() == 0x2029; }

bool endsMentionName(QChar c)
{
    static const QString ends = QStringLiteral(",<>~!?@#$%^&*()=+[]{}|:;/.-_'\" \t\n\v\f\r");
    return ends.contains(c) || isLineSeparator(c);
}

bool isSpecialMentionName(QStringView name)
{
    return name == QLatin1String("all") || name == QLatin1String("here") || name == QLatin1String("zindle");
}

// Characters from here on may be emoji or start one (surrogates lie above).
constexpr ushort firstEmoji = 0x2600;

bool isEmoji(uint codePoint)
{
    return (codePoint >= 0x1F300 && codePoint <= 0x1F6FF) || (codePoint >= firstEmoji && codePoint <= 0x26FF);
}

// rgb(a) and hsl(a) colour values without their surroundings; the renderer checks what is
// before and after.
const QRegularExpression &functionalColourPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "rgba?\\((\\s?\\d+%?,?){3}(\\s?(\\d+)?(\\.\\d+)?)\\)"
        "|hsla?\\(\\s*\\d+\\s*,(\\s*\\d+%,?){2}(\\s?(\\d+)?(\\.\\d+)?)\\)"));
    return pattern;
}

// The length of the rgb(a) or hsl(a) colour value text starts with; 0 when there is none. The
// pattern sees only the ASCII characters ahead, all that a colour value may hold: half a
// surrogate pair in its window would have it match nothing at all.
int functionalColourLength(QStringView text)
{
    const QStringView ahead = text.left(longestColour);
    const int ascii = int(std::find_if(ahead.begin(), ahead.end(), [](QChar c) { return c.unicode() >= 128; }) - ahead.begin());
    const QRegularExpressionMatch match =
        functionalColourPattern().match(ahead.left(ascii).toString(), 0, QRegularExpression::NormalMatch,
                                        QRegularExpression::AnchoredMatchOption);
    return match.hasMatch() ? match.capturedLength() : 0;
}

// "#" and six hex digits, the only colour value that starts with "#" (all of it: a long text
// may hold thousands, each checked without the pattern).
constexpr int hexColourLength = 7;

bool isHexColour(QStringView text)
{
    if (text.size() < hexColourLength)
        return false;
    return std::all_of(text.begin() + 1, text.begin() + hexColourLength, [](QChar c) {
        const ushort u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    });
}

bool needsEscape(QChar c)
{
    const ushort u = c.unicode();
    return u == '<' || u == '>' || u == '&' || u == '"' || u == '\'';
}

void appendEscaped(QString &out, QChar c)
{
    switch (c.unicode()) {
    case '<': out += QLatin1String("&lt;"); break;
    case '>': out += QLatin1String("&gt;"); break;
    case '&': out += QLatin1String("&amp;"); break;
    case '"': out += QLatin1String("&quot;"); break;
    case '\'': out += QLatin1String("&#39;"); break;
    default: out += c;
    }
}

QString linkText(QStringView address)
{
    QString text;
    text.reserve(address.size() + 16);
    for (const QChar c : address) {
        if (c == QLatin1Char('/') || c == QLatin1Char('='))
            text += QLatin1String("<wbr>");
        appendEscaped(text, c);
    }
    return text;
}

} // namespace

// The state of rendering one text.
class MessageTextRenderer::Pass
{
public:
    Pass(const MessageTextRenderer &renderer, QStringView text, const Features &features, QString &out)
        : m_renderer(renderer)
        , m_context(renderer.m_context)
        , m_text(text)
        , m_features(features)
        , m_links(text)
        , m_out(out)
    {
        if (features.emoticons) {
            m_serviceEmoticons = EmoticonTable::emoticons();
            for (auto it = m_serviceEmoticons.cbegin(); it != m_serviceEmoticons.cend(); ++it)
                m_longestServiceKey = std::max(m_longestServiceKey, int(it.key().size()));
            m_builtinEmoticons = m_context.builtinEmoticonsEnabled();
        }
    }

    void run()
    {
        // Markup may double a text full of links; untouched room costs no memory, while each
        // regrowth copies everything written so far. Room is only ever doubled: a caller
        // appending many texts would otherwise copy all it has written once per text.
        const int wanted = m_out.size() + m_text.size() * 2;
        if (wanted > m_out.capacity())
            m_out.reserve(std::max(wanted, m_out.capacity() * 2));
        for (int i = 0; i < m_text.size();) {
            int used = 0;
            if (m_pieces < m_features.maxPieces && mayStartPiece(i)) {
                if (m_features.links)
                    used = link(i);
                if (!used && m_features.mentions)
                    used = mention(i);
                if (!used && m_features.colours)
                    used = colour(i);
                if (!used && m_features.emoticons)
                    used = emoticon(i);
            }
            if (used)
                ++m_pieces;
            else
                used = character(i);
            i += used;
        }
        endTextRun();
    }

private:
    // Whether a piece of markup may start at i. Most characters of a text start none: they
    // pass on as text without each kind of piece being looked for, which was most of the work
    // for a long text.
    bool mayStartPiece(int i) const
    {
        const QChar c = m_text[i];
        switch (c.unicode()) {
        case '@':            // a mention
        case '#': case 'r': case 'h': // a colour value
        case '(':            // one of the service's emoticons
            return true;
        default:
            break;
        }
        return c.unicode() >= firstEmoji || (m_builtinEmoticons && m_renderer.m_builtinEmoticons.mayStartWith(c))
            || m_links.mayStartAt(i);
    }

    int link(int i)
    {
        const std::optional<LinkScanner::Link> found = m_links.linkAt(i);
        if (!found)
            return 0;
        const QStringView address = m_text.mid(i, found->length);
        if (!found->linked) {
            // Past the cap the word stays text, with nothing found inside it either.
            for (const QChar c : address)
                textCharacter(c);
            return found->length;
        }
        if (found->kind == LinkScanner::Kind::Email) {
            // A known name after the "@" is a mention, and the address stays text.
            const int at = address.indexOf(QLatin1Char('@'));
            if (m_features.mentions && keptMention(i + at))
                return 0;
        }
        // Direction controls would show the address otherwise than where it leads.
        const QString target = htmlEscape(MarkupSafety::withoutBidiControls(LinkScanner::target(address, found->kind)));
        const bool email = found->kind == LinkScanner::Kind::Email;
        output() += ChatMarkup::link(email ? QStringLiteral("mailto:") + target : target,
                                  email ? QStringLiteral("Email ") + target : target,
                                  linkText(MarkupSafety::withoutBidiControls(address.toString())));
        return found->length;
    }

    int mentionNameEnd(int at) const
    {
        int end = at + 1;
        while (end < m_text.size() && !endsMentionName(m_text[end]))
            ++end;
        return end;
    }

    bool keptMention(int at) const
    {
        const QStringView name = m_text.mid(at + 1, mentionNameEnd(at) - at - 1);
        return isSpecialMentionName(name) || m_context.isKnownMentionName(name.toString());
    }

    int mention(int i)
    {
        if (m_text[i] != QLatin1Char('@'))
            return 0;
        const int end = mentionNameEnd(i);
        const QString text = m_text.mid(i, end - i).toString();
        qDebug() << "atMention" << text;
        if (!keptMention(i))
            return 0;
        const QString name = text.mid(1);
        const bool concernsUser = isSpecialMentionName(name) || m_context.isOwnMentionName(name);
        output() += ChatMarkup::mention(htmlEscape(text), htmlEscape(name), concernsUser, !concernsUser);
        return end - i;
    }

    int colour(int i)
    {
        const QStringView rest = m_text.mid(i);
        bool candidate = false;
        switch (rest[0].unicode()) {
        case '#': candidate = isHexColour(rest); break;
        case 'r': candidate = rest.startsWith(QLatin1String("rgb")); break;
        case 'h': candidate = rest.startsWith(QLatin1String("hsl")); break;
        }
        if (!candidate || (i > 0 && (isWordCharacter(m_text[i - 1]) || m_text[i - 1] == QLatin1Char('/'))))
            return 0;
        const int length = rest[0] == QLatin1Char('#') ? hexColourLength : functionalColourLength(rest);
        const int end = i + length;
        if (length == 0 || (end < m_text.size() && isWordCharacter(m_text[end])))
            return 0;
        output() += ChatMarkup::colourPreview(rest.left(length).toString());
        return length;
    }

    int emoticon(int i)
    {
        if (int used = builtinEmoticon(i))
            return used;
        if (int used = serviceEmoticon(i))
            return used;
        return emoji(i);
    }

    int builtinEmoticon(int i)
    {
        // A spelling counts only with no word character touching it.
        if (!m_builtinEmoticons || (i > 0 && isAsciiWordCharacter(m_text[i - 1]))
            || !m_renderer.m_builtinEmoticons.mayStartWith(m_text[i]))
            return 0;
        const std::optional<TextTrie::Match> match = m_renderer.m_builtinEmoticons.find(
            m_text, i, [this](int end) { return end >= m_text.size() || !isAsciiWordCharacter(m_text[end]); });
        if (!match)
            return 0;
        output() += Utils::builtinEmoticons().at(match->value).html;
        return match->length;
    }

    // "(" and a key of the service's table up to the next ")", with no blank inside.
    int serviceEmoticon(int i)
    {
        if (m_text[i] != QLatin1Char('(') || m_serviceEmoticons.isEmpty())
            return 0;
        const int limit = std::min<int>(m_text.size(), i + 2 + m_longestServiceKey);
        int close = i + 1;
        while (close < limit && m_text[close] != QLatin1Char(')') && m_text[close] != QLatin1Char(' '))
            ++close;
        if (close >= limit || m_text[close] != QLatin1Char(')') || close == i + 1)
            return 0;
        const QString match = m_text.mid(i, close + 1 - i).toString();
        qDebug() << "match found" << match;
        const QString key = htmlEscape(match.mid(1, match.size() - 2)).toCaseFolded();
        const auto found = m_serviceEmoticons.constFind(key);
        if (found == m_serviceEmoticons.constEnd())
            return 0;
        output() += ChatMarkup::serviceEmoticon(htmlEscape(EmoticonTable::path()), found->path, found->width,
                                             found->height, key);
        return match.size();
    }

    int emoji(int i)
    {
        const QChar c = m_text[i];
        const bool pair = c.isHighSurrogate() && i + 1 < m_text.size() && m_text[i + 1].isLowSurrogate();
        const uint codePoint = pair ? QChar::surrogateToUcs4(c, m_text[i + 1]) : c.unicode();
        if (!isEmoji(codePoint))
            return 0;
        const int length = pair ? 2 : 1;
        output() += ChatMarkup::emoji(m_text.mid(i, length).toString());
        return length;
    }

    int character(int i)
    {
        const QChar c = m_text[i];
        if (isLineSeparator(c) || (c == QLatin1Char('\n') && m_features.lineBreaks)) {
            const bool lineBreak = m_features.lineBreaks && m_pieces < m_features.maxPieces;
            if (lineBreak)
                output() += QStringLiteral("<br />");
            else
                textOutput() += QLatin1Char('\n');
            m_pieces += lineBreak ? 1 : 0;
        } else if (needsEscape(c)) {
            appendEscaped(textOutput(), c);
        } else {
            textRun().overrides |= MarkupSafety::isBidiOverride(c);
            extendPlainRun(i);
        }
        return 1;
    }

    // A character of the text between pieces of markup.
    void textCharacter(QChar c)
    {
        textRun().overrides |= MarkupSafety::isBidiOverride(c);
        appendEscaped(textOutput(), c);
    }

    // Characters that stay as they are gather, copied out in one piece before anything else
    // is written: one append per stretch rather than one per character.
    void extendPlainRun(int i)
    {
        if (m_plainLength == 0)
            m_plainStart = i;
        ++m_plainLength;
    }

    void flushPlainRun()
    {
        m_out.append(m_text.data() + m_plainStart, m_plainLength);
        m_plainLength = 0;
    }

    // The text between two pieces of markup, from where its markup starts in the output.
    struct TextRun {
        bool open = false;
        int start = 0;
        bool overrides = false;
    };

    TextRun &textRun()
    {
        if (!m_run.open)
            m_run = {true, int(m_out.size()), false};
        return m_run;
    }

    QString &textOutput()
    {
        textRun();
        if (m_plainLength > 0)
            flushPlainRun();
        return m_out;
    }

    // A piece of markup ends the text before it. Direction overrides the text left open would
    // turn round all that follows, up to the end of the message: such a text is closed and
    // isolated as pieces are.
    void endTextRun()
    {
        flushPlainRun();
        if (m_run.open && m_run.overrides) {
            const QString text = m_out.mid(m_run.start);
            m_out.truncate(m_run.start);
            m_out += ChatMarkup::isolated(text);
        }
        m_run.open = false;
    }

    // Where pieces of markup go.
    QString &output()
    {
        endTextRun();
        return m_out;
    }

    const MessageTextRenderer &m_renderer;
    const MessageRenderContext &m_context;
    const QStringView m_text;
    const Features &m_features;
    LinkScanner m_links;
    EmoticonHash m_serviceEmoticons;
    int m_longestServiceKey = 0;
    bool m_builtinEmoticons = false;
    QString &m_out;
    int m_plainStart = 0;
    int m_plainLength = 0;
    TextRun m_run;
    int m_pieces = 0;
};

MessageTextRenderer::MessageTextRenderer(const MessageRenderContext &context)
    : m_context(context)
{
    const QVector<BuiltinEmoticon> &emoticons = Utils::builtinEmoticons();
    for (int k = 0; k < emoticons.size(); ++k) {
        for (const QString &spelling : emoticons[k].spellings)
            m_builtinEmoticons.add(spelling, k);
    }
}

QString MessageTextRenderer::render(const QString &plain, const Features &features) const
{
    QString html;
    renderInto(html, plain, features);
    return html;
}

void MessageTextRenderer::renderInto(QString &html, QStringView plain, const Features &features) const
{
    Pass(*this, plain, features, html).run();
}
