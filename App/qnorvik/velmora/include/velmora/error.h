// The runner's error: thrown by the settings loader and the runner with fixed
// texts that name the operation and, where there is one, the file and key.
#pragma once

#include <stdexcept>
#include <string>

namespace velmora {

class CamCoreError : public std::runtime_error {
public:
    explicit CamCoreError(const std::string& what) : std::runtime_error(what) {}
};

// A configuration that cannot run as it is written: the administrator must
// mend the file (koravel-server exits with 78 for it).
class ConfigurationError : public CamCoreError {
public:
    explicit ConfigurationError(const std::string& what) : CamCoreError(what) {}
};

}  // namespace velmora
