#pragma once

namespace fuzz {

// Makes the process's Qt application object once; the XMPP client and network replies want one.
void ensureQtApplication();

}  // namespace fuzz
