// Drives a conversation widget's chat page from a test: shows the widget, binds the
// conversation and wires its signals the way a tab page does, waits for the page, builds
// blocks in the renderer's markup and reads the page back through its script.
#pragma once

#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWebElement>

#include <memory>

class Conversation;

struct Block {
    QString id;
    QString userId = QStringLiteral("2");
    qint64 msecs = 0;
    QString text = QStringLiteral("hello");
    QString kindClasses;   // " systemMessage", " infoBlock", ...
    bool infoLine = false; // id is then the JID of a presence line
};

// The HTML of one block as the message renderer writes it.
QString blockHtml(const Block &block);

class ChatPageDriver
{
public:
    ChatPageDriver();
    ~ChatPageDriver();

    ZinWebView &view() { return *m_view; }
    // Binds the conversation and wires append, prepend, update and clear like a tab page.
    void show(Conversation *conversation);
    bool waitForPage();

    QVariant js(const QString &script) const;
    QWebElement find(const QString &selector) const;
    // One line per child of the block container: id or name, then the class list.
    QStringList children() const;
    QString pageText() const;
    int scrollValue() const;
    int scrollMaximum() const;

private:
    std::unique_ptr<ZinWebView> m_view;
};
