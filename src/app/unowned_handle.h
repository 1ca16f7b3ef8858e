#pragma once

#include <memory>

#include "platform/app.h"

namespace kestro {

// The application handle lives as long as the process; threads that want
// shared ownership get a handle that owns nothing.
inline std::shared_ptr<platform::AppHandle> unowned(platform::AppHandle& app) {
    return std::shared_ptr<platform::AppHandle>(std::shared_ptr<void>(), &app);
}

}  // namespace kestro
