// Cleans rich text from the network with an allow-list of elements, attributes and URL
// schemes, on a real XML parser. What is not allowed is dropped: elements that carry code or
// foreign content with everything inside them, other unknown elements keeping their text.
// What stays is nested as a web page keeps it: an element that would be moved out of where
// it stands (a block inside a paragraph, say) is unwrapped, keeping its content.
#pragma once

#include <QString>

#include <optional>

namespace XhtmlCleaner {

// The cleaned content of the fragment (serialised, without a wrapper); nothing when the
// fragment is not well-formed XML.
std::optional<QString> clean(const QString &fragment);

} // namespace XhtmlCleaner
