/*
 * Shows one conversation as a web page with an input row below it and popups placed by hand on
 * top. The page loads when the widget is first shown with a conversation; operations arriving
 * before that wait in m_waitingForPage and run in order once it has loaded. Inserted markup has
 * its hidden parts set aside as attributes before the bridge announces the new blocks to the page
 * script. releasePage swaps a hidden page for an empty view, and the next load puts its blocks and
 * scroll position back.
 */
#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include "zindle/common/HtmlEscape.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/ChatMarkup.h"
#include "zindle/common/conversations/Conversation.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/common/conversations/SessionRenderContext.h"
#include "zindle/qtwidget/tabcontent/ChatInput/ChatTextInput.h"
#include "zindle/qtwidget/tabcontent/ChatInput/FileNameEditor.h"
#include "zindle/qtwidget/tabcontent/ChatInput/NickCompleter.h"
#include "zindle/qtwidget/tabcontent/ChatPageSkeleton.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"
#include "zindle/qtwidget/tabcontent/EmoticonSelector.h"
#include "zindle/qtwidget/tabcontent/RecentChatPages.h"
#include "zindle/qtwidget/tabcontent/UploadProgressBar.h"
#include "zindle/qtwidget/tabcontent/WebBridge.h"

#include <QDesktopWidget>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyleOption>
#include <QTemporaryFile>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebHitTestResult>
#include <QWebSettings>
#include <QtDebug>

#include <memory>

// The page's resources (script, style sheet, prettifier) live in this library; outside any
// namespace, as the resource initialiser is.
static void initChatPageResources()
{
    // Resources compiled into a static library need this explicit call, or the linker may leave
    // their registration out and the page would miss its script and style sheet.
    Q_INIT_RESOURCE(chatpage);
}

namespace {

QHBoxLayout *tightRow()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

// first and the elements after it, in document order.
QList<QWebElement> blocksFrom(QWebElement first)
{
    // The list is completed before a caller moves blocks, because a moved block has other
    // siblings. A null first gives an empty list, and text between the elements is skipped.
    QList<QWebElement> blocks;
    for (; !first.isNull(); first = first.nextSibling())
        blocks << first;
    return blocks;
}

// Hands the hidden parts taken out of the blocks' markup back to their empty elements, in
// document order, as an attribute whose text the page has marked up when it shows the part.
void setAsideHiddenParts(const QList<QWebElement> &blocks, const QVector<QStringView> &parts)
{
    // The index runs on across the blocks: with one hidden element in the first block and two in
    // the second, the first takes part 0 and the second parts 1 and 2. Whichever runs out first,
    // parts or elements, ends the matching.
    int next = 0;
    for (auto block = blocks.cbegin(); block != blocks.cend() && next < parts.size(); ++block) {
        for (QWebElement part : block->findAll(QStringLiteral(".hiddenText"))) {
            if (next == parts.size())
                break;
            // The engine copies the value; the part need not be copied before.
            part.setAttribute(QStringLiteral("data-part"), QString::fromRawData(parts[next].data(), parts[next].size()));
            ++next;
        }
    }
}

QVariantList asVariants(const QList<QWebElement> &blocks)
{
    QVariantList list;
    list.reserve(blocks.size());
    for (const QWebElement &block : blocks)
        list << QVariant::fromValue(block);
    return list;
}

} // namespace

