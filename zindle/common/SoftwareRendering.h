// How the client's windows draw: lists, text, chat pages and video pictures, all of which the
// raster painter draws. An OpenGL driver (tens of megabytes and threads of its own, in software
// as on a graphics card) would be loaded only for windows to reach it: widget windows get raster
// surfaces and Qt Quick scenes the software scene graph.
#pragma once

namespace SoftwareRendering {

// Before the first window is made.
void choose();

} // namespace SoftwareRendering
