// The module as termsim calls it: the three functions of the platform ABI,
// from the module linked into termsim or from a shared library loaded at
// run time. Either way every call goes through these pointers.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "termcmd/platform_abi.h"

namespace termsim {

struct ModuleApi {
    void (*setInterruptHandler)(InterruptHandler, void*) = nullptr;
    void (*setRealModeMemory)(RealModeRead, RealModeWrite, void*) = nullptr;
    uint16_t (*moduleEntry)(int16_t, const char*) = nullptr;
};

class ModuleLoadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A module that stays loaded as long as this object lives.
class LoadedModule {
  public:
    // The module built into termsim.
    LoadedModule();
    // A shared library exporting the three functions; throws
    // ModuleLoadError naming the path and the loader's reason, or the name
    // that is missing or not a function.
    explicit LoadedModule(const std::string& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const ModuleApi& api() const { return api_; }

  private:
    void* handle_ = nullptr;
    ModuleApi api_;
};

}  // namespace termsim
