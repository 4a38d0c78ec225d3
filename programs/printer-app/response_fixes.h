// What PAPPL 1.3 leaves out of its IPP responses or gets wrong, put right as
// each response leaves (see response_fixes.cpp).
#ifndef ZEKORA_PRINTER_APP_RESPONSE_FIXES_H
#define ZEKORA_PRINTER_APP_RESPONSE_FIXES_H

#include <pappl/pappl.h>

namespace zkapp {

// The request now read on this thread: the printer it names, for its answer.
void note_request_printer(ipp_t *request);

} // namespace zkapp

#endif
