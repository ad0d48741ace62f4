#pragma once

// Whether a stream plays, not paused, on the sound server PULSE_SERVER names: a stopped call
// sound's stream stays a while, paused.
bool soundPlays(int waitMs);
