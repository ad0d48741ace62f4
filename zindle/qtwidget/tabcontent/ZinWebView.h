// The widget that shows one conversation: its chat page (a ChatWebView driven by the page
// script through WebBridge) above the input row. Conversations push rendered blocks in
// through the slots; the page script joins, divides and shortens them.
//
// The page loads when the widget is first shown with a conversation: a room never opened
// holds no page. A hidden widget whose page is no longer among the few shown last
// (RecentChatPages) drops it, keeping the blocks' markup, and builds it again from them when
// shown. Page operations that arrive before the page has loaded wait in order and run once
// it has.
#pragma once

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWebElement>
#include <QWidget>
#include <QXmppMessage.h>
#include <QXmppPresence.h>

#include <functional>

class AutoCompleteSortProxyModel;
class ChatTextInput;
class ChatWebView;
class Conversation;
class EmoticonSelector;
class FileNameEditor;
class QLabel;
class NickCompleter;
class ParticipantsModel;
class QPushButton;
class UploadProgressBar;
class WebBridge;

class ZinWebView : public QWidget
{
    Q_OBJECT

public:
    explicit ZinWebView(QWidget *parent = nullptr);
    ~ZinWebView() override;

    // Binds the conversation (once); its page loads now if the widget is shown, else when it is.
    void setConversation(Conversation *conversation);
    Conversation *conversation() const;
    QString buildPageHtml(bool oneToOne) const;

    void focusInput();
    bool isScrolledToBottom() const { return m_scrolledToBottom; }
    bool isPageLoaded() const { return m_pageLoaded; }
    bool isPageReleased() const { return m_pageReleased; }
    // Drops the page of a hidden widget, keeping its blocks and scroll position for the next
    // showing; false when the widget is shown or its page has not loaded.
    bool releasePage();
    ChatTextInput *input() const { return m_input; }
    // The web view and bridge are replaced when the page is released.
    ChatWebView *webView() const { return m_webView; }
    WebBridge *bridge() const { return m_bridge; }
    // The open picker; null when closed.
    EmoticonSelector *emoticonSelector() const;
    // The mention completer of a room's input (made once); its popup sits above the input.
    void setupNickCompleter(AutoCompleteSortProxyModel *model);
    void setCompleterParticipants(ParticipantsModel *participants);
    NickCompleter *nickCompleter() const { return m_nickCompleter; }
    FileNameEditor *fileNameEditor() const { return m_fileNameEditor; }
    QString pendingFilePath() const { return m_pendingFilePath; }
    QImage pendingImage() const { return m_pendingImage; }
    // A fresh progress bar over the page's bottom-right corner; it replaces an earlier one.
    UploadProgressBar *showUploadProgress();

signals:
    // The page was scrolled to its very top.
    void moreBacklogRequested();
    void mentionedNameClicked(const QString &mentionName);
    // Slash commands typed into the input.
    void partSlashCommand(const QString &jid);
    void statusSlashCommand(QXmppPresence::AvailableStatusType presence, const QString &statusText);
    void topicSlashCommand(const QString &topic);

public slots:
    void onAppendMessage(const QString &html);
    // id: the bare JID whose presence line html is; it replaces that user's trailing line.
    void onAppendInfoMessage(const QString &id, const QString &html);
    void onPrependMessage(const QString &html);
    void onUpdateMessage(const QString &id, const QString &html);
    void clearBacklog();
    // Writes the page's HTML to a new private file in the user's cache directory; returns
    // its path, empty when it could not be written.
    QString saveWebPage();
    void reloadPage();
    void toggleEmoticonSelector();
    // Sends the input's text or runs the slash command it starts with; a pending file or
    // image is uploaded with the text as its description.
    void sendMessage();
    // Makes the file the pending upload (files of 50 MiB and more are refused).
    void attachFile(const QString &file);
    void onAttachFileButtonClicked();
    void onImagePasted(const QImage &image);
    void clearUploadStuff();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void onWebFrameSizeChange(const QSize &size);
    void updateScrolledToBottom();
    void onLinkClicked(const QUrl &url);
    void onChatStateChanged(QXmppMessage::State state);
    void onEmoticonRequested(const QString &emoticon);
    void onInputTextChanged();
    void positionUploadProgress();
    void positionAutoCompleteWidget();
    void onLoadFinished();
    void onNinjaEdit(const QByteArray &userId, const QString &original, const QString &replacement);
    void onMessageNotSent(const QString &id);

private:
    void loadPage();
    // Connects this widget to the web view's page, frame and a new bridge.
    void wireWebView();
    void disconnectWebView();
    void setServiceHostCheck();
    void restoreReleasedBlocks();
    void whenPageLoaded(std::function<void()> operation);
    QWebElement blockContainer() const;
    void appendToPage(const QString &html);
    void prependToPage(const QString &html);
    void updateInPage(const QString &id, const QString &html);
    void positionEmoticonSelector();
    // Shows the typing line of a one-to-one page while the peer composes.
    void showOthersChatState();
    void publishBridge();
    // False when the text was to be sent but nothing went out.
    bool sendOrRunCommand(const QString &text);
    // After a send: empties the input, tells the peer we are active and shows the newest block.
    void finishSending();
    // Tells the user why nothing was sent; the input keeps its text.
    void refuseToSend(const QString &reason);
    // Hands the pending file or image to the service's HTTP API; false when it did not.
    bool startUpload(const QString &text);
    void onUploadFailed(const QString &jid, const QString &errorText);
    void prepareImageForUpload(const QImage &image);
    void positionImagePreview();

    bool m_scrolledToBottom = true;
    QPointer<UploadProgressBar> m_uploadProgress;
    QPointer<Conversation> m_conversation;
    QPointer<EmoticonSelector> m_emoticonSelector;
    NickCompleter *m_nickCompleter = nullptr;
    QString m_pendingFilePath;
    QImage m_pendingImage;
    // The description of the last upload, given back to the input when the upload fails.
    QString m_lastUploadText;
    QLabel *m_imagePreview;
    FileNameEditor *m_fileNameEditor;
    QPushButton *m_attachButton;
    ChatTextInput *m_input;
    QPushButton *m_emoticonButton;
    QPushButton *m_sendButton;
    QFrame *m_inputFrame;
    ChatWebView *m_webView;
    WebBridge *m_bridge = nullptr;
    int m_lastScrollValue = 0;
    QSize m_lastContentsSize;
    bool m_pageRequested = false;
    bool m_pageLoaded = false;
    bool m_pageReleased = false;
    // While the page is released: its blocks' markup and where the reader was.
    QString m_releasedBlocks;
    // The peer's state as last told: a page built again shows it too.
    QXmppMessage::State m_othersChatState = QXmppMessage::Active;
    int m_releasedScrollValue = 0;
    QList<std::function<void()>> m_waitingForPage;
};
