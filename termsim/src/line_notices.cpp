/*
 * Turns one notice about a live serial line into words, a full phrase for a reader or a short
 * fixed name for the JSON transcript, by two switches over the same kinds, so a new kind needs a
 * case in both.
 */
#include "line_notices.h"

#include "transcript.h"

namespace termsim {

using Kind = termcmd::sim::SerialLineNotice::Kind;

std::string LineNoticeText(const termcmd::sim::SerialLineNotice& notice) {
    const std::string port = "serial " + std::to_string(notice.port) + ": ";
    const std::string at = FormatMs(notice.atMs);
    switch (notice.kind) {
        // Only this kind reads count, and its text carries no time.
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
    // Reached only by a kind value outside the cases above; the text is then the bare prefix, such
    // as "serial 1: ".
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
