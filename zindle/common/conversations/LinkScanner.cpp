/*
 * Tells whether an address starts at a given character by trying e-mail, then web, then bare, and
 * reports its length and whether it is within the cap. Two markers remember how far scheme and
 * host scans have reached, so a run already examined is not scanned again; this relies on
 * positions being asked in increasing order. Web and bare addresses take the end of their tail
 * from tables built in one go for the current word and reused for later addresses in it.
 */
#include "zindle/common/conversations/LinkScanner.h"

#include <QSet>
#include <QVarLengthArray>

#include <algorithm>

namespace {

bool isWordOrHyphen(QChar c) { return LinkScanner::isWordCharacter(c) || c == QLatin1Char('-'); }

bool isLocalPartCharacter(QChar c) { return isWordOrHyphen(c) || c == QLatin1Char('.'); }

bool isAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// Whitespace as script engines see it, line and paragraph separators included.
bool isSpace(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x80)
        return u == 0x20 || (u >= 0x09 && u <= 0x0d);
    switch (u) {
    case 0xa0: case 0x1680: case 0x2028: case 0x2029: case 0x202f: case 0x205f: case 0x3000: case 0xfeff:
        return true;
    default:
        return u >= 0x2000 && u <= 0x200a;
    }
}

// Characters that may be the last one of an address: not punctuation that usually follows it.
bool canEndAddress(QChar c)
{
    static const QString notLast = QString::fromUtf8("`!()[]{};:'\".,<>?\u00ab\u00bb\u201c\u201d\u2018\u2019");
    return !isSpace(c) && !notLast.contains(c);
}

bool isParenthesis(QChar c) { return c == QLatin1Char('(') || c == QLatin1Char(')'); }

bool isTopLevelDomain(QStringView text)
{
    // Built once, on the first call. Names are compared as written, so "COM" is not found.
    static const QSet<QString> domains = [] {
        const QString list = QStringLiteral(
            "aero|arpa|biz|com|coop|edu|gov|info|int|mil|museum|name|net|org|travel|"
            "ac|ad|ae|af|ag|ai|al|am|an|ao|aq|ar|as|at|au|aw|az|ba|bb|bd|be|bf|bg|bh|bi|bj|bm|bn|bo|br|bs|bt|bv|"
            "bw|by|bz|ca|cc|cd|cf|cg|ch|ci|ck|cl|cm|cn|co|cr|cu|cv|cx|cy|cz|de|dj|dk|dm|do|dz|ec|ee|eg|eh|er|es|"
            "et|fi|fj|fk|fm|fo|fr|ga|gd|ge|gf|gg|gh|gi|gl|gm|gn|gp|gq|gr|gs|gt|gu|gw|gy|hk|hm|hn|hr|ht|hu|id|ie|"
            "il|im|in|io|iq|ir|is|it|je|jm|jo|jp|ke|kg|kh|ki|km|kn|kp|kr|kw|ky|kz|la|lb|lc|li|lk|lr|ls|lt|lu|lv|"
            "ly|ma|mc|md|mg|mh|mk|ml|mm|mn|mo|mp|mq|mr|ms|mt|mu|mv|mw|mx|my|mz|na|nc|ne|nf|ng|ni|nl|no|np|nr|nu|"
            "nz|om|pa|pe|pf|pg|ph|pk|pl|pm|pn|pr|ps|pt|pw|qa|re|ro|ru|rw|sa|sb|sc|sd|se|sg|si|sj|sk|sl|sm|sn|so|"
            "sr|st|sv|sy|sz|tc|td|tf|tg|th|tj|tk|tm|tn|to|tp|tr|tt|tv|tw|tz|ua|ug|uk|um|us|uy|uz|va|vc|ve|vg|vi|"
            "vn|vu|wf|ws|ye|yt|yu|za|zm|zw");
        const QStringList names = list.split(QLatin1Char('|'));
        return QSet<QString>(names.begin(), names.end());
    }();
    return text.size() >= 2 && text.size() <= 6 && domains.contains(text.toString());
}

bool isWebScheme(QStringView scheme)
{
    return scheme.compare(QStringView(u"http"), Qt::CaseInsensitive) == 0
        || scheme.compare(QStringView(u"https"), Qt::CaseInsensitive) == 0;
}

int scan(QStringView text, int from, bool (*belongs)(QChar))
{
    while (from < text.size() && belongs(text[from]))
        ++from;
    return from;
}

} // namespace

LinkScanner::LinkScanner(QStringView text)
    : m_text(text)
{
}

