// The address of the service's web search page for a text searched from a tab.
#pragma once

#include <QString>
#include <QUrl>

// https://<web host>/search?q=<text>&t=<tab id>&minimal=1, the text exactly as typed: every
// character that would end or change the query ("&", "#", "+", "=", "%") is percent-encoded.
QUrl searchPageUrl(const QString &wwwHost, const QString &text, const QString &tabId);
