/*
 * Zekora - printer SDK for ESC/POS receipt printers and TSPL label printers
 *
 * The one public header of libZekora. It compiles as C99 and as C++.
 *
 * \section results Result codes
 * Almost every function returns an int result code: ZK_OK (0) on success or
 * one of the negative ZK_ERR_ codes below. The exceptions are stated at each
 * function: zk_write() and zk_read() return a byte count on success, the open
 * functions return a handle (> 0), zk_close() returns a truth value, the TSPL
 * converters return a heap block or NULL, and zk_create_command_buffer()
 * returns a buffer or NULL. Functions that end in a write map a byte count
 * (even a short one) to ZK_OK; whether a failed write is passed on unchanged
 * or reported as ZK_ERR_WRITE is stated with each function. A function that
 * sends or queues several commands stops at the first failure and does not
 * take back what already went out. Argument checks come before anything is
 * converted, allocated, written or appended, except where a function's
 * comment says otherwise (the length of a converted text can only be checked
 * after the conversion). Nothing is ever thrown.
 *
 * \section handles Handles
 * A handle is an int greater than 0 naming one open connection. Handles are
 * handed out from 1 upward and are never reused during the life of the
 * process: closing handle 1 and opening again yields handle 2. At most 10
 * connections are open at a time. 0 and negative values never name a
 * connection. The library owns every transport from its open function to
 * zk_close(); callers hold only the number.
 *
 * \section ownership Who owns what
 * The caller owns command buffers (from zk_create_command_buffer() to
 * zk_destroy_command_buffer()) and the zk_printer_status record it passes in.
 * The two TSPL converters return blocks the caller releases with free().
 * Everything else the library allocates within a call is released before
 * that call returns.
 *
 * \section threads Thread safety
 * The library starts no threads and may be called from several. Each
 * zk_write(), zk_read() and zk_get_usb_endpoints() call is serialised on its
 * connection, so the bytes of one write are never interleaved with another
 * thread's, and I/O on one connection never waits for another. A function
 * that sends several commands makes several writes, so another thread using
 * the same handle can place bytes between them; the status query's command
 * and answer are not one unit either. A handle must not be closed while
 * another thread may still be using it. Command buffers have no lock: use one
 * buffer from one thread at a time.
 *
 * \section output Console output
 * The library writes diagnostic and progress lines in Chinese (UTF-8) to
 * standard output: the USB scan of zk_open_usb(), the messages of
 * zk_open_usb_by_vid_pid(), serial open, close and I/O errors, the progress of
 * the ESC/POS picture printers and two "[DEBUG] " lines of the status query.
 * All other functions print nothing.
 *
 * \section timing Limits and timings
 * USB bulk transfers time out after 1000 ms; serial writes go out in pieces
 * of at most 256 bytes and stop after 10 seconds without progress; a serial
 * read waits at most 2 seconds; a network connect waits at most 5 seconds.
 */
#ifndef ZEKORA_H
#define ZEKORA_H

#include <stdbool.h>
#include <stdint.h>

/** \name Version of this header and of the library it declares */
#define ZEKORA_VERSION_MAJOR  1
#define ZEKORA_VERSION_MINOR  0
#define ZEKORA_VERSION_PATCH  0
#define ZEKORA_VERSION_STRING "1.0.0"

#if defined(_WIN32)
#define ZK_API
#elif defined(__GNUC__)
#define ZK_API __attribute__((visibility("default")))
#else
#define ZK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/** \name Result codes and device kinds */

#define ZK_OK            0  /**< success */
#define ZK_ERR_PARAM    -1  /**< bad argument, unknown handle, table full */
#define ZK_ERR_INIT     -2  /**< the USB library cannot be started */
#define ZK_ERR_OPEN     -3  /**< the printer cannot be opened or connected */
#define ZK_ERR_WRITE    -4  /**< sending to the printer failed */
#define ZK_ERR_READ     -5  /**< receiving failed, or no status answer */
#define ZK_ERR_RESOURCE -6  /**< no memory, GBK conversion failed, BMP row
                                 unreadable, or a picture not convertible */

