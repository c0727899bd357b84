/* The host service protocol spoken over the platform ABI: which vector and
   function number each service has, its name, the statuses by what they
   mean, the key words and packet layout the services carry, and helpers for
   the 8-bit register halves. The module's binding and every host (the
   simulated terminal, test doubles, benchmarks, other programs) use these
   names instead of numbers of their own. Nothing here changes the ABI's
   layout. */
#ifndef TERMCMD_HOST_PROTOCOL_H
#define TERMCMD_HOST_PROTOCOL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Software-interrupt vectors. */
enum HostVector {
    HOST_VECTOR_COUNTERS = 0x40,
    HOST_VECTOR_KEYBOARD = 0x41,
    HOST_VECTOR_CLOCK = 0x42,
    HOST_VECTOR_SOUNDER = 0x43, /* the sounder and the scanner */
    HOST_VECTOR_DISPLAY = 0x44,
    HOST_VECTOR_SERVICES = 0x45, /* variables, validation, pauses, serial ports */
    HOST_VECTOR_PRINTER = 0x46
};

/* A service is named by one code: its vector in the high byte, its function
   number (AH) in the low byte. */
enum HostService {
    HOST_READ_COUNTER = 0x4000,
    HOST_SET_COUNTER = 0x4001,
    HOST_GET_KEY = 0x4100,
    HOST_KEYBOARD_CONTROL = 0x4101,
    HOST_GET_DATE = 0x4200,
    HOST_GET_TIME = 0x4201,
    HOST_TONE = 0x4300,
    HOST_READ_SCANNER = 0x4302,
    HOST_TONE_SETUP = 0x4304,
    HOST_CLEAR_SCREEN = 0x4400,
    HOST_GET_SCREEN_INFO = 0x4402,
    HOST_READ_SCREEN = 0x4403,
    HOST_SET_CURSOR = 0x4404,
    HOST_WRITE_TEXT = 0x4405,
    HOST_SET_CURSOR_SHAPE = 0x4406,
    HOST_GET_VARIABLE = 0x4503,
    HOST_VALIDATE_NUMBER = 0x4505,
    HOST_PUT_VARIABLE = 0x4507,
    HOST_DELAY = 0x4509,
    HOST_RESET_VARIABLE = 0x450A,
    HOST_GET_VARIABLE_EX = 0x450C,
    HOST_PUT_VARIABLE_EX = 0x450D,
    HOST_SERIAL_READ = 0x4510,
    HOST_SERIAL_WRITE = 0x4511,
    HOST_SET_PORT_SETTINGS = 0x4512,
    HOST_GET_PORT_SETTINGS = 0x4513,
    HOST_PRINTER_STATUS = 0x4602,
    HOST_PRINT_TEXT = 0x4606
};

enum { HOST_SERVICE_COUNT = 28 };

/* Statuses in AX, by meaning. Each service's table says which it answers. */
enum HostStatus {
    HOST_STATUS_OK = 0,
    HOST_STATUS_FAILED = 1,          /* a variable, counter or clock request failed */
    HOST_STATUS_NO_FILE = 1,         /* HostValidateNumber: no such validation file */
    HOST_STATUS_PARTIAL = 2,         /* display text that did not all fit */
    HOST_STATUS_NOT_PRINTER = 3,     /* the printer port has no printer */
    HOST_STATUS_NOT_READY = 5,       /* nothing waiting (key, packet, byte), or a port busy */
    HOST_STATUS_REFUSED = 6,         /* a variable write refused */
    HOST_STATUS_BUFFER_FULL = 6,     /* the printer's buffer is full: try again */
    HOST_STATUS_DEVICE_ERROR = 7,    /* the printer failed */
    HOST_STATUS_NOT_AUTHORIZED = 10, /* HostValidateNumber: the number is not listed */
    HOST_STATUS_CHECK_LATER = 12,    /* HostValidateNumber: cannot check at this time */
    HOST_STATUS_PORT_FAILED = 13,    /* a serial port failed */
    HOST_STATUS_NO_SERVICE = 0xFFFF  /* no such service, no host, a missing buffer or a dead port */
};

/* Bits of the low byte of HostPrinterStatus's first word. */
enum HostPrinterBits {
    HOST_PRINTER_OUT_OF_PAPER = 0x04,
    HOST_PRINTER_DEVICE_ERROR = 0x08,
    HOST_PRINTER_NOT_PRINTER = 0x20
};

/* Key words as HostGetKey delivers them: low byte the key code, high byte
   the key's character (0 for a key without one). */
