#pragma once

// Adds the certificate authorities carried in ":/certs/" (and the optional file named by
// CRASHFERRY_CA_FILE) to the process-wide default TLS configuration.
void installTrustedAuthorities();
