// PAPPL's driver callback for the models of models.h.
#ifndef ZEKORA_PRINTER_APP_DRIVERS_H
#define ZEKORA_PRINTER_APP_DRIVERS_H

#include <pappl/pappl.h>

namespace zkapp {

bool driver_callback(pappl_system_t *system, const char *driver_name, const char *device_uri, const char *device_id,
                     pappl_pr_driver_data_t *data, ipp_t **attrs, void *cb_data);

} // namespace zkapp

#endif
