// Escaping for text placed in the client's markup, whose attributes are quoted with apostrophes.
#pragma once

#include <QString>
#include <QStringView>

// "<", ">", "&" and the double quote as entities, the apostrophe as "&#39;".
QString htmlEscape(const QString &text);
// The same escaping, appended to html in place: the text may run to megabytes.
void appendHtmlEscaped(QString &html, QStringView text);
// The text that htmlEscape was given: its five entities back as characters, anything else kept.
QString htmlUnescape(QStringView html);
