/*
 * Turns an entry of the library's model table into decoder settings, and describes the resulting
 * start state in words. The library's page names are rewritten to the spelling the code page
 * lookup takes, and pages without a table are left out of the settings.
 */
#include "stream/model_settings.h"

#include <cctype>

#include "page/code_pages.h"
#include "zekora.h"

namespace zkvp {

namespace {

// A library model name as iconv names its page: "cp437" is "CP437",
// "iso8859-15" "ISO-8859-15", "kz1048" "RK1048".
std::string iconv_name(std::string page)
{
    // toupper() is undefined for negative values, so the character goes through unsigned char.
    for (char &ch : page) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (page.rfind("ISO8859-", 0) == 0) return "ISO-8859-" + page.substr(8);
    if (page == "KZ1048") return "RK1048";
    return page;
}

} // namespace

bool apply_model_settings(int index, Settings &s, bool keep_width, std::vector<std::string> *missing)
{
    zk_model_info m{};
    // A failure returns before anything is written, so `s` keeps its old values.
    if (index < 0 || zk_get_model_info(index, &m) != ZK_OK) return false;
    s.profile = m.language == ZK_LANGUAGE_ZEKORA ? Profile::Zekora : Profile::Generic;
    s.model = m.name;
    // The 80 mm width wins where the model has one; zero means it has none, and the 58 mm width is
    // used.
    if (!keep_width) s.receipt_width = m.dots_80mm ? m.dots_80mm : m.dots_58mm;
    s.starts_chinese = m.language != ZK_LANGUAGE_ZEKORA && m.starts_chinese;
    s.answers_esc_v = (m.status_commands & ZK_STATUS_ESC_V) != 0;
    s.answers_dle_eot = (m.status_commands & ZK_STATUS_DLE_EOT) != 0;
    // Pages of a model applied earlier must not mix with this one's.
    s.code_pages.clear();
    for (int k = 0; k < m.code_page_count; ++k) {
        const char *page = nullptr;
        int number = 0;
        if (zk_model_code_page(index, k, &page, &number) != ZK_OK) continue;
        // The printer's own number is stored with the page, so gaps left by skipped pages do not
        // shift the others.
        if (const Coding *coding = code_page_named(iconv_name(page))) s.code_pages.emplace_back(number, coding);
        else if (missing) missing->push_back(page);
    }
    return true;
}

// The printer played and how it starts: the model (--model), or the
// profile's own printer, with its power-on character table.
std::string model_start(const Settings &s)
{
    if (s.profile == Profile::Zekora) return "model " + (s.model.empty() ? std::string("zekora") : s.model) + " (text in GBK)";
    const Coding *first = nullptr;
    for (const auto &page : s.code_pages)
        if (page.first == 0) first = page.second;
    // Without a page 0 of its own, the model is described by the general ESC/POS table's page 0.
    if (!first) first = escpos_code_page(0);
    const std::string page = first ? first->name : "PC437";
    const std::string start = s.starts_chinese ? "starts in the Chinese mode (GB18030), code page 0 " + page
                                               : "starts in " + page;
    if (s.model.empty()) return "no model: Epson's table of code pages (" + start + ")";
    return "model " + s.model + " (" + start + ")";
}

} // namespace zkvp
