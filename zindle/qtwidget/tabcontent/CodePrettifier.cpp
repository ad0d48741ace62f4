#include "zindle/qtwidget/tabcontent/CodePrettifier.h"

#include "zindle/qtwidget/tabcontent/ChatPageNetworkAccess.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QtDebug>

namespace CodePrettifier {

namespace {

// Made on first use; the application deletes it.
QWebPage *sharedPage()
{
    static QPointer<QWebPage> page;
    if (page)
        return page;
    QFile script(QStringLiteral(":/prettify/prettify.js"));
    if (!script.open(QIODevice::ReadOnly)) {
        qWarning() << "cannot read the code prettifier";
        return nullptr;
    }
    page = new QWebPage(QCoreApplication::instance());
    // The page only ever holds code from chat pages; whatever markup slipped into that loads
    // nothing from outside.
    page->setNetworkAccessManager(new ChatPageNetworkAccess(page));
    page->settings()->setAttribute(QWebSettings::AutoLoadImages, false);
    QWebFrame *frame = page->mainFrame();
    frame->setHtml(QStringLiteral("<html><body><pre></pre></body></html>"));
    frame->evaluateJavaScript(QString::fromUtf8(script.readAll()));
    return page;
}

} // namespace

QString prettify(const QString &codeHtml)
{
    QWebPage *page = sharedPage();
    QWebElement holder = page ? page->mainFrame()->findFirstElement(QStringLiteral("pre")) : QWebElement();
    if (holder.isNull())
        return codeHtml;
    holder.setInnerXml(codeHtml);
    // prettyPrintOne works in one go; prettyPrint would leave long code for a later timer.
    const QVariant marked = holder.evaluateJavaScript(
        QStringLiteral("typeof prettyPrintOne === 'function' ? prettyPrintOne(this.innerHTML) : null"));
    holder.setInnerXml(QString());
    return marked.type() == QVariant::String ? marked.toString() : codeHtml;
}

} // namespace CodePrettifier
