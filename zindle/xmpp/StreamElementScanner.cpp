/*
 * Follows an XML stream byte by byte and records the last offset at which no element below the
 * stream root is open. feed passes bytes to step, whose state, depth and partial names live in
 * members, so a tag may be split between two calls. Offsets count from the first byte ever fed,
 * and chunks must therefore arrive complete and in order.
 */
#include "zindle/xmpp/StreamElementScanner.h"

namespace {
// A stream's root element, which a new stream opens again on the same connection.
const QByteArray streamRoot = QByteArrayLiteral("stream:stream");
const QByteArray commentOpening = QByteArrayLiteral("--");
const QByteArray characterDataOpening = QByteArrayLiteral("[CDATA[");

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

void StreamElementScanner::feed(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        // Text between tags is the bulk of a large stanza.
        if (m_state != State::Content || c == '<')
            step(c);
        // After the root opens, depth is 1. In <a><b/></a> it rises to 2 at <a>, stays there at
        // <b/> and returns to 1 at </a>, where the boundary moves. Text between stanzas moves it
        // too.
        if (m_state == State::Content && m_depth <= 1)
            m_lastBoundary = m_fed + i + 1;
    }
    m_fed += size;
}

// In the Content state feed calls this only for '<', so that case needs no test of c.
void StreamElementScanner::step(char c)
{
    switch (m_state) {
    case State::Content:
        m_state = State::MarkupStart;
        break;
    case State::MarkupStart:
        m_closing = 0;
        if (c == '/') {
            m_state = State::EndTag;
        } else if (c == '?') {
            m_state = State::ProcessingInstruction;
        } else if (c == '!') {
            m_state = State::Declaration;
            m_opening.clear();
        } else {
            m_state = State::StartTag;
            m_name = QByteArray(1, c);
            m_nameDone = false;
            m_quote = 0;
            m_previous = c;
        }
        break;
    case State::StartTag:
        inStartTag(c);
        break;
    case State::EndTag:
        if (c == '>') {
            m_depth = qMax(0, m_depth - 1);
            m_state = State::Content;
        }
        break;
    case State::ProcessingInstruction:
        if (closes(c, '?', 1))
            m_state = State::Content;
        break;
    case State::Declaration:
        inDeclaration(c);
        break;
    case State::OtherDeclaration:
        if (c == '>')
            m_state = State::Content;
        break;
    case State::Comment:
        if (closes(c, '-', 2))
            m_state = State::Content;
        break;
    case State::CharacterData:
        if (closes(c, ']', 2))
            m_state = State::Content;
        break;
    }
}

void StreamElementScanner::inStartTag(char c)
{
    // A '>' inside a quoted value does not end the tag. The closing quote becomes m_previous, so a
    // value ending in '/' is not mistaken for an empty element.
    if (m_quote) {
        if (c == m_quote)
            m_quote = 0;
        m_previous = c;
        return;
    }
    if (c == '>') {
        // Set, not incremented: a root reopened without an end tag would otherwise leave the depth
        // one too high for good.
        if (m_name == streamRoot)
            m_depth = 1;
        else if (m_previous != '/')
            ++m_depth;
        m_state = State::Content;
        return;
    }
    if (c == '"' || c == '\'')
        m_quote = c;
    if (!m_nameDone) {
        // Collecting stops once the name is longer than the root's, which already proves it
        // different and bounds the memory used.
        if (isSpace(c) || c == '/' || m_name.size() > streamRoot.size())
            m_nameDone = true;
        else
            m_name += c;
    }
    m_previous = c;
}

// Collects the bytes after "<!" until they complete one of the two openings or can no longer begin
// either.
void StreamElementScanner::inDeclaration(char c)
{
    if (c == '>') {
        m_state = State::Content;
        return;
    }
    m_opening += c;
    if (m_opening == commentOpening)
        m_state = State::Comment;
    else if (m_opening == characterDataOpening)
        m_state = State::CharacterData;
    else if (!commentOpening.startsWith(m_opening) && !characterDataOpening.startsWith(m_opening))
        m_state = State::OtherDeclaration;
}

bool StreamElementScanner::closes(char c, char repeated, int repeats)
{
    if (c == '>' && m_closing == repeats)
        return true;
    // The count is capped, so "]]]>" still closes character data, while any other byte between
    // resets it to 0.
    m_closing = c == repeated ? qMin(m_closing + 1, repeats) : 0;
    return false;
}
