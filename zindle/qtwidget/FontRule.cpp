/*
 * Derives the base font and installs the application fonts.
 */
#include "zindle/qtwidget/FontRule.h"

#include <QApplication>

#include <algorithm>

namespace {
constexpr qreal minimumPointSize = 9.5;
} // namespace

QFont FontRule::baseFont(const QFont &defaultFont)
{
    QFont font = defaultFont;
    font.setFamily(QStringLiteral("Arial"));
    // A font sized in pixels reports -1 points, so it too gets 9.5.
    font.setPointSizeF(std::max(font.pointSizeF(), minimumPointSize));
    return font;
}

void FontRule::apply(const QFont &chatFont)
{
    QApplication::setFont(baseFont(QApplication::font()));
    QApplication::setFont(chatFont);
}
