// The application font: Arial at 9.5 points or more, then the user's chat font in its place.
#pragma once

#include <QFont>

namespace FontRule {

// The default font in Arial, raised to 9.5 points when smaller.
QFont baseFont(const QFont &defaultFont);
// Sets the base font, then the chat font, as the application font.
void apply(const QFont &chatFont);

} // namespace FontRule