/** Names a result code: "ZK_OK", "ZK_ERR_PARAM", ... for the codes above,
 *  "ZK_ERR_UNKNOWN" for any other negative number and "ZK_RESULT_POSITIVE"
 *  for a number above 0 (a byte count or a handle). Defined here, so it is
 *  no library function and needs no connection.
 *  \param code a result code returned by a zk_ function
 *  \returns a static string, never NULL */
static inline const char *zk_result_name(int code)
{
    switch (code) {
    case ZK_OK:           return "ZK_OK";
    case ZK_ERR_PARAM:    return "ZK_ERR_PARAM";
    case ZK_ERR_INIT:     return "ZK_ERR_INIT";
    case ZK_ERR_OPEN:     return "ZK_ERR_OPEN";
    case ZK_ERR_WRITE:    return "ZK_ERR_WRITE";
    case ZK_ERR_READ:     return "ZK_ERR_READ";
    case ZK_ERR_RESOURCE: return "ZK_ERR_RESOURCE";
    default:              return code > 0 ? "ZK_RESULT_POSITIVE" : "ZK_ERR_UNKNOWN";
    }
}

#define ZK_DEVICE_USB    1
#define ZK_DEVICE_SERIAL 2
#define ZK_DEVICE_NET    3

/* ------------------------------------------------------------------------ */
/** \name Records */

/** A growable, caller-owned byte buffer of queued printer commands.
 *  Create it with zk_create_command_buffer(); the builders (zk_cmd_...) append
 *  to it and zk_send_command_buffer() sends it in one write. */
typedef struct zk_command_buffer {
    uint8_t *data;    /**< heap block of capacity bytes */
    int32_t size;     /**< allocated size; always equal to capacity */
    int32_t length;   /**< number of queued bytes */
    int32_t capacity; /**< allocated size of data in bytes */
} zk_command_buffer;

/** The four flags of a printer status byte, each 0 or 1. */
typedef struct zk_printer_status {
    int paper_status;  /**< bit 0: 1 no paper, 0 paper present */
    int work_status;   /**< bit 1: 1 printing, 0 idle */
    int buffer_status; /**< bit 2: 1 buffer full, 0 not full */
    int error_status;  /**< bit 3: 1 error, 0 normal */
} zk_printer_status;

/* ------------------------------------------------------------------------ */
/** \name Connections, raw I/O and status */

/** Scans all USB devices, reporting each on standard output, and opens the
 *  first printer candidate whose interface 0 can be claimed (a kernel driver
 *  on interface 0 is detached first and never re-attached).
 *  \returns a handle, ZK_ERR_PARAM (table full), ZK_ERR_INIT or ZK_ERR_OPEN */
ZK_API int zk_open_usb(void);

/** Opens the USB device with the given vendor and product ID (low 16 bits of
 *  each), whatever its class, and claims interface 0.
 *  \returns a handle, ZK_ERR_PARAM (table full), ZK_ERR_INIT or ZK_ERR_OPEN */
ZK_API int zk_open_usb_by_vid_pid(int vid, int pid);

/** Silently opens the index-th (from 0) printer candidate in enumeration
 *  order, judged by the device descriptor alone; no kernel-driver detach and
 *  no endpoint detection (writes go to 0x02, reads to 0x81).
 *  \returns a handle, ZK_ERR_PARAM (table full), ZK_ERR_INIT or ZK_ERR_OPEN */
ZK_API int zk_open_usb_ex(int index);

/** Opens a serial port in raw 8N1 mode at 9600, 19200, 38400, 57600 or
 *  115200 baud (any other number runs the port at 9600). The previous port
 *  settings are put back by zk_close().
 *  \returns a handle, ZK_ERR_OPEN or ZK_ERR_PARAM (NULL path, table full;
 *  the port is then put back and closed) */
ZK_API int zk_open_serial(const char *path, int baud);

/** Connects to a network printer at a dotted IPv4 address. A port of 0 or
 *  less means 9100. The connect waits at most 5 s; timeout_ms bounds later
 *  sends and reads (0: no limit).
 *  \returns a handle, ZK_ERR_PARAM (NULL or not dotted IPv4, table full) or
 *  ZK_ERR_OPEN (refused, unreachable, no answer within 5 s) */
ZK_API int zk_connect_net_printer(const char *address, int port, int timeout_ms);

