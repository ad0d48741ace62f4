// Follows the bytes of an XMPP stream as they arrive and tells where they last ended between
// the stream's top-level elements: an XML parser can take everything up to there as a whole.
// Markup is ASCII, so such a point never falls inside a character's UTF-8 bytes.
#pragma once

#include <QByteArray>

class StreamElementScanner
{
public:
    void feed(const char *data, qsizetype size);
    // How many of the bytes fed since the stream began end between top-level elements (and
    // the blanks after them): the rest begins an element still on its way.
    qint64 lastBoundary() const { return m_lastBoundary; }
    // For a new stream on a new or newly encrypted connection.
    void reset() { *this = StreamElementScanner(); }

private:
    enum class State {
        Content,
        MarkupStart,  // after "<"
        StartTag,
        EndTag,
        ProcessingInstruction,
        Declaration,  // after "<!": a comment, character data or another declaration
        OtherDeclaration,
        Comment,
        CharacterData,
    };

    void step(char c);
    void inStartTag(char c);
    void inDeclaration(char c);
    // Counts the bytes of a closing "?>", "-->" or "]]>" (`repeated` before ">") seen so far.
    bool closes(char c, char repeated, int repeats);

    State m_state = State::Content;
    int m_depth = 0;          // 1 inside the stream's root element
    QByteArray m_name;        // the start tag's name, as far as it matters
    bool m_nameDone = false;
    char m_quote = 0;         // the quote of the attribute value being read, or 0
    char m_previous = 0;      // the start tag's byte before this one, outside quotes
    QByteArray m_opening;     // the bytes after "<!" while undecided
    int m_closing = 0;
    qint64 m_fed = 0;
    qint64 m_lastBoundary = 0;
};
