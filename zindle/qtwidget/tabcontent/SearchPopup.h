// The small frame a tab opens over its chat page to search the history: a one-line field and a
// "Search" button. Return or the button submits; Escape, or the focus moving anywhere but the
// popup and the mention list of its field, closes it.
#pragma once

#include <QFrame>
#include <QString>

class ChatTextInput;
class NickCompleter;

class SearchPopup : public QFrame
{
    Q_OBJECT

public:
    // Shows itself at once; completer (may be null) completes mention names in the field.
    SearchPopup(QWidget *parent, NickCompleter *completer);

    QString text() const;

signals:
    void clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private slots:
    void positionAutoCompleteWidget();

private:
    bool ownsFocusWidget(const QWidget *focusWidget) const;

    ChatTextInput *m_searchInput;
    NickCompleter *m_completer;
};