ZinWebView::ZinWebView(QWidget *parent)
    : QWidget(parent)
    , m_imagePreview(new QLabel(this))
    , m_fileNameEditor(new FileNameEditor(this))
    , m_attachButton(new QPushButton)
    , m_input(new ChatTextInput)
    , m_emoticonButton(new QPushButton)
    , m_sendButton(new QPushButton(tr("Send")))
    , m_inputFrame(new QFrame)
    , m_webView(new ChatWebView(this))
{
    // Comes before any page can load, since the page refers to these resources.
    initChatPageResources();
    m_input->setObjectName(QStringLiteral("textInput"));
    m_input->setMultiLine(true);
    m_emoticonButton->setObjectName(QStringLiteral("insertEmoticon"));
    m_attachButton->setObjectName(QStringLiteral("attachFile"));
    m_attachButton->setToolTip(tr("Attach File"));
    m_attachButton->setIcon(QIcon(QStringLiteral(":/icons/paperclip.png")));
    m_sendButton->setObjectName(QStringLiteral("send"));
    m_imagePreview->hide();
    m_fileNameEditor->hide();
    m_fileNameEditor->setFixedWidth(200);
    m_fileNameEditor->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setAcceptDrops(true);
    m_inputFrame->setObjectName(QStringLiteral("chatInputFrame"));
    m_inputFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    QHBoxLayout *innerRow = tightRow();
    innerRow->addWidget(m_input);
    innerRow->addWidget(m_emoticonButton);
    innerRow->addWidget(m_attachButton);
    QHBoxLayout *frameLayout = tightRow();
    frameLayout->addLayout(innerRow);
    frameLayout->addWidget(m_sendButton);
    m_inputFrame->setLayout(frameLayout);
    QHBoxLayout *bottomRow = tightRow();
    bottomRow->addWidget(m_fileNameEditor);
    bottomRow->addWidget(m_inputFrame);
    // This is the widget's own layout, in which releasePage later exchanges the web view for a new
    // one.
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_webView);
    column->addLayout(bottomRow);

    wireWebView();
    QWebFrame *frame = m_webView->page()->mainFrame();
    frame->setScrollBarValue(Qt::Vertical, frame->scrollBarMaximum(Qt::Vertical));
    // Start values for the comparisons in eventFilter and onWebFrameSizeChange, which react to
    // changes of scroll position and content height.
    m_lastScrollValue = frame->scrollBarValue(Qt::Vertical);
    m_lastContentsSize = frame->contentsSize();

    connect(m_emoticonButton, &QPushButton::released, this, &ZinWebView::toggleEmoticonSelector);
    connect(m_sendButton, &QPushButton::released, this, &ZinWebView::sendMessage);
    connect(m_input, &ChatTextInput::returnPressed, this, &ZinWebView::sendMessage);
    connect(m_input, &QTextEdit::textChanged, this, &ZinWebView::onInputTextChanged);
    connect(m_input, &ChatTextInput::imagePasted, this, &ZinWebView::onImagePasted);
    connect(m_input, &ChatTextInput::filePasted, this, &ZinWebView::attachFile);
    connect(m_attachButton, &QPushButton::released, this, &ZinWebView::onAttachFileButtonClicked);
    connect(m_fileNameEditor, &FileNameEditor::cancelUpload, this, &ZinWebView::clearUploadStuff);
    connect(m_fileNameEditor, &FileNameEditor::editingFinished, this, &ZinWebView::focusInput);

    m_input->installEventFilter(this);
    m_input->setFocus(Qt::OtherFocusReason);
    setAutoFillBackground(false);
}

ZinWebView::~ZinWebView()
{
    // The shared instance was given this pointer by showEvent and must drop it before the widget
    // is gone.
    RecentChatPages::instance().forget(this);
    // The children outlive this object's members: the page ends its load (loadFinished)
    // and the inputs lose their focus while the base destructor deletes them.
    disconnectWebView();
    disconnect(m_input, nullptr, this, nullptr);
    disconnect(m_fileNameEditor, nullptr, this, nullptr);
}

