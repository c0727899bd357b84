/*
 * Translates small port codes to and from termios line settings. ApplyPortCodes checks the codes
 * before it indexes the tables with them, and PortCodesFromTermios searches the same tables
 * backwards, giving kUnknownCode for a setting that has no code.
 */
#include "termcmd/sim/port_codes.h"

namespace termcmd::sim {
namespace {

struct BaudRow {
    uint8_t code;
    speed_t speed;
    unsigned bitsPerSecond;
};

// Indexed by code, so each row must stand at the position of its code.
constexpr BaudRow kBauds[] = {
    {0, B110, 110},   {1, B150, 150},   {2, B300, 300},   {3, B1200, 1200},
    {4, B2400, 2400}, {5, B4800, 4800}, {6, B9600, 9600}, {7, B19200, 19200},
};

constexpr tcflag_t kSizes[] = {CS6, CS7, CS8};  // data-bit codes 1, 2, 3

}  // namespace

bool ValidPortCodes(const PortCodes& codes) {
    return codes.baud <= 7 && codes.parity <= 2 && (codes.stopBits == 1 || codes.stopBits == 2) &&
           codes.dataBits >= 1 && codes.dataBits <= 3;
}

bool ApplyPortCodes(const PortCodes& codes, termios& tio) {
    if (!ValidPortCodes(codes)) return false;
    // Works on a copy, so tio is unchanged on failure.
    termios next = tio;
    speed_t speed = kBauds[codes.baud].speed;
    if (cfsetispeed(&next, speed) != 0 || cfsetospeed(&next, speed) != 0) return false;
    // Clears the old bits first, since a size or parity left over would mix with the new one.
    next.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    next.c_cflag |= kSizes[codes.dataBits - 1];
    if (codes.parity == 1) next.c_cflag |= PARENB | PARODD;
    if (codes.parity == 2) next.c_cflag |= PARENB;
    if (codes.stopBits == 2) next.c_cflag |= CSTOPB;
    tio = next;
    return true;
}

PortCodes PortCodesFromTermios(const termios& tio) {
    PortCodes codes;
    codes.baud = kUnknownCode;
    speed_t speed = cfgetospeed(&tio);
    speed_t inSpeed = cfgetispeed(&tio);
    // Differing input and output speeds have no single code, so baud stays unknown.
    if (inSpeed == speed || inSpeed == B0)  // B0 input: the output speed serves both
        for (const BaudRow& row : kBauds)
            if (row.speed == speed) codes.baud = row.code;
    if (!(tio.c_cflag & PARENB))
        codes.parity = 0;
    else if (tio.c_cflag & CMSPAR)  // mark or space parity: not in the table
        codes.parity = kUnknownCode;
    else
        codes.parity = (tio.c_cflag & PARODD) ? 1 : 2;
    codes.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    codes.dataBits = kUnknownCode;
    // CS7 matches index 1 and gives code 2; CS5 matches none and stays unknown.
    for (uint8_t i = 0; i < 3; ++i)
        if ((tio.c_cflag & CSIZE) == kSizes[i]) codes.dataBits = uint8_t(i + 1);
    return codes;
}

unsigned BaudOfCode(uint8_t baudCode) {
    return baudCode <= 7 ? kBauds[baudCode].bitsPerSecond : 0;
}

}  // namespace termcmd::sim