/** Sends len raw bytes: one USB bulk transfer, serial pieces of at most 256
 *  bytes followed by a drain (given up after 10 s in which the port accepts
 *  nothing), or one socket write (a closed or reset connection fails; it
 *  raises no SIGPIPE).
 *  \returns the number of bytes written, ZK_ERR_PARAM (null data, len <= 0,
 *  unknown handle) or ZK_ERR_WRITE */
ZK_API int zk_write(int handle, const uint8_t *data, int len);

/** Receives up to size bytes into buf (USB: 1000 ms; serial: waits up to
 *  2 s; network: the receive time-out of the connection).
 *  \returns the number of bytes received (0 when nothing arrived on a serial
 *  port or the peer closed a network connection), ZK_ERR_PARAM or
 *  ZK_ERR_READ */
ZK_API int zk_read(int handle, uint8_t *buf, int size);

/** Shuts the connection down (serial: drain, flush, original settings put
 *  back) and frees its slot.
 *  \returns true when the handle named an open connection, false otherwise */
ZK_API bool zk_close(int handle);

/** Reports the bulk OUT and IN endpoint addresses recorded for a USB
 *  connection.
 *  \returns ZK_OK, or ZK_ERR_PARAM (null pointer, unknown or non-USB handle,
 *  outputs untouched) */
ZK_API int zk_get_usb_endpoints(int handle, uint8_t *out_ep, uint8_t *in_ep);

/** Sends 1B 76 and reads the status byte into the four flags of *status
 *  (zeroed first). Prints two "[DEBUG] " lines with the answer.
 *  \returns ZK_OK, ZK_ERR_PARAM (null status), ZK_ERR_WRITE (any failed send,
 *  an unknown handle included) or ZK_ERR_READ (no answer) */
ZK_API int zk_get_printer_status(int handle, zk_printer_status *status);

/* ------------------------------------------------------------------------ */
/** \name Command buffer */

/** Creates a buffer of initial_capacity bytes (1024 when 0 or less).
 *  \returns the buffer, or NULL when memory cannot be had */
ZK_API zk_command_buffer *zk_create_command_buffer(int initial_capacity);

/** Frees the buffer and its data; NULL is accepted. */
ZK_API void zk_destroy_command_buffer(zk_command_buffer *buffer);

/** Empties the buffer, keeping its capacity; NULL is accepted. */
ZK_API void zk_clear_command_buffer(zk_command_buffer *buffer);

/** Appends count bytes, doubling the capacity as often as needed.
 *  \returns ZK_OK, ZK_ERR_PARAM (null buffer or data, count <= 0) or
 *  ZK_ERR_RESOURCE (cannot grow; buffer unchanged) */
ZK_API int zk_add_command_to_buffer(zk_command_buffer *buffer, const uint8_t *data, int count);

/** Appends CR LF, sends the whole job with one zk_write() and empties the
 *  buffer whatever the write gave.
 *  \returns ZK_OK, ZK_ERR_PARAM (null or empty buffer) or the negative
 *  result of zk_write() unchanged */
ZK_API int zk_send_command_buffer(int handle, zk_command_buffer *buffer);

/* ------------------------------------------------------------------------ */
/** \name ESC/POS control and text-format builders
 *  Each appends one command to the buffer and returns ZK_OK, ZK_ERR_PARAM
 *  (null buffer) or ZK_ERR_RESOURCE (the buffer cannot grow). Values are sent
 *  as the bytes they are, without range checks, unless stated. */

/** 1B 40: initialise the printer. */
ZK_API int zk_cmd_init(zk_command_buffer *buffer);
/** 0C: form feed. */
ZK_API int zk_cmd_form_feed(zk_command_buffer *buffer);
/** 0A: line feed. */
ZK_API int zk_cmd_line_feed(zk_command_buffer *buffer);
/** 0D: carriage return. */
ZK_API int zk_cmd_carriage_return(zk_command_buffer *buffer);
/** 1B 4A n: print and feed n dots. */
ZK_API int zk_cmd_feed_dots(zk_command_buffer *buffer, uint8_t dots);
/** 1B 64 n: print and feed n lines. */
ZK_API int zk_cmd_feed_lines(zk_command_buffer *buffer, uint8_t lines);
/** 1B 3D n: select the peripheral mode. */
ZK_API int zk_cmd_set_mode(zk_command_buffer *buffer, uint8_t mode);
/** 1B 63 n: reverse printing. */
ZK_API int zk_cmd_reverse_print(zk_command_buffer *buffer, uint8_t value);
/** 09: horizontal tab. */
ZK_API int zk_cmd_horizontal_tab(zk_command_buffer *buffer);
/** 1B 44, the non-zero stops among the first min(count, 20) positions, 00.
 *  \returns ZK_ERR_PARAM also for NULL positions with count > 0 */
