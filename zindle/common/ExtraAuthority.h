// The one authority, beyond the system's, that every TLS connection of the client trusts: the
// chat and media services of a local installation come with a CA of their own.
#pragma once

#include <QString>

// The authority's PEM file: ZINDLE_EXTRA_CA in the environment, else the build's setting
// (CMake option ZINDLE_EXTRA_CA); empty when neither names one.
QString extraAuthorityPath();
