// The tracers of the service table: what each service's trace line shows.
#pragma once

#include "services.h"

namespace termcmd::sim {

// All of these have the ServiceTracer signature, because kServices in services.cpp stores them as
// function pointers beside the handlers. They add to the line passed in and answer nothing.
void TraceReadCounter(const TracedCall& call, TraceLine& line);
void TraceSetCounter(const TracedCall& call, TraceLine& line);
void TraceGetKey(const TracedCall& call, TraceLine& line);
void TraceKeyboardControl(const TracedCall& call, TraceLine& line);
// Stands in two rows of the table, for the date and for the time.
void TraceClockText(const TracedCall& call, TraceLine& line);
void TraceTone(const TracedCall& call, TraceLine& line);
void TraceReadScanner(const TracedCall& call, TraceLine& line);
void TraceToneSetup(const TracedCall& call, TraceLine& line);
// For a service with neither arguments nor results, such as clearing the screen; its row still
// needs a tracer.
void TraceNothing(const TracedCall& call, TraceLine& line);
void TraceScreenInfo(const TracedCall& call, TraceLine& line);
void TraceReadScreen(const TracedCall& call, TraceLine& line);
void TraceSetCursor(const TracedCall& call, TraceLine& line);
void TraceWriteText(const TracedCall& call, TraceLine& line);
void TraceCursorShape(const TracedCall& call, TraceLine& line);
// Takes the variable's number from AL, so it reaches 0 to 255; the Ex form below takes it from DX,
// up to 65535. The two put tracers differ in the same way.
void TraceGetVariable(const TracedCall& call, TraceLine& line);
void TraceGetVariableEx(const TracedCall& call, TraceLine& line);
void TracePutVariable(const TracedCall& call, TraceLine& line);
void TracePutVariableEx(const TracedCall& call, TraceLine& line);
void TraceResetVariable(const TracedCall& call, TraceLine& line);
void TraceValidateNumber(const TracedCall& call, TraceLine& line);
void TraceDelay(const TracedCall& call, TraceLine& line);
void TraceSerialRead(const TracedCall& call, TraceLine& line);
void TraceSerialWrite(const TracedCall& call, TraceLine& line);
void TraceSetPortSettings(const TracedCall& call, TraceLine& line);
void TraceGetPortSettings(const TracedCall& call, TraceLine& line);
void TracePrinterStatus(const TracedCall& call, TraceLine& line);
void TracePrintText(const TracedCall& call, TraceLine& line);

}  // namespace termcmd::sim