ZK_API int zk_cmd_set_horizontal_tabs(zk_command_buffer *buffer, const uint8_t *positions, uint8_t count);
/** 1B 2D n: upper line (1 on, 0 off). */
ZK_API int zk_cmd_set_upperline(zk_command_buffer *buffer, uint8_t value);
/** 1B 2E n: underline (1 on, 0 off). */
ZK_API int zk_cmd_set_underline(zk_command_buffer *buffer, uint8_t value);
/** 1B 21 08 when flag is non-zero, 1B 21 00 otherwise (the whole print-mode
 *  byte, so other print-mode bits are cleared). */
ZK_API int zk_cmd_set_bold(zk_command_buffer *buffer, uint8_t flag);
/** 1D 42 n: white on black (1 on, 0 off). */
ZK_API int zk_cmd_set_reverse(zk_command_buffer *buffer, uint8_t value);
/** 1C 49 n: rotation (0 none, 1 90, 2 180, 3 270 degrees). */
ZK_API int zk_cmd_set_rotation(zk_command_buffer *buffer, uint8_t value);
/** 1B 24 nL nH: absolute position nL + 256 * nH dots from the left. */
ZK_API int zk_cmd_set_absolute_position(zk_command_buffer *buffer, uint8_t low, uint8_t high);
/** 1B 6C n: left margin in dots. */
ZK_API int zk_cmd_set_left_margin(zk_command_buffer *buffer, uint8_t margin);
/** 1B 51 n: right margin in dots. */
ZK_API int zk_cmd_set_right_margin(zk_command_buffer *buffer, uint8_t margin);
/** 1B 31 n: line spacing. */
ZK_API int zk_cmd_set_line_spacing(zk_command_buffer *buffer, uint8_t spacing);
/** 1B 20 n: character spacing. */
ZK_API int zk_cmd_set_character_spacing(zk_command_buffer *buffer, uint8_t spacing);
/** 1B 61 n: alignment (0 left, 1 centred, 2 right; not range-checked). */
ZK_API int zk_cmd_set_alignment(zk_command_buffer *buffer, uint8_t alignment);
/** 1C 72 n: superscript or subscript. */
ZK_API int zk_cmd_set_superscript_subscript(zk_command_buffer *buffer, uint8_t value);
/** 1B 58 w h: character width and height factors. */
ZK_API int zk_cmd_set_font_size(zk_command_buffer *buffer, uint8_t width, uint8_t height);
/** 1B 73 d n: print depth; d is "+" (2B) when direction is non-zero, "-"
 *  (2D) otherwise. */
ZK_API int zk_cmd_set_print_depth(zk_command_buffer *buffer, uint8_t direction, uint8_t amount);
/** 1B 19: printer picture. */
ZK_API int zk_cmd_set_printer_image(zk_command_buffer *buffer);
/** 1B 2A 01 nL nH: bit-image row header; the caller appends the nL + 256 * nH
 *  data bytes itself. */
ZK_API int zk_cmd_image_command(zk_command_buffer *buffer, uint8_t low, uint8_t high);
/** 1B 4A 00 1B 69: feed 0 dots and cut after a picture. */
ZK_API int zk_cmd_feed_after_image(zk_command_buffer *buffer);
/** Cut: mode 0 sends 1B 69, 1 sends 1B 6D, 2 sends 1C 0C.
 *  \returns ZK_ERR_PARAM for any other mode, nothing appended */
ZK_API int zk_cmd_cut_paper(zk_command_buffer *buffer, int mode);

/* ------------------------------------------------------------------------ */
/** \name ESC/POS barcode and QR code builders
 *  Results as for the builders above; ZK_ERR_PARAM also for the refused
 *  arguments named, ZK_ERR_RESOURCE for a failed GBK conversion. */

