#pragma once

// Where this build put files the client uses at run time. Compiled from one source generated
// in the build tree, not from compile definitions, so that a clone at another place compiles
// the client's other sources to the same objects and hits the compiler cache.
namespace BuildLocations {

// The media engine's resources folder (its test sound).
const char *engineResources();
// The crash reporter program.
const char *crashReporter();

}  // namespace BuildLocations