// Runs for the first view and again for each view releasePage creates. Whatever is tied to a
// particular view belongs here and not in the constructor, and disconnectWebView has to undo it.
void ZinWebView::wireWebView()
{
    // The view is the bridge's parent, so deleting a released view takes its bridge along.
    m_bridge = new WebBridge(this, m_webView);
    QWebPage *page = m_webView->page();
    QWebFrame *frame = page->mainFrame();
    connect(frame, &QWebFrame::contentsSizeChanged, this, &ZinWebView::onWebFrameSizeChange);
    connect(page, &QWebPage::linkClicked, this, &ZinWebView::onLinkClicked);
    // Makes the engine report a clicked link through linkClicked instead of navigating away from
    // the chat.
    page->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);

    connect(m_bridge, &WebBridge::scrolled, this, &ZinWebView::updateScrolledToBottom);
    connect(m_bridge, &WebBridge::mentionedNameClicked, this, &ZinWebView::mentionedNameClicked);
    // The engine empties the page's window object on every load; the bridge goes in each time.
    // Not before the first load: that would give every room never opened a script context.
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, &ZinWebView::publishBridge);
    // Holds for a reload too: from here until loadFinished, operations on the page are queued
    // again.
    connect(page, &QWebPage::loadStarted, this, [this] { m_pageLoaded = false; });
    connect(page, &QWebPage::loadFinished, this, &ZinWebView::onLoadFinished);
    // In the constructor there is no conversation yet and setConversation installs the check; a
    // view made by releasePage gets it here.
    if (m_conversation)
        setServiceHostCheck();
    m_webView->installEventFilter(this);
}

void ZinWebView::disconnectWebView()
{
    QWebPage *page = m_webView->page();
    // Has to name each object that wireWebView connects to this widget. A sender left out could
    // still call into it from a released page or during destruction.
    const QList<QObject *> senders{page, page->mainFrame(), m_webView, m_bridge};
    for (QObject *sender : senders)
        disconnect(sender, nullptr, this, nullptr);
    m_webView->removeEventFilter(this);
}

// Gives up the page of a hidden widget to free its memory and returns whether it did. A visible
// page is refused, and so is one still loading, whose blocks may not be in place yet.
bool ZinWebView::releasePage()
{
    if (!m_pageLoaded || isVisible())
        return false;
    // The position is read while the old page still exists: either it was at the bottom, or the
    // scroll value counts. restoreReleasedBlocks picks between the two.
    updateScrolledToBottom();
    m_releasedScrollValue = m_webView->page()->mainFrame()->scrollBarValue(Qt::Vertical);
    m_releasedBlocks = blockContainer().toInnerXml();
    // The page goes with its view and bridge: a bridge outliving its page keeps that page's
    // script objects alive.
    disconnectWebView();
    ChatWebView *released = m_webView;
    m_webView = new ChatWebView(this);
    // replaceWidget hands the old layout item to the caller, so it is deleted here; the old view
    // itself is not touched by that.
    delete layout()->replaceWidget(released, m_webView);
    released->hide();
    released->deleteLater();
    wireWebView();
    m_pageReleased = true;
    // Clearing the request makes the next showEvent load a page. With m_pageLoaded false, messages
    // that arrive in the meantime wait in the queue and land below the restored blocks.
    m_pageRequested = false;
    m_pageLoaded = false;
    qDebug() << "chat page released" << (m_conversation ? m_conversation->jid() : QString());
    return true;
}

void ZinWebView::restoreReleasedBlocks()
{
    m_pageReleased = false;
    QWebFrame *frame = m_webView->page()->mainFrame();
    // The blocks come back as they were shown (joined, divided, expanded), so the page
    // script does not arrange them again.
    blockContainer().setInnerXml(m_releasedBlocks);
    // The page now holds the blocks, so the saved text need not take up memory any longer.
    m_releasedBlocks.clear();
    // Lays the page out now, so the scroll range fits the blocks.
    frame->evaluateJavaScript(QStringLiteral("document.body.offsetHeight"));
    const int maximum = frame->scrollBarMaximum(Qt::Vertical);
    // A reader who was at the bottom gets the new bottom. Otherwise the old value is limited to
    // the new range: 900 saved with a maximum of 700 gives 700.
    frame->setScrollBarValue(Qt::Vertical, m_scrolledToBottom ? maximum : qMin(m_releasedScrollValue, maximum));
    // Without the new start value, a position restored to 0 would look to eventFilter like a
    // scroll to the top and ask for more history.
    m_lastScrollValue = frame->scrollBarValue(Qt::Vertical);
    m_lastContentsSize = frame->contentsSize();
}