/** 1D 68 n: bar height in dots. */
ZK_API int zk_cmd_set_barcode_height(zk_command_buffer *buffer, uint8_t height);
/** 1D 77 n: module width. */
ZK_API int zk_cmd_set_barcode_width(zk_command_buffer *buffer, uint8_t width);
/** 1D 48 n: HRI position (0 none, 1 above, 2 below, 3 both). */
ZK_API int zk_cmd_set_barcode_hri_position(zk_command_buffer *buffer, uint8_t position);
/** 1D 51 nL nH: horizontal position; above 767 is sent as 767. */
ZK_API int zk_cmd_set_barcode_horizontal_position(zk_command_buffer *buffer, uint16_t position);
/** 1D 6B 49 L 7B 42 and count data bytes (CODE128 code set B, L = count + 2).
 *  \returns ZK_ERR_PARAM for NULL data with count > 0 or count > 253 */
ZK_API int zk_cmd_print_barcode(zk_command_buffer *buffer, const uint8_t *data, uint8_t count);
/** 1D 68 height, 1D 77 width, 1D 48 hri, then 1D 6B type L 7B 42 and the
 *  string (each command appended on its own; the settings stay queued when a
 *  later append fails, or ZK_ERR_RESOURCE when the barcode block cannot be
 *  had).
 *  \returns ZK_ERR_PARAM for NULL data, height outside 1..255, width outside
 *  2..6, hri outside 0..3 or data longer than 253 bytes */
ZK_API int zk_cmd_print_barcode_all(zk_command_buffer *buffer, int type, int height, int width,
                                    int hri_position, const char *data);
/** 1D 57 n: QR module size. */
ZK_API int zk_cmd_set_qrcode_size(zk_command_buffer *buffer, uint8_t size);
/** 1D 6C xL xH yL yH: QR position. */
ZK_API int zk_cmd_set_qrcode_position(zk_command_buffer *buffer, uint16_t x, uint16_t y);
/** 1D 6B 20 a b, the UTF-8 text in GBK, 00.
 *  \returns ZK_ERR_PARAM for NULL text or more than 506 converted bytes */
ZK_API int zk_cmd_print_qrcode(zk_command_buffer *buffer, uint8_t option_a, uint8_t option_b, const char *text);
/** 1D 57 size, then as zk_cmd_print_qrcode() (a text that cannot be
 *  converted leaves the size command queued).
 *  \returns ZK_ERR_PARAM for NULL text, size outside 1..16 or more than 506
 *  converted bytes (nothing appended) */
ZK_API int zk_cmd_print_qrcode_all(zk_command_buffer *buffer, uint8_t size, uint8_t option_a,
                                   uint8_t option_b, const char *text);
/** 1D 6E 20 a b, count raw data bytes, 00.
 *  \returns ZK_ERR_PARAM for NULL data with count > 0 or count > 506 */
ZK_API int zk_cmd_mixed_print_qrcode(zk_command_buffer *buffer, uint8_t option_a, uint8_t option_b,
                                     const uint8_t *data, uint16_t count);
/** 12 6B xL xH yL yH: mixed barcode position. */
ZK_API int zk_cmd_set_mixed_barcode_position(zk_command_buffer *buffer, uint16_t x, uint16_t y);
/** 12 6A n: mixed barcode direction. */
ZK_API int zk_cmd_set_mixed_barcode_direction(zk_command_buffer *buffer, uint8_t direction);
/** 12 6E 49 L 7B 43, then one code value per pair of decimal digits (read
 *  as atoi reads them); an odd last digit is ignored.
 *  \returns ZK_ERR_PARAM for NULL digits with count > 0 */
ZK_API int zk_cmd_print_mixed_barcode(zk_command_buffer *buffer, const char *digits, uint8_t count);

/* ------------------------------------------------------------------------ */
/** \name GBK text builder */

/** Appends the UTF-8 text converted to GBK, nothing else.
 *  \returns ZK_OK, ZK_ERR_PARAM (NULL text or buffer, empty text) or
 *  ZK_ERR_RESOURCE (not valid UTF-8, or a character GBK lacks: nothing of the
 *  text is queued) */
ZK_API int zk_cmd_add_text_gbk(zk_command_buffer *buffer, const char *text);

