// Service addresses: a built-in public default, overridable by one environment variable each.
#pragma once
#include <string>

namespace qy {

// The value of environment variable `name` when set and non-empty, else `fallback`.
std::string setting(const char* name, const char* fallback);

// An origin setting (scheme://host[:port]) without trailing "/", so a fixed path can follow it.
std::string origin_setting(const char* name, const char* fallback);

}  // namespace qy
