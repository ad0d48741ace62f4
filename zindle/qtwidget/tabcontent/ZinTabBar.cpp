/*
 * Builds a row of buttons and keeps one of them marked as current. addTab gives each button its
 * position as a property; a click reaches onActivated, which reads that position from the sender,
 * moves the mark and emits currentChanged. Buttons are appended and not removed here, so the
 * stored positions stay equal to the list indexes.
 */
#include "zindle/qtwidget/tabcontent/ZinTabBar.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QVariant>

namespace {
const char currentProperty[] = "current";
const char indexProperty[] = "i";
const QString currentName = QStringLiteral("current");
} // namespace

ZinTabBar::ZinTabBar(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

int ZinTabBar::addTab(const QString &title)
{
    // The count before appending is the new index: the first button gets 0 and starts current,
    // without currentChanged being emitted.
    const int index = m_buttons.size();
    auto *button = new QPushButton(title);
    button->setFlat(true);
    button->setProperty(currentProperty, index == 0);
    button->setObjectName(index == 0 ? currentName : title);
    button->setProperty(indexProperty, index);
    layout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, &ZinTabBar::onActivated);
    m_buttons.append(button);
    return index;
}

// Relies on sender(), so it has to be reached through a button's signal; a direct call would have
// no sender to read. A click on the button that is already current emits currentChanged again.
void ZinTabBar::onActivated()
{
    const int chosen = sender()->property(indexProperty).toInt();
    for (int j = 0; j < m_buttons.size(); ++j) {
        QPushButton *button = m_buttons.at(j);
        button->setProperty(currentProperty, j == chosen);
        button->setObjectName(j == chosen ? currentName : QString());
        // Style sheet rules select on the name and the property: apply them anew.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
    emit currentChanged(chosen);
}
