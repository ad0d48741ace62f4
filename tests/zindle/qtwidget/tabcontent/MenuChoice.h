// Opens a people list's context menu on a row and picks an entry, as a user would.
#pragma once

#include <QStringList>

#include <functional>

class RosterListView;

// Returns the entries the menu offered enabled; an empty or disabled entry closes the menu.
// whileOpen runs after the menu shows and before the entry is picked.
QStringList chooseFromMenu(RosterListView &view, int row, const QString &entry,
                           const std::function<void()> &whileOpen = {});
