// Loading a module from a shared library: each of the three names must be a
// function in an executable segment, or the module is refused before
// anything calls it.
#include "run/module_api.h"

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

// ModuleEntry's symbol says function, but it lies in .data, where a call
// would crash termsim.
TEST(ModuleApiTest, AFunctionOutsideAnyExecutableSegmentIsRefused) {
    try {
        LoadedModule module(TERMSIM_LYING_MODULE);
        FAIL() << "a module whose entry lies in data was accepted";
    } catch (const ModuleLoadError& error) {
        EXPECT_EQ(std::string(error.what()),
                  std::string("cannot use module ") + TERMSIM_LYING_MODULE +
                      ": ModuleEntry is not code: it lies outside the library's executable "
                      "segments");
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