/* ------------------------------------------------------------------------ */
/** \name Direct ESC/POS text and paper control
 *  Each writes at once. \returns ZK_ERR_PARAM for arguments outside the
 *  accepted values (nothing sent), ZK_ERR_RESOURCE for a failed GBK
 *  conversion (nothing sent), otherwise ZK_OK or the negative result of
 *  zk_write() unchanged. */

/** 1B 40. */
ZK_API int zk_init_printer(int handle);
/** 1B 21 n: n = 08 emphasis + 10 double height + 20 double width. */
ZK_API int zk_set_text_format(int handle, uint8_t emphasis, uint8_t double_height, uint8_t double_width);
/** 1B 61 n, alignment 0..2. */
ZK_API int zk_set_alignment(int handle, int alignment);
/** 1B 33 n, spacing 0..255. */
ZK_API int zk_set_line_spacing(int handle, int spacing);
/** The text's bytes, unconverted (an empty text gives ZK_ERR_PARAM). */
ZK_API int zk_print_text(int handle, const char *text);
/** The UTF-8 text in GBK, in one write. */
ZK_API int zk_print_text_gbk(int handle, const char *text);
/** 1B 21 e (e = 08 when emphasis is non-zero), 1B 2D u (upper line, u = 1
 *  when line_flag is non-zero), 1B 58 w h, then the text in GBK (four writes;
 *  width and height 1..8). The settings stay in force afterwards. */
ZK_API int zk_print_formatted_text_gbk(int handle, const char *text, int emphasis, int line_flag,
                                       int width, int height);
/** 0A. */
ZK_API int zk_print_with_lf(int handle);
/** 0D. */
ZK_API int zk_print_with_cr(int handle);
/** 1B 4A n: print and feed dots 0..255. */
ZK_API int zk_print_with_feed(int handle, int dots);
/** Cut: mode 0 sends 1B 69, 1 sends 1B 6D, 2 sends 1C 0C. */
ZK_API int zk_cut_paper_v2(int handle, int mode);

/* ------------------------------------------------------------------------ */
/** \name Direct barcode and QR code printing
 *  Results as for the direct functions above; ZK_ERR_RESOURCE also when a
 *  command block cannot be allocated (nothing sent). */

/** 1D 68 height, 1D 77 width, 1D 48 hri, 1D 6B type and the data (four
 *  writes). height 1..255, width 2..6, hri 0..3; type's low byte is sent.
 *  \returns as the direct functions above */
ZK_API int zk_print_barcode(int handle, int type, int height, int width, int hri_position,
                            const char *data);
/** QR model 2, module size 1..16, error correction (0 L, 1 M, 2 Q, 3 H, other
 *  values L), the UTF-8 text in GBK stored and printed (five writes). version
 *  0..40 is checked and otherwise unused.
 *  \returns as the direct functions above; ZK_ERR_PARAM also for a text of
 *  more than 65532 bytes after conversion (the store command cannot count
 *  more) */
ZK_API int zk_print_qrcode(int handle, int version, int error_correction, int module_size,
                           const char *data);

/* ------------------------------------------------------------------------ */
/** \name Picture printing (ESC/POS) */

/** Decodes a picture file (JPEG, PNG, BMP, GIF, ...), prints pixels whose
 *  grey value is below threshold (0..255; 0 means 128) as 24-dot ESC * bands
 *  sent in one write. Prints its progress.
 *  \returns ZK_OK, ZK_ERR_PARAM (bad arguments, undecodable file),
 *  ZK_ERR_WRITE (also an unknown handle) or ZK_ERR_RESOURCE */
ZK_API int zk_print_image_1b2a(int handle, const char *image_path, int threshold);

/** Decodes a picture file and prints it as one-dot rows (1B 2A 01), in
 *  batches of 8 rows with 100 ms pauses. threshold 0..255, taken literally.
 *  \returns as zk_print_image_1b2a() */
ZK_API int zk_print_image_universal(int handle, const char *image_path, int threshold);

/** Prints a picture with threshold 128: as bands when it is at most 24 rows
 *  high, as row batches otherwise.
 *  \returns ZK_ERR_PARAM (NULL path, undecodable file) or the chosen
 *  printer's result */
ZK_API int zk_print_image_simple(int handle, const char *image_path);

