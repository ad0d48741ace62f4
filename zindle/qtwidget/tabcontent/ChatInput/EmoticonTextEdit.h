// The rich-text edit under the message input. Characters that stand for a text (an emoji
// shown for ":name:", an emoticon image) carry that text in their format's user property:
// the message taken from the edit and copied selections hold the text, and Backspace or
// Delete on such a character unfolds it into its text less one character.
#pragma once

#include <QTextEdit>

class EmoticonSyntaxHighligher;
class QTextDocument;

// Replaces every image character of the document by the text it stands for.
void replaceImages(QTextDocument *document);

class EmoticonTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit EmoticonTextEdit(QWidget *parent = nullptr);

    // The document's plain text with images turned back into their text.
    QString messageText() const;
    EmoticonSyntaxHighligher *highlighter() const { return m_highlighter; }

public slots:
    void setSpellCheckEnabled(bool enabled);
    void setCurrentLanguage(const QString &language);
    void updateScrollBarPolicy();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    QVariant loadResource(int type, const QUrl &name) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    // True when the key unfolded a character that stands for a text.
    bool unfoldStandIn(QKeyEvent *event);

    EmoticonSyntaxHighligher *m_highlighter;
};
