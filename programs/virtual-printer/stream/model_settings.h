// A printer model of the library's table as the virtual printer plays it:
// its profile, paper width, code page numbers, Chinese mode at power-on and
// the status commands it answers, from zk_get_model_info() and
// zk_model_code_page().
#ifndef ZEKORA_VP_MODEL_SETTINGS_H
#define ZEKORA_VP_MODEL_SETTINGS_H

#include <string>
#include <vector>

#include "stream/decoder.h"

namespace zkvp {

// The settings of model `index` of the library's table, over `s`; pages the
// printer holds no table for are listed in *missing. False for an index
// outside the table.
bool apply_model_settings(int index, Settings &s, bool keep_width, std::vector<std::string> *missing);

// The printer played and how it starts, for the first line of a
// connection's transcript: "model TM-T88V (starts in PC437)" and the like.
std::string model_start(const Settings &s);

} // namespace zkvp

#endif
