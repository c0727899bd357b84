/* A host built against the installed module: runs one record through a
   handler of its own and checks the error box it is shown. */
#include <stdio.h>
#include <string.h>
#include <termcmd/host_protocol.h>
#include <termcmd/platform_abi.h>

static int sawBox = 0;

static void Handle(void* context, uint8_t vector, Registers* regs) {
    (void)context;
    unsigned service = HostServiceOf(vector, HostHigh(regs->ax));
    if (service == HOST_WRITE_TEXT && regs->cx == 11 && memcmp(regs->es_bx, "BAD CFR   :", 11) == 0)
        sawBox = 1;
    regs->ax = HOST_STATUS_OK;
    if (service == HOST_GET_KEY) regs->bx = HOST_KEY_ENTER; /* a key is waiting */
}

int main(void) {
    SetInterruptHandler(Handle, NULL);
    unsigned result = ModuleEntry(3, "31FOOBAR1 THIS RECORD NAMES NO COMMAND");
    printf("result %u, error box %s\n", result, sawBox ? "shown" : "missing");
    return result == 0 && sawBox ? 0 : 1;
}
