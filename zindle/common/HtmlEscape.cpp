#include "zindle/common/HtmlEscape.h"

#include <algorithm>
#include <iterator>

namespace {

struct Entity {
    QChar character;
    QLatin1String text;
};

const Entity entities[] = {{QLatin1Char('<'), QLatin1String("&lt;")},
                           {QLatin1Char('>'), QLatin1String("&gt;")},
                           {QLatin1Char('&'), QLatin1String("&amp;")},
                           {QLatin1Char('"'), QLatin1String("&quot;")},
                           {QLatin1Char('\''), QLatin1String("&#39;")}};

const Entity *entityOf(QChar c)
{
    for (const Entity &entity : entities) {
        if (entity.character == c)
            return &entity;
    }
    return nullptr;
}

} // namespace

QString htmlEscape(const QString &text)
{
    QString html;
    appendHtmlEscaped(html, text);
    return html;
}

void appendHtmlEscaped(QString &html, QStringView text)
{
    html.reserve(html.size() + text.size() + text.size() / 8);
    // Stretches without a character to escape go over in one piece.
    int plain = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() > '>')
            continue;
        if (const Entity *entity = entityOf(c)) {
            html.append(text.data() + plain, i - plain);
            html += entity->text;
            plain = i + 1;
        }
    }
    html.append(text.data() + plain, text.size() - plain);
}

QString htmlUnescape(QStringView html)
{
    QString text;
    text.reserve(html.size());
    int plain = 0;
    for (int i = html.indexOf(QLatin1Char('&')); i >= 0; i = html.indexOf(QLatin1Char('&'), i)) {
        const auto entity = std::find_if(std::begin(entities), std::end(entities),
                                         [&](const Entity &e) { return html.mid(i).startsWith(e.text); });
        if (entity == std::end(entities)) {
            ++i;
            continue;
        }
        text.append(html.data() + plain, i - plain);
        text += entity->character;
        i += entity->text.size();
        plain = i;
    }
    text.append(html.data() + plain, html.size() - plain);
    return text;
}
