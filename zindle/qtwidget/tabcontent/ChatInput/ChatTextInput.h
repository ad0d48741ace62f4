// The box the user writes messages in. Return sends (Shift+Return or Ctrl+Return is an
// ordinary key), the box grows with its text up to six lines, Ctrl+Up/Down walk through what
// was written before (keeping edits), a word after "@" is offered to the mention completer,
// pasted images and files become uploads, and a right click on a misspelt word offers the
// spell checker's suggestions.
#pragma once

#include "zindle/qtwidget/tabcontent/ChatInput/EmoticonTextEdit.h"

#include <QImage>
#include <QStringList>

class ChatTextInput : public EmoticonTextEdit
{
    Q_OBJECT
    Q_PROPERTY(QString currentAutoComplete READ currentAutoComplete NOTIFY currentAutoCompleteChanged)

public:
    ChatTextInput();

    // The mention prefix under the cursor: null outside a mention, empty right after a lone
    // "@", else the word after the "@".
    QString currentAutoComplete() const { return m_currentAutoComplete; }
    bool isMultiLine() const { return m_multiLine; }
    void setMultiLine(bool multiLine);
    // Takes what was dropped on the conversation widget as if pasted; false when unusable.
    bool takeDropped(const QMimeData *source);
    static int minimumInputHeight();
    static int maximumInputHeight();

signals:
    void imagePasted(const QImage &image);
    void filePasted(const QString &filePath);
    void returnPressed();
    void currentAutoCompleteChanged(const QString &currentAutoComplete);

public slots:
    void updateHeight();
    void scrollUpInputHistory();
    void scrollDownInputHistory();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void trackHistory();
    void updateAutoComplete();
    void storeAutoComplete(const QString &prefix);
    bool showSpellingMenu(QContextMenuEvent *event);

    QString m_currentAutoComplete;
    bool m_multiLine = true;
    QStringList m_history;
    int m_chatHistoryPosition = 0;
};
