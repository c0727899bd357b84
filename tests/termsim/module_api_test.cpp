// Loading a module from a shared library: each of the three names must be a
// function, or the module is refused before anything calls it.
#include "module_api.h"

#include <gtest/gtest.h>

#include <string>

namespace termsim {
namespace {

TEST(ModuleApiTest, NamesThatAreDataAreRefused) {
    try {
        LoadedModule module(TERMSIM_DATA_MODULE);
        FAIL() << "a module of data objects was accepted";
    } catch (const ModuleLoadError& error) {
        // SetInterruptHandler is looked up first.
        EXPECT_EQ(std::string(error.what()), std::string("cannot use module ") +
                                                 TERMSIM_DATA_MODULE +
                                                 ": SetInterruptHandler is not a function");
    }
}

TEST(ModuleApiTest, TheBuiltModuleLoads) {
    LoadedModule module(TERMCMD_MODULE_SO);
    EXPECT_NE(module.api().moduleEntry, nullptr);
    EXPECT_NE(module.api().setInterruptHandler, nullptr);
    EXPECT_NE(module.api().setRealModeMemory, nullptr);
}

}  // namespace
}  // namespace termsim
