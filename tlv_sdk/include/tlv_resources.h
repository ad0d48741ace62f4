/* Where the engine finds its resources (the test sound): one folder for the process, the last
 * call wins. A plug-in entry point of the library, exported by name beside the C API; it
 * answers 0, or -1 for a null path with a length. */
#ifndef TLV_RESOURCES_H
#define TLV_RESOURCES_H

#include "tlv_api.h"

#ifdef __cplusplus
extern "C" {
#endif

TLV_API int setResourcesPath(const char* path, int length);

#ifdef __cplusplus
}
#endif

#endif /* TLV_RESOURCES_H */
