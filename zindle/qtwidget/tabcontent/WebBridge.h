// The object published into each chat page as "WebBridge": the application calls the page
// script by emitting its signals, the page calls back through its slots. Page calls run
// synchronously on the GUI thread, which the correction hand-shake relies on.
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>

class ZinWebView;

class WebBridge : public QObject
{
    Q_OBJECT

public:
    // parent: the chat web view; owner: the conversation widget it belongs to.
    WebBridge(ZinWebView *owner, QObject *parent);

    // Connected to the conversation's ninjaEdit; the user id is read up to its first NUL.
    void emitNinjaEdit(const QByteArray &userId, const QString &original, const QString &replacement);
    void emitRemoveLastPresence(const QString &jid);

signals:
    void troubleSendingMessage(const QString &messageId);
    // QWebElement values of the inserted blocks, in document order.
    void domInsertedList(const QVariantList &elements);
    void scrolled();
    void removeLastPresence(const QString &jid);
    void ninjaEdit(const QString &userId, const QString &original, const QString &replacement);
    void clearAllContent();
    void mentionedNameClicked(const QString &mention);

public slots:
    void updateWebView();
    void windowScroll();
    void debug(const QString &msg);
    void ninjaResult(bool win);
    void onMentionedNameClicked(const QString &mention);
    // The code's HTML coloured by the prettifier that all chat pages share.
    QString prettify(const QString &codeHtml);
    // The markup of a long text's hidden part, asked for when the part is first shown, made by
    // the session's message renderer; without a session the part shows as the text it is.
    // escapedPart: the part as its block carries it; verbatim: the part of a quotation or code.
    QString hiddenPartHtml(const QString &escapedPart, bool verbatim);

private:
    QPointer<ZinWebView> m_owner;
};
