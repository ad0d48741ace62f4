#include "tests/fuzz/support/QtApplication.h"

#include <QCoreApplication>

namespace fuzz {

void ensureQtApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    // Lives until the process ends: fuzzers exit without unwinding.
    static const QCoreApplication *application = new QCoreApplication(argc, argv);
    Q_UNUSED(application);
}

} // namespace fuzz