void ZinWebView::publishBridge()
{
    m_webView->page()->mainFrame()->addToJavaScriptWindowObject(QStringLiteral("WebBridge"), m_bridge);
}

// Needs a conversation that is not null and has its session at hand, as both are used at once.
void ZinWebView::setConversation(Conversation *conversation)
{
    m_conversation = conversation;
    connect(conversation, &Conversation::ninjaEdit, this, &ZinWebView::onNinjaEdit);
    connect(conversation, &Conversation::messageNotSent, this, &ZinWebView::onMessageNotSent);
    setServiceHostCheck();

    if (auto *oneToOne = qobject_cast<OneToOne *>(conversation))
        connect(oneToOne, &OneToOne::othersChatStateChanged, this, &ZinWebView::onChatStateChanged);
    // A widget shown before it had a conversation left showEvent early, so its page is loaded
    // here.
    if (isVisible())
        loadPage();
}

void ZinWebView::setServiceHostCheck()
{
    // The function given to the view shares ownership of the context and does not refer to this
    // widget, so the context lives as long as the view keeps the check.
    auto hosts = std::make_shared<SessionRenderContext>(m_conversation->serverConnection());
    m_webView->setServiceHostCheck([hosts](const QString &host) { return hosts->isServiceHost(host); });
}

void ZinWebView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_conversation)
        return;
    // A page requested earlier is kept when the user switches back; loading again would discard
    // its blocks.
    if (!m_pageRequested)
        loadPage();
    RecentChatPages::instance().pageShown(this);
}

void ZinWebView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    RecentChatPages::instance().pageHidden();
}

void ZinWebView::loadPage()
{
    // Set before the load starts, so another show event does not start it a second time.
    m_pageRequested = true;
    // 96 dots per inch count as unscaled: 120 gives a zoom of 1.25 and 144 gives 1.5.
    const qreal zoom = QApplication::desktop()->logicalDpiX() / 96.0;
    qDebug() << "logicalDPI" << QApplication::desktop()->logicalDpiX() << "webkitDpi" << 96 << "zoomFactor" << zoom;
    const bool oneToOne = qobject_cast<OneToOne *>(m_conversation.data()) != nullptr;
    // Loads the empty page frame without messages. Those follow from onLoadFinished, first the
    // released blocks and then the queue.
    m_webView->page()->mainFrame()->setHtml(buildPageHtml(oneToOne), QUrl());
    // Zoom then enlarges text and leaves images at their size. The setting is global and applies
    // to the other web views of the process as well.
    QWebSettings::globalSettings()->setAttribute(QWebSettings::ZoomTextOnly, true);
    m_webView->page()->mainFrame()->setZoomFactor(zoom);
}

Conversation *ZinWebView::conversation() const
{
    return m_conversation;
}

EmoticonSelector *ZinWebView::emoticonSelector() const
{
    return m_emoticonSelector;
}

QString ZinWebView::buildPageHtml(bool oneToOne) const
{
    QString typingText;
    // The name becomes part of the page's markup, so characters such as "<" in it have to be
    // escaped. A room gets an empty typing text.
    if (oneToOne && m_conversation)
        typingText = htmlEscape(tr("%1 is typing...").arg(m_conversation->name()));
    return ChatPageSkeleton::html(font(), typingText);
}

void ZinWebView::focusInput()
{
    m_input->setFocus(Qt::OtherFocusReason);
}

// The order matters: released blocks go back first, then the typing line is set, then the waiting
// operations run, so that newer messages end up below older ones.
void ZinWebView::onLoadFinished()
{
    m_pageLoaded = true;
    if (m_pageReleased)
        restoreReleasedBlocks();
    // A new page shows the typing line as its style sheet says: hidden, whatever the peer does.
    if (m_othersChatState == QXmppMessage::Composing)
        showOthersChatState();
    // The flag is tested on each round because an operation may start a new load; the rest then
    // stays queued for that one. Each operation leaves the queue before it runs.
    while (m_pageLoaded && !m_waitingForPage.isEmpty())
        m_waitingForPage.takeFirst()();
    // A page still loading when its widget was switched away from was kept then.
    RecentChatPages::instance().pageLoaded();
}

