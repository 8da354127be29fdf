// The text and arguments of one message, filled on the reporter's stack and
// handed to the formatter.
#pragma once

#include <cstdarg>

namespace orv {

class annotated_location;

struct message_request {
    const char *format;            // already translated
    va_list *args;                 // the caller's argument list
    int saved_errno;               // errno when the request was filled; "%m" prints its text
    void **client_data_slot;       // set by the engine before formatting
    annotated_location *location;  // range 0 is the primary location
};

}  // namespace orv
