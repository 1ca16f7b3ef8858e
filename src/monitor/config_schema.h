#pragma once

// The records of a provider file, read from its TOML document.

#include <toml++/toml.h>

#include "monitor/config.h"
#include "monitor/config_toml.h"

namespace kestro::monitor::config {

// The whole provider; unknown keys are skipped, missing required ones refused.
Mapped<ProviderConfig> read_provider(const toml::table& root);

}  // namespace kestro::monitor::config
