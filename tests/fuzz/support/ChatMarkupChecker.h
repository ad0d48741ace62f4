// Checks markup the renderer made for the chat page: nothing in it can run, and its anchors
// nest properly.
#pragma once

#include <QString>

namespace fuzz {

// Empty when the markup is sound; otherwise what is wrong and where. Sound means: no tag that
// can run or load script (script, style, iframe, object, svg, ...), no event-handler attribute
// but the renderer's own click handlers, no "javascript:" or "data:" address but the
// renderer's own "javascript:;", no "<" inside an attribute value or as text, and no anchor
// inside an anchor or closed without being open.
QString chatMarkupFault(const QString &html);

}  // namespace fuzz
