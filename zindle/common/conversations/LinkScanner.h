// Finds e-mail and web addresses in plain text, left to right, with work linear in the text:
// every character is looked at a bounded number of times, however long a word is.
//
// What counts as an address:
//  - e-mail: at the start of the text or after whitespace, a local part of letters, digits,
//    ".", "-" and "_" (one group of "+" may sit inside it), "@", and either dotted labels
//    ending in two to six letters or a dotted-quad address;
//  - web: a scheme of two or more word characters or "-" followed by ":" and one to three
//    slashes, a host and the rest of the word; only "http" and "https" are links;
//  - bare: dotted labels whose last one starts with a known lower-case top-level domain,
//    optionally followed by "/", "?" or "#" and the rest of the word, ending on a word
//    boundary.
// The rest of a word is kept up to its last character that may end an address (not a quote,
// bracket or punctuation mark) and with its parentheses balanced. No address spans whitespace.
// Each kind yields at most maxLinksPerKind links per text; addresses past that are still
// found, as words that are not links.
#pragma once

#include <QString>
#include <QStringView>
#include <QVector>

#include <optional>

class LinkScanner
{
public:
    enum class Kind { Email, Web, Bare };
    struct Link {
        int length = 0;
        Kind kind = Kind::Web;
        // False past the cap of its kind.
        bool linked = true;
    };

    static constexpr int maxLinksPerKind = 20;

    explicit LinkScanner(QStringView text);

    // The address that starts at position, if any. Positions must be asked in increasing
    // order; positions inside a link already returned are not asked.
    std::optional<Link> linkAt(int position)
    {
        if (position < m_text.size() && !mayStartAt(position))
            return std::nullopt;
        return linkFrom(position);
    }

    // False where linkAt would find nothing without looking any further: inside a word already
    // looked at, and at a blank. The common case at nearly every character of a long text,
    // answered without a call. position must be within the text.
    bool mayStartAt(int position) const
    {
        return (position >= m_schemeCheckedUntil || position >= m_chainCheckedUntil)
            && m_text[position] != QLatin1Char(' ');
    }

    // ASCII letters, digits and "_": the characters of words and word boundaries here.
    static bool isWordCharacter(QChar c)
    {
        const ushort u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
    }

    // Where a link found in text points: "mailto:" before e-mail, "http://" before bare
    // addresses; double quotes as "%22".
    static QString target(QStringView address, Kind kind);

private:
    // What the rest of the current word allows as the end of an address, computed once per word.
    struct WordEndings {
        int start = 0;
        int end = 0;
        QVector<int> nextParenthesis;       // first "(" or ")" at or after each position
        QVector<int> lastPlainEnd[2];       // latest end at or before each position without parentheses
        int lastBalancedEnd[2] = {-1, -1};  // latest end after a closing parenthesis, with no "(" after it
        int closeBeforeBalancedEnd[2] = {-1, -1};
    };

    std::optional<Link> linkFrom(int position);
    // The link, counted against the cap of its kind.
    Link counted(Link link);
    std::optional<Link> emailAt(int position) const;
    std::optional<Link> webAt(int position, int schemeEnd);
    std::optional<Link> bareAt(int position, int *chainEnd);
    // The end of the longest rest of the word from position that may close an address; with
    // wordBoundary, only ends on a word boundary count. -1 when none does.
    int restEnd(int position, bool wordBoundary);
    void prepareWord(int position);
    bool hasWordBoundaryAt(int position) const;

    QStringView m_text;
    int m_counts[3] = {0, 0, 0};
    int m_schemeCheckedUntil = 0;
    int m_chainCheckedUntil = 0;
    WordEndings m_word;
    bool m_wordPrepared = false;
};
