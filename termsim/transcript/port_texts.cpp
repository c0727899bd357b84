/*
 * Puts a serial port's setting codes and the notices of a live line into words: DescribePortCodes
 * and LineNoticeText build text to be read, and LineEventName gives the fixed name that the JSON
 * transcript carries.
 */
#include "transcript/port_texts.h"

#include "transcript/transcript.h"

namespace termsim {

using Kind = termcmd::sim::SerialLineNotice::Kind;

std::string DescribePortCodes(const termcmd::sim::PortCodes& codes) {
    unsigned baud = termcmd::sim::BaudOfCode(codes.baud);
    std::string text = baud ? std::to_string(baud) : std::string("?");
    text += ' ';
    // Codes 1 to 3 stand for 6 to 8 data bits: code 3 gives '5' + 3, which is '8'.
    text += codes.dataBits >= 1 && codes.dataBits <= 3 ? char('5' + codes.dataBits) : '?';
    // The bound keeps the index within the three letters.
    text += codes.parity <= 2 ? "NOE"[codes.parity] : '?';
    text += codes.stopBits == 1 || codes.stopBits == 2 ? char('0' + codes.stopBits) : '?';
    return text;
}

std::string LineNoticeText(const termcmd::sim::SerialLineNotice& notice) {
    const std::string port = "serial " + std::to_string(notice.port) + ": ";
    const std::string at = FormatMs(notice.atMs);
    // Only Overflow reads count and only NotTaken reads detail; the other three kinds tell the
    // time.
    switch (notice.kind) {
        case Kind::Overflow:
            return port + std::to_string(notice.count) + " bytes lost, the receive buffer was full";
        case Kind::HungUp:
            return port + "the line hung up at " + at;
        case Kind::Returned:
            return port + "the line came back at " + at;
        case Kind::Refused:
            return port + "answered failure, the line is hung up, at " + at;
        case Kind::NotTaken:
            return port + "the line did not take " + notice.detail;
    }
    return port;
}

const char* LineEventName(Kind kind) {
    switch (kind) {
        case Kind::Overflow:
            return "overflow";
        case Kind::HungUp:
            return "hang-up";
        case Kind::Returned:
            return "return";
        case Kind::Refused:
            return "refused";
        case Kind::NotTaken:
            return "not-taken";
    }
    return "";
}

}  // namespace termsim
