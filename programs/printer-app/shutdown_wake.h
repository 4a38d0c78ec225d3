// A shutdown ends the server promptly. PAPPL's main loop looks at a
// shutdown only when its poll wakes, which on an idle server may be half a
// minute later, and ends once no job is active or 60 s have passed. After a
// shutdown is asked for (Shutdown-All-Printers, SIGTERM, SIGINT) the main
// thread is woken twice a second (by a signal whose handler does nothing)
// for a little longer than those 60 s, so the loop sees the shutdown at
// once, and its time limit when it comes. A request PAPPL refused changes
// nothing: the loop only goes round more often for that minute.
#ifndef ZEKORA_PRINTER_APP_SHUTDOWN_WAKE_H
#define ZEKORA_PRINTER_APP_SHUTDOWN_WAKE_H

namespace zkapp {

// Called on the main thread of a server before it runs.
void prepare_shutdown_wake();
// A shutdown was asked for. Safe in a signal handler.
void wake_after_shutdown_request();

} // namespace zkapp

#endif
