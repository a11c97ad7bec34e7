#pragma once
#include <string>

namespace lumanto::core {
// A random UUID version 4, 36 lower-case characters with hyphens.
std::string uuid_v4();
}