std::optional<LinkScanner::Link> LinkScanner::linkFrom(int position)
{
    if (position >= m_text.size() || isSpace(m_text[position]))
        return std::nullopt;
    if (position == 0 || isSpace(m_text[position - 1])) {
        if (const std::optional<Link> link = emailAt(position))
            return counted(*link);
    }
    if (position >= m_schemeCheckedUntil && isWordOrHyphen(m_text[position])) {
        const int schemeEnd = scan(m_text, position, isWordOrHyphen);
        m_schemeCheckedUntil = schemeEnd;
        if (schemeEnd - position >= 2 && schemeEnd + 1 < m_text.size() && m_text[schemeEnd] == QLatin1Char(':')
            && m_text[schemeEnd + 1] == QLatin1Char('/')) {
            // webAt has counted the address itself; passing it through counted would count it
            // twice.
            if (const std::optional<Link> link = webAt(position, schemeEnd))
                return link;
        }
    }
    if (position >= m_chainCheckedUntil && isWordCharacter(m_text[position])) {
        int chainEnd = position;
        if (const std::optional<Link> link = bareAt(position, &chainEnd))
            return counted(*link);
        // Later starts inside a failed chain would test only labels that have just been refused.
        m_chainCheckedUntil = chainEnd;
    }
    return std::nullopt;
}

LinkScanner::Link LinkScanner::counted(Link link)
{
    // Counts before comparing: the twentieth address of a kind is linked, the twenty-first is not
    // but keeps its length.
    link.linked = ++m_counts[int(link.kind)] <= maxLinksPerKind;
    return link;
}

QString LinkScanner::target(QStringView address, Kind kind)
{
    QString target = (kind == Kind::Bare ? QStringLiteral("http://") : QString()) + address.toString();
    return target.replace(QLatin1Char('"'), QLatin1String("%22"));
}

std::optional<LinkScanner::Link> LinkScanner::emailAt(int position) const
{
    const int n = m_text.size();
    const int firstEnd = scan(m_text, position, isLocalPartCharacter);
    int i = firstEnd;
    while (i < n && m_text[i] == QLatin1Char('+'))
        ++i;
    const bool plus = i > firstEnd;
    const int secondStart = i;
    i = scan(m_text, i, isLocalPartCharacter);
    if (i >= n || m_text[i] != QLatin1Char('@'))
        return std::nullopt;
    const bool localPartFits = plus ? firstEnd > position && i > secondStart : firstEnd - position >= 2;
    if (!localPartFits)
        return std::nullopt;

    // Dotted labels and two to six letters after the last dot that allows them.
    const int domain = i + 1;
    int end = -1;
    for (int label = domain;;) {
        const int labelEnd = scan(m_text, label, isWordOrHyphen);
        if (labelEnd == label || labelEnd >= n || m_text[labelEnd] != QLatin1Char('.'))
            break;
        label = labelEnd + 1;
        int letters = label;
        while (letters < n && letters - label < 6 && isAsciiLetter(m_text[letters]))
            ++letters;
        if (letters - label >= 2)
            end = letters;
    }
    if (end < 0) {
        // A dotted-quad address.
        int part = domain;
        for (int k = 0; k < 4; ++k) {
            const int digitsEnd = scan(m_text, part, isDigit);
            const int digits = digitsEnd - part;
            if (digits < 1 || (k < 3 && (digits > 3 || digitsEnd >= n || m_text[digitsEnd] != QLatin1Char('.'))))
                return std::nullopt;
            end = part + std::min(digits, 3);
            part = digitsEnd + 1;
        }
    }
    return Link{end - position, Kind::Email};
}

std::optional<LinkScanner::Link> LinkScanner::webAt(int position, int schemeEnd)
{
    const int n = m_text.size();
    int host = schemeEnd + 1;
    // Reads at most four slashes, one more than allowed, so a longer row is refused without being
    // run through.
    while (host < n && host - schemeEnd <= 4 && m_text[host] == QLatin1Char('/'))
        ++host;
    if (host - schemeEnd - 1 > 3 || host >= n || !isWordCharacter(m_text[host]))
        return std::nullopt;
    // A word, any one character and another word; a word of three or more characters alone.
    const int firstEnd = scan(m_text, host, isWordCharacter);
    int hostEnd = -1;
    if (firstEnd + 1 < n && !isSpace(m_text[firstEnd]) && isWordCharacter(m_text[firstEnd + 1]))
        hostEnd = scan(m_text, firstEnd + 1, isWordCharacter);
    else if (firstEnd - host >= 3)
        hostEnd = firstEnd;
    else
        return std::nullopt;
    // Addresses of other schemes count towards the cap too.
    const Link link = counted(Link{0, Kind::Web});
    if (!isWebScheme(m_text.mid(position, schemeEnd - position)))
        return std::nullopt;
    const int end = std::max(hostEnd, restEnd(hostEnd, false));
    return Link{end - position, Kind::Web, link.linked};
}

