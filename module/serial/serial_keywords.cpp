/*
 * Picks the serial port from the keywords found in a record, shows the boxes for missing keywords,
 * and sorts out port-failure statuses.
 */
#include "serial/serial_keywords.h"

#include "frame/error_box.h"
#include "frame/fields.h"
#include "termcmd/host_protocol.h"

namespace termcmd {

uint8_t RecordPort(const CommandRecord& record, const KeywordPlaces& places) {
    if (KeywordFound(places, kSerial1Keyword)) return 1;
    if (KeywordFound(places, kSerial2Keyword)) return 2;
    // Shown before returning, so a caller that gets 0 need not report it again.
    ShowRecordError(record, "S1");
    return 0;
}

void ShowNoVariable(const CommandRecord& record) {
    ShowRecordError(record, "S3");
}

// False covers every other status, not just success.
bool PortFailed(uint16_t status) {
    return status == HOST_STATUS_NO_SERVICE || status == HOST_STATUS_PORT_FAILED;
}

}  // namespace termcmd
