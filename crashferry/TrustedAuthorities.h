#pragma once

// Makes the system's certificate authorities, those carried in ":/certs/" and the optional file
// named by CRASHFERRY_CA_FILE the trusted ones of the process-wide default TLS configuration.
void installTrustedAuthorities();
