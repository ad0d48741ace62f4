// Colours code blocks of chat pages. The prettifier script runs in one hidden page shared by
// every chat page of the process: loaded into each page, its grammars cost most of a page's
// memory.
#pragma once

#include <QString>

namespace CodePrettifier {

// The code's HTML (escaped text) as the prettifier marks it up; the text unchanged when the
// script cannot run.
QString prettify(const QString &codeHtml);

} // namespace CodePrettifier
