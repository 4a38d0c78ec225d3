// Identify-Printer: a short beep on printers with a buzzer; on the others a
// small slip (receipts) or label with the printer's name and the message.
#ifndef ZEKORA_PRINTER_APP_IDENTIFY_H
#define ZEKORA_PRINTER_APP_IDENTIFY_H

#include <pappl/pappl.h>

#include "models.h"

namespace zkapp {

// What the model can do ("sound", "display": the slip shows the message on
// paper), and the default: the beep where there is one.
pappl_identify_actions_t identify_actions(const Model &m, pappl_identify_actions_t *default_action);

// PAPPL's identify callback. A printer busy with a job is not disturbed.
void identify_printer(pappl_printer_t *printer, pappl_identify_actions_t actions, const char *message);

} // namespace zkapp

#endif
