// Finds which of a set of texts starts at a position of a longer text, in one walk over the
// characters there: the work per position is bounded by the longest text, not by the number
// of texts.
#pragma once

#include <QStringView>
#include <QVector>

#include <bitset>
#include <optional>

class TextTrie
{
public:
    struct Match {
        int length = 0;
        int value = 0;
    };

    TextTrie();

    // value: non-negative; where several texts match, the lowest value wins.
    void add(QStringView text, int value);
    // Whether some text starts with this character: a cheap test before find, asked at
    // every position of a long text.
    bool mayStartWith(QChar c) const
    {
        const ushort u = c.unicode();
        return u < asciiCount ? m_asciiStarts.test(u) : child(0, c) >= 0;
    }

    // The text starting at position with the lowest value among those whose end acceptsEnd
    // takes (called with the position after the text).
    template<typename AcceptsEnd>
    std::optional<Match> find(QStringView text, int position, AcceptsEnd acceptsEnd) const
    {
        std::optional<Match> best;
        int node = 0;
        for (int i = position; i < text.size(); ++i) {
            node = child(node, text[i]);
            if (node < 0)
                break;
            const int value = m_nodes[node].value;
            if (value >= 0 && (!best || value < best->value) && acceptsEnd(i + 1))
                best = Match{i + 1 - position, value};
        }
        return best;
    }

private:
    struct Edge {
        ushort character;
        int node;
    };
    struct Node {
        QVector<Edge> edges;
        int value = -1;
    };

    static constexpr ushort asciiCount = 128;

    int child(int node, QChar c) const;

    QVector<Node> m_nodes;
    std::bitset<asciiCount> m_asciiStarts;
};