std::optional<LinkScanner::Link> LinkScanner::bareAt(int position, int *chainEnd)
{
    const int n = m_text.size();
    // Starts of the dotted labels; without an allocation for the few a host has.
    QVarLengthArray<int, 16> labels{position};
    int i = position;
    for (;;) {
        i = scan(m_text, i, isWordOrHyphen);
        if (i + 1 < n && m_text[i] == QLatin1Char('.') && isWordCharacter(m_text[i + 1])) {
            labels.append(++i);
            continue;
        }
        break;
    }
    *chainEnd = i;
    // The last label that starts with a top-level domain ends the host.
    for (int j = labels.size() - 1; j >= 1; --j) {
        // A label ends at the dot just before the next label's start, the last one at the end of
        // the chain. In "example.com.foo" the starts are 0, 8 and 12: "foo" is no known domain,
        // "com" is, and the address is "example.com".
        const int labelEnd = j + 1 < labels.size() ? labels[j + 1] - 1 : i;
        const int domainEnd = scan(m_text.left(labelEnd), labels[j], isWordCharacter);
        if (!isTopLevelDomain(m_text.mid(labels[j], domainEnd - labels[j])))
            continue;
        int end = domainEnd;
        if (domainEnd == labelEnd && domainEnd < n && QStringView(u"/?#").contains(m_text[domainEnd])) {
            const int rest = domainEnd + 1;
            // "example.com/a/" ends after "a", since there is no word boundary after the last
            // slash; "example.com/" keeps only the host.
            const int restLast = restEnd(rest, true);
            if (restLast > 0)
                end = restLast;
            else if (hasWordBoundaryAt(rest))
                end = rest;
        }
        return Link{end - position, Kind::Bare};
    }
    return std::nullopt;
}

int LinkScanner::restEnd(int position, bool wordBoundary)
{
    if (position >= m_text.size() || isSpace(m_text[position]))
        return -1;
    prepareWord(position);
    const WordEndings &w = m_word;
    const int firstParenthesis = w.nextParenthesis[position - w.start];
    const int variant = wordBoundary ? 1 : 0;
    // Balanced: everything from the first "(" to a later ")" with something between.
    if (firstParenthesis < w.end && m_text[firstParenthesis] == QLatin1Char('(')
        && w.closeBeforeBalancedEnd[variant] >= firstParenthesis + 2)
        return w.lastBalancedEnd[variant];
    // Looked up at the first parenthesis, so an address without a balanced pair stops before it:
    // "/a(b" gives "/a". Tables begun earlier in the word may hold an end at or before position,
    // which counts as none.
    const int plain = w.lastPlainEnd[variant][firstParenthesis - w.start];
    return plain > position ? plain : -1;
}

void LinkScanner::prepareWord(int position)
{
    if (m_wordPrepared && position >= m_word.start && position < m_word.end)
        return;
    m_wordPrepared = true;
    WordEndings &w = m_word;
    w.start = position;
    w.end = position;
    while (w.end < m_text.size() && !isSpace(m_text[w.end]))
        ++w.end;
    // One entry more than the word has characters, because an address may end at w.end, behind the
    // last one.
    const int size = w.end - w.start + 1;
    w.nextParenthesis.resize(size);
    int next = w.end;
    for (int k = w.end; k >= w.start; --k) {
        if (k < w.end && isParenthesis(m_text[k]))
            next = k;
        w.nextParenthesis[k - w.start] = next;
    }
    int lastOpen = -1;
    int lastClose = -1;
    // Variant 0 takes ends anywhere, variant 1 only those on a word boundary.
    for (int variant = 0; variant < 2; ++variant) {
        w.lastPlainEnd[variant].resize(size);
        w.lastPlainEnd[variant][0] = -1;
        w.lastBalancedEnd[variant] = -1;
        w.closeBeforeBalancedEnd[variant] = -1;
    }
    for (int k = w.start + 1; k <= w.end; ++k) {
        const QChar last = m_text[k - 1];
        if (last == QLatin1Char('('))
            lastOpen = k - 1;
        else if (last == QLatin1Char(')'))
            lastClose = k - 1;
        const bool boundary = hasWordBoundaryAt(k);
        // True while the latest parenthesis before k is a closing one. In "x(a)b(c" variant 0
        // therefore gets its last balanced end after "b"; the second "(" rules out the ends behind
        // it.
        const bool balanced = lastClose >= 0 && lastOpen < lastClose;
        for (int variant = 0; variant < 2; ++variant) {
            const bool boundaryFits = variant == 0 || boundary;
            const int before = w.lastPlainEnd[variant][k - 1 - w.start];
            // Where k cannot be an end the earlier one is carried on, so a single lookup gives the
            // latest end up to a position.
            w.lastPlainEnd[variant][k - w.start] = canEndAddress(last) && boundaryFits ? k : before;
            if (balanced && boundaryFits && (last == QLatin1Char(')') || canEndAddress(last))) {
                w.lastBalancedEnd[variant] = k;
                w.closeBeforeBalancedEnd[variant] = lastClose;
            }
        }
    }
}

bool LinkScanner::hasWordBoundaryAt(int position) const
{
    // Both edges of the text count as non-word characters: there is a boundary after a final "a"
    // but none after a final "/".
    const bool before = position > 0 && isWordCharacter(m_text[position - 1]);
    const bool after = position < m_text.size() && isWordCharacter(m_text[position]);
    return before != after;
}
