// The sound server the process plays through. libpulse looks for a server it was not told of on
// its own: it spawns one where none runs, and once a server it used went away it waits for one
// to appear on D-Bus, which may launch a session bus by forking the process. A named server is
// only ever connected to.
#pragma once

namespace SoundServer {

// Names the sound server running now in PULSE_SERVER, unless the environment names one already.
// Changes the environment: call before other threads start. False when none runs.
bool pin();
// Whether the environment names a server (pin() found one, or the desktop named it).
bool named();

} // namespace SoundServer
