// A shared library whose three names are data objects, not functions: a
// module termsim must refuse before it calls any of them.
extern "C" {
__attribute__((visibility("default"))) int ModuleEntry = 1;
__attribute__((visibility("default"))) int SetInterruptHandler = 2;
__attribute__((visibility("default"))) int SetRealModeMemory = 3;
}
