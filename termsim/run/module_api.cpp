#include "run/module_api.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdint>

namespace termsim {
namespace {

// Whether the address lies in a loaded segment that may be executed.
bool InExecutableSegment(const void* address) {
    struct Search {
        uintptr_t at;
        bool executable = false;
    } search{reinterpret_cast<uintptr_t>(address)};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* search = static_cast<Search*>(data);
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (segment.p_type != PT_LOAD || search->at < start ||
                    search->at - start >= segment.p_memsz)
                    continue;
                search->executable = (segment.p_flags & PF_X) != 0;
                return 1;
            }
            return 0;
        },
        &search);
    return search.executable;
}

template <class Function>
Function Lookup(void* handle, const char* name, const std::string& path) {
    dlerror();
    void* symbol = dlsym(handle, name);
    if (const char* error = dlerror())
        throw ModuleLoadError("cannot use module " + path + ": " + error);
    if (symbol == nullptr)
        throw ModuleLoadError("cannot use module " + path + ": " + name + " is null");
    // A data object under one of the three names would be called as code.
    Dl_info info;
    void* entry = nullptr;
    if (dladdr1(symbol, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr)
        throw ModuleLoadError("cannot use module " + path + ": " + name + " is not a function");
    // Both ELF classes keep the type in the same four bits of st_info.
    unsigned type = ELF64_ST_TYPE(static_cast<const ElfW(Sym)*>(entry)->st_info);
    if (type != STT_FUNC && type != STT_GNU_IFUNC)
        throw ModuleLoadError("cannot use module " + path + ": " + name + " is not a function");
    // A symbol may say function and lie in data all the same.
    if (!InExecutableSegment(symbol))
        throw ModuleLoadError("cannot use module " + path + ": " + name +
                              " is not code: it lies outside the library's executable segments");
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

LoadedModule::LoadedModule() {
    api_.setInterruptHandler = &::SetInterruptHandler;
    api_.setRealModeMemory = &::SetRealModeMemory;
    api_.moduleEntry = &::ModuleEntry;
}

LoadedModule::LoadedModule(const std::string& path) {
    // A name without a slash would be searched for on the library path.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw ModuleLoadError("cannot load module " + path + ": " + dlerror());
    try {
        api_.setInterruptHandler =
            Lookup<decltype(api_.setInterruptHandler)>(handle_, "SetInterruptHandler", path);
        api_.setRealModeMemory =
            Lookup<decltype(api_.setRealModeMemory)>(handle_, "SetRealModeMemory", path);
        api_.moduleEntry = Lookup<decltype(api_.moduleEntry)>(handle_, "ModuleEntry", path);
    } catch (...) {
        dlclose(handle_);
        throw;
    }
}

LoadedModule::~LoadedModule() {
    if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace termsim
