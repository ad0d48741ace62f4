/*
 * Builds the start page as one string: style sheet links, a style block with the font, the script,
 * the block container and the optional typing line. html draws on the other functions, and
 * styleSheetUrl looks for the override file on each call, so a page made later can get a different
 * sheet.
 */
#include "zindle/qtwidget/tabcontent/ChatPageSkeleton.h"

#include <QCoreApplication>
#include <QFile>

namespace ChatPageSkeleton {

QString styleSheetUrl()
{
    if (QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("//chat.css")))
        return QStringLiteral("local://chat.css");
    return QStringLiteral("qrc:/web/chat.css");
}

namespace {

QString fontSize(const QFont &font)
{
    // Qt reports a point size of -1 for a font set in pixels. Otherwise the fractional size is
    // kept: 10.5 gives "10.5pt".
    if (font.pointSize() == -1)
        return QString::number(font.pixelSize()) + QStringLiteral("px;\n");
    return QString::number(font.pointSizeF(), 'g', 6) + QStringLiteral("pt;\n");
}

QString typingBlock(const QString &typingText)
{
    // Without text the whole block is left out, so the page has no chat_state element at all.
    if (typingText.isEmpty())
        return QString();
    return QStringLiteral("<div class='chatBlock infoBlock' id='chat_state'><table cellpadding='0' cellspacing='0' "
                          "width='100%'><tr><td style='width: 9em'></td><td class='messageBlock'><p class='msgText' "
                          "style='margin-top: 0;'>")
        + typingText + QStringLiteral("</p></td></tr></table></div>");
}

} // namespace

QString html(const QFont &font, const QString &typingText)
{
    // The script stands before the container, so it runs before chats and chat_text exist.
    return QStringLiteral("<html><head><title>Zindle</title><link href='qrc:/font/brevant-icons.css' type='text/css' "
                          "rel='stylesheet' /><link href='qrc:/prettify/prettify.css' type='text/css' "
                          "rel='stylesheet' /><link href='")
        + styleSheetUrl()
        + QStringLiteral("' rel='stylesheet' type='text/css' />\n<style type='text/css'>\n* {\n\tfont-family: \"")
        + font.family() + QStringLiteral("\";\n\ttext-rendering: optimizelegibility;\n\tfont-size: ") + fontSize(font)
        + QStringLiteral("}\n</style>\n</head>\n<body><script src='qrc:/web/chat.js' "
                         "type='text/javascript'></script><div id='chats'><div class='chatText' "
                         "id='chat_text'></div></div>")
        + typingBlock(typingText) + QStringLiteral("</body></html>");
}

} // namespace ChatPageSkeleton