// Runs the operation at once on a loaded page, else queues it. As it may run much later, it has to
// capture its arguments by value.
void ZinWebView::whenPageLoaded(std::function<void()> operation)
{
    if (m_pageLoaded)
        operation();
    else
        m_waitingForPage << std::move(operation);
}

// Looked up anew on each call, since a load or a release replaces the document and an element kept
// from before would belong to the old one.
QWebElement ZinWebView::blockContainer() const
{
    return m_webView->page()->mainFrame()->findFirstElement(QStringLiteral("div.chatText"));
}

void ZinWebView::onAppendMessage(const QString &html)
{
    whenPageLoaded([this, html] { appendToPage(html); });
}

void ZinWebView::appendToPage(const QString &html)
{
    // Must come before the insertion: a reader at 500 of 500 is at the bottom, but once the page
    // has grown to 560 the same position no longer is. onWebFrameSizeChange follows the growth by
    // this flag.
    updateScrolledToBottom();
    QWebElement container = blockContainer();
    if (container.isNull()) {
        qWarning() << "chat page has no block container";
        return;
    }
    // These are views that own no text, so the string behind them has to live until
    // setAsideHiddenParts has copied them into the page.
    QVector<QStringView> parts;
    const QString shown = ChatMarkup::withoutHiddenTextParts(html, parts);
    // One insertion: the new blocks are the elements after the container's old last child.
    const QWebElement previousLast = container.lastChild();
    container.appendInside(shown);
    // In an empty container there was no last child, so the new blocks start at its first.
    const QList<QWebElement> blocks =
        blocksFrom(previousLast.isNull() ? container.firstChild() : previousLast.nextSibling());
    // The parts must be attached before the signal below, because the page script may look at the
    // blocks as soon as it hears of them.
    setAsideHiddenParts(blocks, parts);
    emit m_bridge->domInsertedList(asVariants(blocks));
}

void ZinWebView::onAppendInfoMessage(const QString &id, const QString &html)
{
    whenPageLoaded([this, id, html] {
        qDebug() << "info line about" << id;
        // The earlier line goes first; after the insertion the new line would be the last presence
        // of this id and be removed itself.
        m_bridge->emitRemoveLastPresence(id);
        appendToPage(html);
    });
}

void ZinWebView::onPrependMessage(const QString &html)
{
    whenPageLoaded([this, html] { prependToPage(html); });
}

void ZinWebView::prependToPage(const QString &html)
{
    QWebFrame *frame = m_webView->page()->mainFrame();
    // Finds the block at the top of the view, probing 5 pixels below the edge in the middle of the
    // page: with contents 600 wide, the point is (300, 5).
    const QWebHitTestResult top = frame->hitTestContent(QPoint(frame->contentsSize().width() / 2, 5));
    QWebElement topElement = top.enclosingBlockElement();
    // Marks that block, so onWebFrameSizeChange can scroll back to it after the history above has
    // pushed it down.
    topElement.prependInside(QStringLiteral("<a name='oldspot' id='oldspot' />"));
    updateScrolledToBottom();

    QVector<QStringView> parts;
    const QString shown = ChatMarkup::withoutHiddenTextParts(html, parts);
    QWebElement container = blockContainer();
    // The markup is parsed inside a temporary element, which separates the new blocks from those
    // already in the container.
    container.prependInside(QStringLiteral("<div></div>"));
    QWebElement wrapper = container.firstChild();
    wrapper.setInnerXml(shown);
    const QList<QWebElement> blocks = blocksFrom(wrapper.firstChild());
    setAsideHiddenParts(blocks, parts);
    // The elements in the list keep their blocks alive after the wrapper has left the document.
    wrapper.removeFromDocument();
    // Each block is put at the very front, so they go in backwards: prepending c, b and a leaves
    // a, b, c.
    for (auto block = blocks.crbegin(); block != blocks.crend(); ++block)
        container.prependInside(*block);
    emit m_bridge->domInsertedList(asVariants(blocks));
}

