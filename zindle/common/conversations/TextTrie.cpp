/*
 * Builds the tree that find() walks; nodes sit in one vector, node 0 being the root, and refer to
 * each other by index.
 */
#include "zindle/common/conversations/TextTrie.h"

TextTrie::TextTrie()
    : m_nodes(1)
{
}

void TextTrie::add(QStringView text, int value)
{
    if (!text.isEmpty() && text[0].unicode() < asciiCount)
        m_asciiStarts.set(text[0].unicode());
    int node = 0;
    for (const QChar c : text) {
        int next = child(node, c);
        if (next < 0) {
            next = m_nodes.size();
            // The edge goes in before the append, which may move all nodes; indexes survive that,
            // references would not.
            m_nodes[node].edges.append(Edge{c.unicode(), next});
            m_nodes.append(Node());
        }
        node = next;
    }
    int &stored = m_nodes[node].value;
    if (stored < 0 || value < stored)
        stored = value;
}

int TextTrie::child(int node, QChar c) const
{
    for (const Edge &edge : m_nodes[node].edges) {
        if (edge.character == c.unicode())
            return edge.node;
    }
    return -1;
}
