// The pop-up grid of the first 20 built-in emoticons. Picking one hands its shortcut text
// (with a trailing space) to emoticonRequested and closes the picker; so does a mouse press
// anywhere outside it.
#pragma once

#include <QFrame>

class EmoticonSelector : public QFrame
{
    Q_OBJECT

public:
    static constexpr int buttonCount = 20;
    static constexpr int rows = 5;

    explicit EmoticonSelector(QWidget *parent);
    ~EmoticonSelector() override;

signals:
    void emoticonRequested(const QString &emoticon);

public slots:
    void onEmoticonClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
