// What memory benchmarks wait for before they read the resident size.
#pragma once

// Runs what the widgets left to the event loop: queued calls and deferred deletions.
void settle();

// Resident size in MB once the program has rested: the web engine hands memory it freed back
// to the system in one go a second or two later. Waits three seconds, then while the size
// still falls (at most ten seconds in all), as a person looking at the program's memory sees it.
double restingResidentMegabytes();
