#pragma once

#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/zindle/support/CallServices.h"

// The call services for real zindle programs, with a sound server of the test's own (a tone for
// a microphone, a speaker that plays into nothing) that names itself to the programs started
// after it (PULSE_SERVER).
class ProgramCallServices : public CallServices
{
public:
    ProgramCallServices();
    // Empty once the sound server and the services run; otherwise what did not start.
    QString start();

private:
    tlv::test::PulseAudioDaemon m_sound;
};
