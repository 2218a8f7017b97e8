// Results of the MP4 writer and reader; errors are values, never exceptions.
#pragma once

namespace kmedia {

enum class Mp4Status {
    ok,
    io_error,          // the sink or source failed
    invalid_argument,  // a configuration or sample the format cannot carry
    bad_state,         // called out of order (after finish, before open)
    malformed,         // the file breaks the box syntax
    unsupported,       // valid, but a feature this reader does not handle
    end_of_stream,     // no more samples
};

const char* to_string(Mp4Status status);

} // namespace kmedia
