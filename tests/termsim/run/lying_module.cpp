// A shared library whose ModuleEntry is typed as a function but lies in
// writable data, outside any executable segment: a module termsim must
// refuse before it calls it.
extern "C" {
__attribute__((visibility("default"))) void SetInterruptHandler() {}
__attribute__((visibility("default"))) void SetRealModeMemory() {}
}

asm(".pushsection .data\n"
    ".globl ModuleEntry\n"
    ".type ModuleEntry, @function\n"
    "ModuleEntry:\n"
    ".byte 0, 0, 0, 0\n"
    ".size ModuleEntry, 4\n"
    ".popsection\n");
