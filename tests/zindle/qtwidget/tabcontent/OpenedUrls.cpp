/*
 * Routes URLs opened through QDesktopServices for four schemes to the open slot, from construction
 * until destruction, when the desktop's own handling returns.
 */
#include "tests/zindle/qtwidget/tabcontent/OpenedUrls.h"

#include <QDesktopServices>

namespace {
const char *const schemes[] = {"http", "https", "mailto", "ftp"};
}

OpenedUrls::OpenedUrls()
{
    for (const char *scheme : schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

OpenedUrls::~OpenedUrls()
{
    for (const char *scheme : schemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}
