/*
 * Answers an identify request by beeping, by printing a slip, or both, depending on the action
 * bits passed in. The request opens the printer's device, runs the chosen actions over its handle,
 * finishes the job and closes the device again. The same buzzer lookup decides which actions a
 * model offers and whether a requested beep is tried, so the two stay in agreement.
 */
#include "identify.h"

#include <string>

#include "device.h"
#include "zekora.h"

namespace zkapp {

namespace {

// The slip's text: the printer's name and the message, printable ASCII
// only (every model's code page has it, and a quote cannot end a TSPL
// string), at most this long.
constexpr size_t kMostShown = 60;

std::string shown(const char *text)
{
    std::string out;
    for (const char *p = text; p && *p && out.size() < kMostShown; ++p)
        out.push_back(*p >= 0x20 && *p < 0x7F && *p != '"' ? *p : '?');
    return out;
}

bool has_buzzer(const Model &m)
{
    if (is_label(m) || !m.printer_model) return false;
    zk_model_info info{};
    const int index = zk_find_model(m.printer_model);
    return index >= 0 && zk_get_model_info(index, &info) == ZK_OK && info.buzzer;
}

// Dots below the text before the cut, so that the slip clears the cutter.
constexpr int kSlipFeedDots = 120;

// The calls are chained with &&, so the first failure skips the rest, and a label that could not
// be drawn is not printed.
bool print_slip(int handle, const Model &m, const std::string &line, const std::string &message)
{
    if (is_label(m)) {
        return zk_tspl_set_page_size(handle, 50, 25, 2, 0) == ZK_OK && zk_tspl_clear(handle) == ZK_OK &&
               zk_tspl_draw_text(handle, 16, 16, "3", 0, 1, 1, line.c_str()) == ZK_OK &&
               (message.empty() || zk_tspl_draw_text(handle, 16, 64, "2", 0, 1, 1, message.c_str()) == ZK_OK) &&
               zk_tspl_print(handle, 1, 1) == ZK_OK;
    }
    const std::string text = line + "\n" + (message.empty() ? "" : message + "\n");
    return zk_set_model(handle, m.printer_model) == ZK_OK && zk_print_text(handle, text.c_str()) == ZK_OK &&
           zk_cut(handle, ZK_CUT_FULL, kSlipFeedDots) == ZK_OK;
}

} // namespace

pappl_identify_actions_t identify_actions(const Model &m, pappl_identify_actions_t *default_action)
{
    if (has_buzzer(m)) {
        *default_action = PAPPL_IDENTIFY_ACTIONS_SOUND;
        // DISPLAY stays on offer beside the beep, so a client can still ask for the slip.
        return PAPPL_IDENTIFY_ACTIONS_SOUND | PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    }
    *default_action = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    return PAPPL_IDENTIFY_ACTIONS_DISPLAY;
}

void identify_printer(pappl_printer_t *printer, pappl_identify_actions_t actions, const char *message)
{
    const Model *m = find_model(papplPrinterGetDriverName(printer));
    if (!m) return;
    pappl_device_t *device = papplPrinterOpenDevice(printer);
    if (!device) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: the printer is busy; nothing was done.");
        return;
    }
    const int handle = device_handle(device);
    // Zero means the device is not a zekora one, negative that it cannot be reached; neither may
    // be passed to the library.
    bool done = handle > 0;
    if (done && (actions & PAPPL_IDENTIFY_ACTIONS_SOUND) && has_buzzer(*m))
        done = zk_set_model(handle, m->printer_model) == ZK_OK && zk_beep(handle, 1, 3) == ZK_OK;
    // Name and message are each cut to 60 characters; with the 10 of "Identify: " the first line
    // has at most 70.
    if (done && (actions & PAPPL_IDENTIFY_ACTIONS_DISPLAY))
        done = print_slip(handle, *m, "Identify: " + shown(papplPrinterGetName(printer)), shown(message));
    std::string why;
    // finish_device_job comes first in the condition so that it runs even after a failed action.
    if (!finish_device_job(device, why) && done) done = false;
    papplPrinterCloseDevice(printer);
    papplLogPrinter(printer, done ? PAPPL_LOGLEVEL_INFO : PAPPL_LOGLEVEL_WARN, "Identify-Printer: %s",
                    done ? "done." : "the printer could not be reached.");
}

} // namespace zkapp
