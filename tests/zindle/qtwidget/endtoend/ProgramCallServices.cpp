/*
 * Starts the inherited call services only once the sound server listens; otherwise returns the
 * server's exit report.
 */
#include "tests/zindle/qtwidget/endtoend/ProgramCallServices.h"

ProgramCallServices::ProgramCallServices()
    : m_sound({"module-sine-source source_name=tone", "module-null-sink sink_name=speaker"})
{
}

QString ProgramCallServices::start()
{
    if (!m_sound.waitUntilListening())
        return QString::fromStdString(m_sound.exitReport());
    return CallServices::start();
}
