// Links in Qt rich-text labels built from what the service sends (a room's guest link, a
// person's e-mail address): only the expected kind of address becomes a link, and every
// text is escaped.
#pragma once

#include <QString>

// An absolute http or https address with a host.
bool isWebAddress(const QString &url);
// A bare e-mail address: one "@", nothing that could add mailto fields, blanks or markup.
bool isPlainEmailAddress(const QString &address);
// <a href='href'>text</a>, both escaped; style, when given, goes into the anchor's style.
QString anchorHtml(const QString &href, const QString &text, const QString &style = QString());