void ZinWebView::onUpdateMessage(const QString &id, const QString &html)
{
    whenPageLoaded([this, id, html] { updateInPage(id, html); });
}

void ZinWebView::updateInPage(const QString &id, const QString &html)
{
    const QString selector = QLatin1Char('#') + id;
    QWebElement old = m_webView->page()->mainFrame()->findFirstElement(selector);
    // The message to replace may not be on the page, for instance after the backlog was cleared;
    // its new form is then shown at the end.
    if (old.isNull()) {
        qDebug() << selector << "not found, appending" << html;
        appendToPage(html);
        return;
    }
    // Through a wrapper, so a replacement of several blocks keeps them all and no stray text.
    QVector<QStringView> parts;
    const QString shown = ChatMarkup::withoutHiddenTextParts(html, parts);
    // The wrapper is placed right after the old block, which is why nextSibling finds it and the
    // replacement takes the old position.
    old.appendOutside(QStringLiteral("<div></div>"));
    QWebElement wrapper = old.nextSibling();
    wrapper.setInnerXml(shown);
    const QList<QWebElement> blocks = blocksFrom(wrapper.firstChild());
    setAsideHiddenParts(blocks, parts);
    // Each block goes directly before the wrapper, so going forwards keeps the order: a, then b
    // between a and the wrapper.
    for (const QWebElement &block : blocks)
        wrapper.prependOutside(block);
    wrapper.removeFromDocument();
    // Removed through the element found at the start and not by its id, which the replacement may
    // carry as well.
    old.removeFromDocument();
    emit m_bridge->domInsertedList(asVariants(blocks));
}

void ZinWebView::onNinjaEdit(const QByteArray &userId, const QString &original, const QString &replacement)
{
    // Waits in the same queue as the messages, so a correction does not overtake a message queued
    // before it.
    whenPageLoaded([this, userId, original, replacement] { m_bridge->emitNinjaEdit(userId, original, replacement); });
}

void ZinWebView::onMessageNotSent(const QString &id)
{
    whenPageLoaded([this, id] { emit m_bridge->troubleSendingMessage(id); });
}

void ZinWebView::clearBacklog()
{
    // Keeps its place in the queue: the page hears of it after the messages queued earlier and
    // before those that come later.
    whenPageLoaded([this] { emit m_bridge->clearAllContent(); });
}

// A page too short to scroll has value and maximum 0 and therefore counts as being at the bottom.
void ZinWebView::updateScrolledToBottom()
{
    const QWebFrame *frame = m_webView->page()->mainFrame();
    m_scrolledToBottom = frame->scrollBarValue(Qt::Vertical) == frame->scrollBarMaximum(Qt::Vertical);
}

void ZinWebView::onWebFrameSizeChange(const QSize &size)
{
    QWebFrame *frame = m_webView->page()->mainFrame();
    // The flag dates from before the growth. It is tested first because a short page is at the top
    // and at the bottom at once, and following new messages takes precedence.
    if (m_scrolledToBottom) {
        frame->setScrollBarValue(Qt::Vertical, frame->scrollBarMaximum(Qt::Vertical));
    } else if (m_lastScrollValue == 0 && size.height() > m_lastContentsSize.height()) {
        // History came in above while the reader sat at the top: keep the old top in view.
        QWebElement anchor = frame->findFirstElement(QStringLiteral("a#oldspot"));
        // The anchor has to be in the document for this scroll and is removed only afterwards, so
        // that it is not mistaken for the mark of a later prepend.
        frame->scrollToAnchor(QStringLiteral("oldspot"));
        m_lastScrollValue = frame->scrollBarMaximum(Qt::Vertical);
        anchor.removeFromDocument();
    }
    // Updated in each case, so the next call compares with the height just before it.
    m_lastContentsSize = size;
}

