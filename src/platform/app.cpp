/*
 * Default AppHandle::exit ends the process through std::exit, without unwinding the callers' local
 * objects.
 */
#include "platform/app.h"

#include <cstdlib>

namespace kestro::platform {

void AppHandle::exit(int code) {
    std::exit(code);
}

}  // namespace kestro::platform
