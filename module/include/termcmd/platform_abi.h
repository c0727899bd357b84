/* The module's platform boundary: the C ABI between the command extension
   module and any host that loads it. The layout and names are fixed; hosts
   outside this project are written against them. */
#ifndef TERMCMD_PLATFORM_ABI_H
#define TERMCMD_PLATFORM_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One software-interrupt call. The binding fills the registers that the
   service takes, the host's handler reads them and leaves its results in
   them. 8-bit registers are the halves: AH = ax >> 8, AL = ax & 0xFF,
   likewise BH/BL, CH/CL, DH/DL. A far pointer argument travels in es_bx
   (the pair ES:BX) or dx_cx (the pair DX:CX), never in the 16-bit fields. */
typedef struct Registers {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    void* es_bx;
    void* dx_cx;
} Registers;

/* The host's handler for vectors 0x40-0x46 (function number in AH). */
typedef void (*InterruptHandler)(void* context, uint8_t vector, Registers* regs);

/* Real-mode memory seen by the module's one direct hardware access. */
typedef uint8_t (*RealModeRead)(void* context, uint16_t segment, uint16_t offset);
typedef void (*RealModeWrite)(void* context, uint16_t segment, uint16_t offset, uint8_t value);

/* The host installs its handler before it first calls the module. */
void SetInterruptHandler(InterruptHandler handler, void* context);

/* The host maps the terminal's memory. Until it does, every byte reads
   as 0 and writes go nowhere. */
void SetRealModeMemory(RealModeRead read, RealModeWrite write, void* context);

/* The module's single entry point. record is the NUL-terminated
   CommandRecord text; it is read only for event 3. */
uint16_t ModuleEntry(int16_t eventCode, const char* record);

#ifdef __cplusplus
}
#endif

#endif /* TERMCMD_PLATFORM_ABI_H */