bool ZinWebView::eventFilter(QObject *watched, QEvent *event)
{
    // A page still loading has no scroll position of its own yet.
    if (watched == m_webView && m_pageLoaded) {
        // The view's events serve as the occasion to compare scroll positions; the event itself is
        // not consumed.
        const QWebFrame *frame = m_webView->page()->mainFrame();
        // Without a vertical scroll bar the geometry is invalid, and a value of 0 then does not
        // mean that the reader went to the top.
        if (frame->scrollBarGeometry(Qt::Vertical).isValid()) {
            const int value = frame->scrollBarValue(Qt::Vertical);
            // Asks for history once per arrival at the top: going from 40 to 0 emits the signal,
            // and further events at 0 do not.
            if (value != m_lastScrollValue) {
                if (value == 0)
                    emit moreBacklogRequested();
                m_lastScrollValue = value;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ZinWebView::onChatStateChanged(QXmppMessage::State state)
{
    // Remembered because the page may not be loaded yet or may be released later; onLoadFinished
    // shows the typing line again from it.
    m_othersChatState = state;
    showOthersChatState();
}

void ZinWebView::showOthersChatState()
{
    const QString display = m_othersChatState == QXmppMessage::Composing ? QStringLiteral("block") : QStringLiteral("none");
    QWebElement typing = m_webView->page()->mainFrame()->findFirstElement(QStringLiteral("#chat_state"));
    // The line is missing until the page has loaded, and setting the same display again would
    // cause a needless repaint.
    if (typing.isNull() || typing.styleProperty(QStringLiteral("display"), QWebElement::InlineStyle) == display)
        return;
    typing.setStyleProperty(QStringLiteral("display"), display);
    m_webView->update();
}

void ZinWebView::onLinkClicked(const QUrl &url)
{
    // Opens http, https and mailto links outside; the page itself never navigates.
    Utils::encodedUrlString(url);
}

// An earlier bar is replaced, so one upload is shown at a time. The returned bar belongs to this
// widget and may be deleted by the next call, so a caller keeping it needs a guarded pointer.
UploadProgressBar *ZinWebView::showUploadProgress()
{
    if (m_uploadProgress)
        m_uploadProgress->deleteLater();
    m_uploadProgress = new UploadProgressBar(this);
    positionUploadProgress();
    m_uploadProgress->show();
    // The bar is anchored by its lower right corner, so a change of its own size has to move it.
    connect(m_uploadProgress, &UploadProgressBar::resized, this, &ZinWebView::positionUploadProgress);
    return m_uploadProgress;
}

void ZinWebView::positionUploadProgress()
{
    if (!m_uploadProgress)
        return;
    const QRect page = m_webView->geometry();
    const int scrollBarExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Leaves the scroll bar free: in a page 800 wide at x 0, a bar of 220 with a scroll bar of 16
    // starts at 564.
    m_uploadProgress->move(page.x() + page.width() - m_uploadProgress->width() - scrollBarExtent,
                           page.y() + page.height() - m_uploadProgress->height());
}

void ZinWebView::setupNickCompleter(AutoCompleteSortProxyModel *model)
{
    m_nickCompleter = new NickCompleter(m_input, this);
    m_nickCompleter->setTextEdit(m_input);
    connect(m_nickCompleter, &NickCompleter::viewCreated, this, &ZinWebView::positionAutoCompleteWidget);
    connect(m_nickCompleter, &NickCompleter::viewNeedsPositioning, this, &ZinWebView::positionAutoCompleteWidget);
    m_nickCompleter->setModel(model);
}

void ZinWebView::setCompleterParticipants(ParticipantsModel *participants)
{
    // setupNickCompleter has to run first, as the completer is used here without a test.
    m_nickCompleter->setParticipants(participants);
}

void ZinWebView::positionAutoCompleteWidget()
{
    QListView *popup = m_nickCompleter ? m_nickCompleter->view() : nullptr;
    if (!popup)
        return;
    static const int rowHeight = popup->fontMetrics().height();
    // The popup grows with the matches up to five rows; the rest has to be scrolled to.
    const int rows = qMin(popup->model()->rowCount(), 5);
    qDebug() << "completer rows" << rows;
    const int bottom = m_inputFrame->y() - 1;
    // The rectangle is given by two corners that both belong to it, hence the 1 taken off the
    // right and the bottom. With the input frame at y 400 and three rows of 15, it reaches from
    // 335 to 399.
    popup->setGeometry(QRect(QPoint(m_inputFrame->x(), m_inputFrame->y() - rows * rowHeight - 20),
                             QPoint(m_inputFrame->x() + m_inputFrame->width() - 1, bottom)));
}

void ZinWebView::toggleEmoticonSelector()
{
    qDebug() << "emoticon picker" << m_emoticonSelector;
    // The button also closes the picker. The guarded pointer turns null once the deletion has run,
    // so the next press opens a new one.
    if (m_emoticonSelector) {
        m_emoticonSelector->deleteLater();
        return;
    }
    m_emoticonSelector = new EmoticonSelector(this);
    connect(m_emoticonSelector, &EmoticonSelector::emoticonRequested, this, &ZinWebView::onEmoticonRequested);
    // Shown before it is placed, because positionEmoticonSelector skips a picker that is not
    // visible.
    m_emoticonSelector->show();
    positionEmoticonSelector();
}

void ZinWebView::onEmoticonRequested(const QString &emoticon)
{
    // Goes in at the cursor and replaces a selection; the focus then returns to the input so that
    // typing can continue.
    m_input->insertPlainText(emoticon);
    m_input->setFocus(Qt::PopupFocusReason);
}

void ZinWebView::positionEmoticonSelector()
{
    if (!m_emoticonSelector || !m_emoticonSelector->isVisible())
        return;
    // The button sits inside nested frames, so its position is first converted to this widget's
    // coordinates. The right edges are then aligned: a button at 560, 30 wide, puts a picker of
    // 240 at x 350.
    const QPoint button = m_emoticonButton->mapTo(this, QPoint(0, 0));
    const int x = button.x() + m_emoticonButton->width() - m_emoticonSelector->frameGeometry().width();
    // Overlaps the input frame's top edge by 8 pixels.
    const int y = m_inputFrame->y() - m_emoticonSelector->frameGeometry().height() + 8;
    qDebug() << "emoticon picker at" << x << y;
    m_emoticonSelector->move(x, y);
}

void ZinWebView::paintEvent(QPaintEvent *)
{
    // Lets a style-sheet rule on ZinWebView paint the background.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// The layout does not manage the overlays, so each has to be placed again. The upload bar,
// completer and picker methods return by themselves when there is nothing to place.
void ZinWebView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_imagePreview->isVisible())
        positionImagePreview();
    positionUploadProgress();
    positionAutoCompleteWidget();
    positionEmoticonSelector();
}

QString ZinWebView::saveWebPage()
{
    // Page text is private: a new file only the user can read, in the user's own cache.
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!QDir().mkpath(directory)
        || !QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qWarning() << "cannot prepare" << directory << "for the saved page";
        return QString();
    }
    QTemporaryFile file(directory + QStringLiteral("/zindle-page-XXXXXX.html"));
    // The file has to outlive this local object; removing it later is up to whoever receives the
    // name.
    file.setAutoRemove(false);
    if (!file.open()) {
        qWarning() << "cannot save the page:" << file.errorString();
        return QString();
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream << m_webView->page()->mainFrame()->toHtml();
    // Writes out what the stream still buffers, so that a failed write shows in the status tested
    // below. Any failure is reported to the caller as an empty name.
    stream.flush();
    qDebug() << "page saved to" << file.fileName() << "status" << stream.status();
    return stream.status() == QTextStream::Ok ? file.fileName() : QString();
}

void ZinWebView::reloadPage()
{
    qDebug() << "reloading the chat page";
    // The memory caches belong to the whole process, so the other chat pages have to fetch their
    // cached resources anew as well.
    QWebSettings::clearMemoryCaches();
    m_webView->page()->triggerAction(QWebPage::ReloadAndBypassCache);
}