enum HostKey {
    HOST_KEY_CANCEL = 4,
    HOST_KEY_F1 = 5,
    HOST_KEY_ENTER = 13,
    HOST_KEY_SPACE = 0x20,
    HOST_KEY_LEFT = 36,
    HOST_KEY_RIGHT = 37,
    HOST_KEY_F2 = 38,
    HOST_KEY_F3 = 42,
    HOST_KEY_BACKSPACE = 47
};

/* What every host of this project promises the module. */
enum HostLimits {
    HOST_VARIABLE_TEXT_MAX = 255,  /* a variable's text; a read also stores the NUL */
    HOST_SCANNER_PACKET_MAX = 200, /* the scanner packet buffer the module passes */
    HOST_SCANNER_PACKET_HEAD = 3,  /* type, flag, data length; the data follow */
    HOST_SERIAL_BLOCK_MAX = 256,   /* characters in one HostSerialWrite */
    HOST_DISPLAY_ROWS = 2
};

/* Clock text formats of HostGetDate and HostGetTime. */
enum HostClockFormat {
    HOST_DATE_MMDDYY = 1,
    HOST_DATE_YYMMDD = 3,
    HOST_TIME_12_HOUR = 1, /* hhmmss with the hour 1-12, then "AM" or "PM" */
    HOST_TIME_24_HOUR = 2  /* hhmmss */
};

/* The input counters a host has: 0-7 and 100-107. */
static inline int HostCounterExists(long counter) {
    return (counter >= 0 && counter <= 7) || (counter >= 100 && counter <= 107);
}

/* HostSetCursorShape's shapes. */
enum HostCursorShape { HOST_CURSOR_HIDDEN = 0, HOST_CURSOR_SHOWN = 3 };

/* Register halves: AH = HostHigh(ax), AL = HostLow(ax), ax = HostWord(AH, AL). */
static inline uint8_t HostHigh(uint16_t word) {
    return (uint8_t)(word >> 8);
}
static inline uint8_t HostLow(uint16_t word) {
    return (uint8_t)(word & 0xFF);
}
static inline uint16_t HostWord(uint8_t high, uint8_t low) {
    return (uint16_t)(((unsigned)high << 8) | low);
}

static inline uint8_t HostServiceVector(unsigned service) {
    return (uint8_t)(service >> 8);
}
static inline uint8_t HostServiceFunction(unsigned service) {
    return (uint8_t)(service & 0xFF);
}
static inline unsigned HostServiceOf(uint8_t vector, uint8_t function) {
    return ((unsigned)vector << 8) | function;
}

/* The service's name ("HostGetKey"), or NULL for a vector and function that
   name no service. */
static inline const char* HostServiceName(unsigned service) {
    switch (service) {
        case HOST_READ_COUNTER:
            return "HostReadCounter";
        case HOST_SET_COUNTER:
            return "HostSetCounter";
        case HOST_GET_KEY:
            return "HostGetKey";
        case HOST_KEYBOARD_CONTROL:
            return "HostKeyboardControl";
        case HOST_GET_DATE:
            return "HostGetDate";
        case HOST_GET_TIME:
            return "HostGetTime";
        case HOST_TONE:
            return "HostTone";
        case HOST_READ_SCANNER:
            return "HostReadScanner";
        case HOST_TONE_SETUP:
            return "HostToneSetup";
        case HOST_CLEAR_SCREEN:
            return "HostClearScreen";
        case HOST_GET_SCREEN_INFO:
            return "HostGetScreenInfo";
        case HOST_READ_SCREEN:
            return "HostReadScreen";
        case HOST_SET_CURSOR:
            return "HostSetCursor";
        case HOST_WRITE_TEXT:
            return "HostWriteText";
        case HOST_SET_CURSOR_SHAPE:
            return "HostSetCursorShape";
        case HOST_GET_VARIABLE:
            return "HostGetVariable";
        case HOST_VALIDATE_NUMBER:
            return "HostValidateNumber";
        case HOST_PUT_VARIABLE:
            return "HostPutVariable";
        case HOST_DELAY:
            return "HostDelay";
        case HOST_RESET_VARIABLE:
            return "HostResetVariable";
        case HOST_GET_VARIABLE_EX:
            return "HostGetVariableEx";
        case HOST_PUT_VARIABLE_EX:
            return "HostPutVariableEx";
        case HOST_SERIAL_READ:
            return "HostSerialRead";
        case HOST_SERIAL_WRITE:
            return "HostSerialWrite";
        case HOST_SET_PORT_SETTINGS:
            return "HostSetPortSettings";
        case HOST_GET_PORT_SETTINGS:
            return "HostGetPortSettings";
        case HOST_PRINTER_STATUS:
            return "HostPrinterStatus";
        case HOST_PRINT_TEXT:
            return "HostPrintText";
        default:
            return 0;
    }
}

#ifdef __cplusplus
}
#endif

#endif /* TERMCMD_HOST_PROTOCOL_H */
