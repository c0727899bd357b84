/*
 * Turns a record into port and variable number; RecordPort must run first, since it builds the
 * body RecordVariable searches.
 */
#include "serial/serial_keywords.h"

#include "frame/error_box.h"
#include "frame/fields.h"
#include "termcmd/host_protocol.h"

namespace termcmd {

uint8_t RecordPort(const char* record, const char** body) {
    *body = MakeKeywordBody(record);
    if (FindKeyword(*body, "SERIAL_1") != nullptr) return 1;
    if (FindKeyword(*body, "SERIAL_2") != nullptr) return 2;
    ShowRecordError(record, "S1");
    return 0;
}

bool RecordVariable(const char* record, const char* body, int16_t* number) {
    bool found = false;
    *number = static_cast<int16_t>(KeywordValue(body, "VAR", &found));
    // The number is already overwritten here, so it means nothing after false.
    if (!found) ShowRecordError(record, "S3");
    return found;
}

bool PortFailed(uint16_t status) {
    // HOST_STATUS_NOT_READY is not a failure: senders retry and the reception loop polls on.
    return status == HOST_STATUS_NO_SERVICE || status == HOST_STATUS_PORT_FAILED;
}

}  // namespace termcmd
