// A rich-text label (a room's topic) that ends in "..." when its text does not fit on one
// line, and unfolds to the whole text while the mouse is over it.
#pragma once

#include <QLabel>

class ElideLabel : public QLabel
{
public:
    explicit ElideLabel(QWidget *parent = nullptr);
    ElideLabel(const QString &text, QWidget *parent = nullptr);

    // Whether painting covers the end with "...": the plain text is too wide and not wrapped.
    bool showsEllipsis() const;

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