/** Prints caller-supplied rows of packed bits ((width + 7) / 8 bytes a row):
 *  1B 33 00, then per row 1B 2A 00 n, the bytes and 0A, then 1B 32.
 *  \returns ZK_OK, ZK_ERR_PARAM or the first negative write result */
ZK_API int zk_print_image_data(int handle, int width, int height, const uint8_t *data);

/** Prints a 1-bit BMP file row by row, top row first, as
 *  zk_print_image_data() does (bottom-up and top-down files alike); width is
 *  the print width in dots (0 or less: the picture's own; never more than
 *  the stored row).
 *  \returns ZK_OK, ZK_ERR_PARAM (no file, not a 1-bit BMP, a width of 0 or
 *  less in the file), ZK_ERR_RESOURCE (no memory for the row buffer, or a
 *  row cannot be read) or the first negative write
 *  result */
ZK_API int zk_print_image(int handle, const char *path, int width);

/* ------------------------------------------------------------------------ */
/** \name TSPL bitmap conversion */

/** Converts a picture file into a TSPL bitmap: rows top to bottom of
 *  (w + 7) / 8 bytes, leftmost dot in bit 7, 0 bit = dot. threshold 0 or
 *  less means 128. The out-parameters are written only on success.
 *  \returns a malloc block of *data_len bytes (release with free), or NULL */
ZK_API uint8_t *zk_convert_image_to_tspl_bitmap_binary(const char *image_path, int threshold,
                                                       int *width_bytes, int *height, int *data_len);

/** As zk_convert_image_to_tspl_bitmap_binary(), the bytes as uppercase
 *  hexadecimal text.
 *  \returns a zero-terminated malloc block (release with free), or NULL */
ZK_API char *zk_convert_image_to_tspl_bitmap(const char *image_path, int threshold,
                                             int *width_bytes, int *height);

/* ------------------------------------------------------------------------ */
/** \name TSPL immediate commands
 *  Each writes its line(s) at once. A string holding CR or LF, an ecc_level
 *  other than L, M, Q, H or hex_data with other than hexadecimal digits gives
 *  ZK_ERR_PARAM; a double quote inside a quoted field is sent as \["].
 *  \returns ZK_ERR_PARAM for refused arguments (nothing sent),
 *  ZK_ERR_RESOURCE for a failed GBK conversion or allocation, otherwise
 *  ZK_OK or the first negative result of zk_write() unchanged. */

/** "SIZE w mm,h mm" and "GAP g mm,o mm"; w, h > 0, g, o >= 0. */
ZK_API int zk_tspl_set_page_size(int handle, int width_mm, int height_mm, int gap_mm, int gap_offset_mm);
/** "SPEED s", "DENSITY d", "DIRECTION r"; s 1..12, d 0..15, r 0..1. */
ZK_API int zk_tspl_set_print_param(int handle, int speed, int density, int direction);
/** "CLS". */
ZK_API int zk_tspl_clear(int handle);
/** "REFERENCE x,y"; x, y >= 0. */
ZK_API int zk_tspl_set_reference(int handle, int x, int y);
/** "TEXT x,y,"font",rotation,xm,ym,"text"" with the text in GBK;
 *  rotation 0..270, multipliers 1..10. */
ZK_API int zk_tspl_draw_text(int handle, int x, int y, const char *font, int rotation,
                             int x_multiplier, int y_multiplier, const char *text);
/** "BARCODE x,y,"type",height,readable,rotation,narrow,wide,"content"";
 *  height > 0, readable 0..1, rotation 0..270, narrow 1..10, wide 1..30. */
ZK_API int zk_tspl_draw_barcode(int handle, int x, int y, const char *code_type, int height,
                                int readable, int rotation, int narrow, int wide, const char *content);
/** "QRCODE x,y,ecc,cell,A,0,M1,S1,"content"", content unconverted;
 *  cell_width 1..10. */
ZK_API int zk_tspl_draw_qrcode(int handle, int x, int y, const char *ecc_level, int cell_width,
                               const char *content);
/** "BITMAP x,y,width_bytes,height,mode,hex_data"; mode 0..2. */
ZK_API int zk_tspl_draw_bitmap(int handle, int x, int y, int width_bytes, int height, int mode,
                               const char *hex_data);
/** "PRINT sets,copies"; both > 0. */
ZK_API int zk_tspl_print(int handle, int sets, int copies);

