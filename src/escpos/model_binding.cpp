// The models of buffers and connections, and the query functions of the
// model table.
#include "../common/failure_reason.h"
#include "model_binding.h"

#include <pthread.h>

#include <climits>
#include <cstdlib>

#include "../common/mutex_lock.h"
#include "../connection/connection_state.h"

namespace zekora {
namespace {

struct BufferModel {
    const zk_command_buffer *buffer;
    int model;
};

// Only buffers with a model other than the default are listed.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
BufferModel *g_entries = nullptr;
int g_count = 0;
int g_capacity = 0;

int find_entry(const zk_command_buffer *buffer)
{
    for (int i = 0; i < g_count; ++i)
        if (g_entries[i].buffer == buffer) return i;
    return -1;
}

// The list is released when its last buffer leaves it.
void remove_entry(int i)
{
    g_entries[i] = g_entries[g_count - 1];
    if (--g_count == 0) {
        std::free(g_entries);
        g_entries = nullptr;
        g_capacity = 0;
    }
}

int unknown_model(const char *model)
{
    return fail_because(ZK_ERR_PARAM, "no printer model \"%.64s\" (zekora models lists them)", model ? model : "(null)");
}

int model_index_of(const zk_command_buffer *buffer)
{
    MutexLock lock(g_lock);
    const int i = find_entry(buffer);
    return i < 0 ? 0 : g_entries[i].model;
}

} // namespace

int put_built(const ModelTarget &target, const ByteBuilder &bytes)
{
    if (bytes.failed()) return ZK_ERR_RESOURCE;
    if (bytes.size() == 0) return ZK_OK;
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return ZK_ERR_RESOURCE;
    return target.sink.put(bytes.data(), static_cast<int>(bytes.size()));
}

const PrinterModel &buffer_model(const zk_command_buffer *buffer)
{
    const PrinterModel *m = model_at(model_index_of(buffer));
    return m ? *m : default_model();
}

void forget_buffer_model(const zk_command_buffer *buffer)
{
    MutexLock lock(g_lock);
    const int i = find_entry(buffer);
    if (i >= 0) remove_entry(i);
}

int buffer_target(zk_command_buffer *buffer, ModelTarget *target)
{
    if (!buffer) return ZK_ERR_PARAM;
    *target = ModelTarget{CommandSink::buffer(buffer), &buffer_model(buffer), 0};
    return ZK_OK;
}

int connection_target(int handle, ModelTarget *target)
{
    int index = 0;
    if (connection_model(handle, &index) != ZK_OK) return ZK_ERR_PARAM;
    const PrinterModel *m = model_at(index);
    *target = ModelTarget{CommandSink::connection(handle), m ? m : &default_model(), handle};
    return ZK_OK;
}

} // namespace zekora

using namespace zekora;

extern "C" {

ZK_API int zk_model_count(void)
{
    return model_count();
}

ZK_API int zk_get_model_info(int index, zk_model_info *info)
{
    const PrinterModel *m = model_at(index);
    if (!m || !info) return ZK_ERR_PARAM;
    zk_model_info out{};
    out.name = m->name;
    out.description = m->description;
    out.sources = m->sources;
    out.language = m->language == Language::zekora ? ZK_LANGUAGE_ZEKORA : ZK_LANGUAGE_ESCPOS;
    out.dots_58mm = m->dots_58mm;
    out.dots_80mm = m->dots_80mm;
    out.font_a_width = m->font_a[0];
    out.font_a_height = m->font_a[1];
    out.font_b_width = m->font_b[0];
    out.font_b_height = m->font_b[1];
    out.code_page_count = m->page_count;
    out.starts_chinese = m->starts_chinese;
    out.chinese_mode = m->chinese_mode;
    out.utf8_mode = m->utf8_mode;
    out.cutter = (m->cutter & kCutFull ? ZK_CUTTER_FULL : 0) | (m->cutter & kCutPartial ? ZK_CUTTER_PARTIAL : 0);
    out.qr_code = m->qr;
    out.pdf417 = m->pdf417;
    out.pictures = m->pictures == Pictures::raster ? ZK_PICTURES_RASTER : ZK_PICTURES_COLUMNS;
    out.status_commands = (m->status & kAsksEscV ? ZK_STATUS_ESC_V : 0) | (m->status & kAsksDleEot ? ZK_STATUS_DLE_EOT : 0) |
                          (m->status & kSendsAutoStatus ? ZK_STATUS_AUTO : 0) | (m->status & kAsksGsR ? ZK_STATUS_GS_R : 0);
    out.buzzer = m->buzzer;
    *info = out;
    return ZK_OK;
}

ZK_API int zk_find_model(const char *name)
{
    int index = 0;
    return find_model(name, &index) ? index : ZK_ERR_PARAM;
}

ZK_API int zk_model_code_page(int model, int page, const char **name, int *number)
{
    const PrinterModel *m = model_at(model);
    if (!m || page < 0 || page >= m->page_count) return ZK_ERR_PARAM;
    if (name) *name = m->pages[page].page->name;
    if (number) *number = m->pages[page].number;
    return ZK_OK;
}

ZK_API int zk_cmd_set_model(zk_command_buffer *buffer, const char *model)
{
    int index = 0;
    if (!buffer) return ZK_ERR_PARAM;
    if (!find_model(model, &index)) return unknown_model(model);
    MutexLock lock(g_lock);
    const int i = find_entry(buffer);
    if (index == 0) {
        if (i >= 0) remove_entry(i);
        return ZK_OK;
    }
    if (i >= 0) {
        g_entries[i].model = index;
        return ZK_OK;
    }
    if (g_count == g_capacity) {
        const int grown = g_capacity ? g_capacity * 2 : 16;
        void *p = std::realloc(g_entries, sizeof(BufferModel) * static_cast<size_t>(grown));
        if (!p) return ZK_ERR_RESOURCE;
        g_entries = static_cast<BufferModel *>(p);
        g_capacity = grown;
    }
    g_entries[g_count++] = BufferModel{buffer, index};
    return ZK_OK;
}

ZK_API int zk_set_model(int handle, const char *model)
{
    int index = 0;
    if (!find_model(model, &index)) return unknown_model(model);
    return set_connection_model(handle, index);
}

ZK_API const char *zk_get_model_name(const zk_command_buffer *buffer, int handle)
{
    if (buffer) return buffer_model(buffer).name;
    int index = 0;
    if (connection_model(handle, &index) != ZK_OK) return nullptr;
    const PrinterModel *m = model_at(index);
    return m ? m->name : nullptr;
}

} // extern "C"
