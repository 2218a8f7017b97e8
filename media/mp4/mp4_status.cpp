/*
 * Turns a status into a fixed English phrase for messages; the switch has no default, so a value
 * outside the enumerators drops out of it to "unknown".
 */
#include "media/mp4/mp4_status.h"

namespace kmedia {

const char* to_string(Mp4Status status) {
    switch (status) {
    case Mp4Status::ok: return "ok";
    case Mp4Status::io_error: return "I/O error";
    case Mp4Status::invalid_argument: return "invalid argument";
    case Mp4Status::bad_state: return "call out of order";
    case Mp4Status::malformed: return "malformed MP4 data";
    case Mp4Status::unsupported: return "unsupported MP4 feature";
    case Mp4Status::end_of_stream: return "end of stream";
    }
    return "unknown";
}

} // namespace kmedia
