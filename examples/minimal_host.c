/* The smallest host there is: it serves the module's display and keyboard
   services on standard output and runs one command record given on the
   command line. Every other service answers 0. */
#include <stdio.h>
#include <string.h>

#include "termcmd/host_protocol.h"
#include "termcmd/platform_abi.h"

static void Handle(void* context, uint8_t vector, Registers* regs) {
    (void)context;
    unsigned service = HostServiceOf(vector, HostHigh(regs->ax));
    regs->ax = HOST_STATUS_OK;
    if (service == HOST_WRITE_TEXT) {
        printf("row %d col %2d: \"%.*s\"\n", HostHigh(regs->dx), HostLow(regs->dx), (int)regs->cx,
               (const char*)regs->es_bx);
    } else if (service == HOST_GET_KEY) { /* a key is always waiting */
        regs->bx = HOST_KEY_ENTER;
    }
}

int main(int argc, char** argv) {
    const char* record = argc > 1 ? argv[1] : "31FOOBAR1 THIS RECORD NAMES NO COMMAND";
    SetInterruptHandler(Handle, NULL);
    printf("record: %s\n", record);
    printf("result: %u\n", ModuleEntry(3, record));
    return 0;
}
