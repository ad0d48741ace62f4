// Spell-check highlighting of the message input that also turns an emoji name written
// between colons (":smile:") into the emoji itself as the user types, and puts emoticon
// images fetched by the remote cache in place of their placeholders.
#pragma once

#include <Sonnet/Highlighter>

class EmoticonTextEdit;
class RemoteImageCache;

class EmoticonSyntaxHighligher : public Sonnet::Highlighter
{
    Q_OBJECT

public:
    explicit EmoticonSyntaxHighligher(EmoticonTextEdit *edit);

    RemoteImageCache *imageCache() const { return m_imageCache; }

public slots:
    void onEmoticonRetrieved(const QString &shortcut, const QPixmap &emoticon);

protected:
    void highlightBlock(const QString &text) override;

private:
    void spellCheckAllButLastWord(const QString &text);
    void replaceEmojiNames(const QString &text);

    RemoteImageCache *m_imageCache;
    EmoticonTextEdit *m_edit;
};
