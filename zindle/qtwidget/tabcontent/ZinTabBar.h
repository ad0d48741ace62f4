// A row of flat buttons, one per page, that switches the sidebar's pages. The current
// button carries the property "current" and the object name "current" for the style sheet.
#pragma once

#include <QList>
#include <QWidget>

class QPushButton;

class ZinTabBar : public QWidget
{
    Q_OBJECT

public:
    explicit ZinTabBar(QWidget *parent = nullptr);

    // Appends a button; the first one starts current. Returns its index.
    int addTab(const QString &title);
    QPushButton *button(int index) const { return m_buttons.value(index); }

signals:
    void currentChanged(int index);

private slots:
    void onActivated();

private:
    QList<QPushButton *> m_buttons;
};
