/* The smallest host there is: it serves the module's display and keyboard
   services on standard output and runs one command record given on the
   command line. Every other service answers 0. */
#include <stdio.h>
#include <string.h>

#include "termcmd/platform_abi.h"

static void Handle(void *context, uint8_t vector, Registers *regs) {
    (void)context;
    uint8_t function = (uint8_t)(regs->ax >> 8);
    if (vector == 0x44 && function == 0x05) { /* write text */
        printf("row %d col %2d: \"%.*s\"\n", regs->dx >> 8, regs->dx & 0xFF, (int)regs->cx,
               (const char *)regs->es_bx);
        regs->ax = 0;
    } else if (vector == 0x41 && function == 0x00) { /* a key is always waiting */
        regs->ax = 0;
        regs->bx = 13;
    } else {
        regs->ax = 0;
    }
}

int main(int argc, char **argv) {
    const char *record = argc > 1 ? argv[1] : "31FOOBAR1 THIS RECORD NAMES NO COMMAND";
    SetInterruptHandler(Handle, NULL);
    printf("record: %s\n", record);
    printf("result: %u\n", ModuleEntry(3, record));
    return 0;
}
