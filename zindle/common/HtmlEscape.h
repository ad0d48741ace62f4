// Escaping for text placed in the client's markup, whose attributes are quoted with apostrophes.
#pragma once

#include <QString>

// "<", ">", "&" and the double quote as entities, the apostrophe as "&#39;".
QString htmlEscape(const QString &text);