/* ------------------------------------------------------------------------ */
/** \name TSPL buffered commands
 *  Twins of the immediate commands that append to a buffer; the same checks
 *  and string rules. \returns ZK_ERR_PARAM for refused arguments (nothing
 *  appended), ZK_ERR_RESOURCE for a failed GBK conversion or allocation,
 *  otherwise the result of the append (a multi-line builder stops at the
 *  first failed append, keeping the lines before it). */

/** "SIZE w mm,h mm" and "GAP g mm,o mm". */
ZK_API int zk_cmd_tspl_set_page_size(zk_command_buffer *buffer, int width_mm, int height_mm,
                                     int gap_mm, int gap_offset_mm);
/** "SPEED s", "DENSITY d", "DIRECTION r". */
ZK_API int zk_cmd_tspl_set_print_param(zk_command_buffer *buffer, int speed, int density, int direction);
/** "CLS". */
ZK_API int zk_cmd_tspl_clear(zk_command_buffer *buffer);
/** "REFERENCE x,y". */
ZK_API int zk_cmd_tspl_set_reference(zk_command_buffer *buffer, int x, int y);
/** "SHIFT n"; n >= 0. */
ZK_API int zk_cmd_tspl_set_shift(zk_command_buffer *buffer, int shift);
/** "TEXT ..." with the text in GBK. */
ZK_API int zk_cmd_tspl_draw_text(zk_command_buffer *buffer, int x, int y, const char *font, int rotation,
                                 int x_multiplier, int y_multiplier, const char *text);
/** "BARCODE ..."; readable 0..4. */
ZK_API int zk_cmd_tspl_draw_barcode(zk_command_buffer *buffer, int x, int y, const char *code_type,
                                    int height, int readable, int rotation, int narrow, int wide,
                                    const char *content);
/** "QRCODE x,y,ecc,cell,A,0,M2,S7,"content"" with the content in GBK. */
ZK_API int zk_cmd_tspl_draw_qrcode(zk_command_buffer *buffer, int x, int y, const char *ecc_level,
                                   int cell_width, const char *content);
/** "BAR x,y,width,height"; all >= 0. */
ZK_API int zk_cmd_tspl_draw_line(zk_command_buffer *buffer, int x, int y, int width, int height);
/** "BOX x,y,x_end,y_end,thickness"; x, y >= 0, x_end, y_end > 0. */
ZK_API int zk_cmd_tspl_draw_box(zk_command_buffer *buffer, int x, int y, int x_end, int y_end, int thickness);
/** "BITMAP x,y,width_bytes,height,mode,hex_data". */
ZK_API int zk_cmd_tspl_draw_bitmap(zk_command_buffer *buffer, int x, int y, int width_bytes, int height,
                                   int mode, const char *hex_data);
/** "BITMAP x,y,width_bytes,height,mode," followed by data_len raw bytes and
 *  no line end. */
ZK_API int zk_cmd_tspl_draw_bitmap_binary(zk_command_buffer *buffer, int x, int y, int width_bytes,
                                          int height, int mode, const uint8_t *bitmap, int data_len);
/** "PRINT sets,copies". */
ZK_API int zk_cmd_tspl_print(zk_command_buffer *buffer, int sets, int copies);

/* ------------------------------------------------------------------------ */
/** \name TSPL picture printing */

/** Converts a picture file and writes it as one hexadecimal BITMAP line.
 *  x, y and mode are checked after the conversion.
 *  \returns ZK_ERR_PARAM (NULL path, x or y negative, mode outside 0..2),
 *  ZK_ERR_RESOURCE (not convertible) or the result of the write */
ZK_API int zk_tspl_print_image_bitmap(int handle, const char *image_path, int x, int y,
                                      int threshold, int mode);

/** Converts a picture file and appends it as a raw-bytes BITMAP. x, y and
 *  mode are checked after the conversion.
 *  \returns ZK_ERR_PARAM (NULL path or buffer, x or y negative, mode outside
 *  0..2), ZK_ERR_RESOURCE (not convertible) or the result of the appends */
ZK_API int zk_cmd_tspl_print_image_bitmap(zk_command_buffer *buffer, const char *image_path, int x,
                                          int y, int threshold, int mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEKORA_H */
