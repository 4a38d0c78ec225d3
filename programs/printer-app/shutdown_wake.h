// A Shutdown-All-Printers request ends the server promptly: PAPPL's main
// loop notices a shutdown only when its poll wakes, which on an idle server
// may be half a minute later. After such a request the main thread is woken
// (a signal whose handler does nothing) a few times, so the loop sees the
// shutdown at once if PAPPL granted it and goes on as before if it did not.
#ifndef ZEKORA_PRINTER_APP_SHUTDOWN_WAKE_H
#define ZEKORA_PRINTER_APP_SHUTDOWN_WAKE_H

namespace zkapp {

// Called on the main thread before the server runs.
void prepare_shutdown_wake();
// Called on the thread of a Shutdown-All-Printers request.
void wake_after_shutdown_request();

} // namespace zkapp

#endif
