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
 * to ZK_OK; whether a failed write is passed on unchanged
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
 * and answer are not one unit either. Command buffers have no lock: use one
 * buffer from one thread at a time.
 *
 * Closing a handle that another thread is using is safe. zk_close() (and
 * zk_close_job()) first wakes a network read, write or drain waiting on the
 * connection, without touching the connection itself (a read returns 0, a
 * write or drain fails with ZK_ERR_WRITE), then waits for the call in
 * progress to finish and ends the connection. Any call on the handle that comes
 * after, or that was still waiting for its turn, returns ZK_ERR_PARAM and
 * touches nothing: it never reaches the connection that is opened next in
 * the freed place, since handle numbers are never reused.
 *
 * \section output Console output
 * The library writes diagnostic and progress lines in Chinese (UTF-8) to
 * standard output: the USB scan of zk_open_usb(), the messages of
 * zk_open_usb_by_vid_pid(), serial open, close and I/O errors, the progress of
 * the ESC/POS picture printers and two "[DEBUG] " lines of the status query.
 * All other functions print nothing. zk_set_message_callback() sends these
 * lines to the caller instead (or nowhere).
 *
 * \section timing Limits and timings
 * USB bulk transfers time out after 1000 ms; serial writes go out in pieces
 * of at most 256 bytes and stop after 10 seconds without progress; a serial
 * read waits at most 2 seconds; a network connect waits at most 5 seconds.
 * Closing a network connection waits while the printer takes what is still
 * queued, giving up after 10 seconds in which it takes nothing, and then at
 * most 1 second for the printer's end of the connection (see zk_close()).
 */
#ifndef ZEKORA_H
#define ZEKORA_H

#include <stdbool.h>
#include <stddef.h>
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

/** Says why the calling thread's last failed call failed, in a short
 *  English text naming what failed and the cause ("cannot open serial port
 *  /dev/ttyUSB0: permission denied (add the user to group dialout)",
 *  "picture /etc/hostname: not a picture file (PNG, JPEG, BMP, GIF, TGA, PSD,
 *  PNM, HDR)", "handle 7 names no open connection"). Each thread has its
 *  own; a call that succeeds leaves it as it was, and a failure for which
 *  the library knows no more than its code leaves the previous text. The
 *  text never holds a password or a picture's contents.
 *  \returns the text, valid on this thread until its next failing call;
 *           "" before the first failure with a reason */
ZK_API const char *zk_last_error_message(void);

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

/** The seven flags of a TSPL label printer's status byte, each 0 or 1, and
 *  the byte itself. */
typedef struct zk_tspl_status {
    int head_open;  /**< bit 0: the print head is open */
    int paper_jam;  /**< bit 1: paper jam */
    int paper_out;  /**< bit 2: out of paper (labels) */
    int ribbon_out; /**< bit 3: out of ribbon */
    int paused;     /**< bit 4: paused */
    int printing;   /**< bit 5: printing */
    int cover_open; /**< bit 6: the cover is open */
    int raw;        /**< the whole answer byte, 0..255 (0: ready) */
} zk_tspl_status;

/* ------------------------------------------------------------------------ */
/** \name Where the library's console lines go
 *  By default every console line (see Console output) is written to
 *  standard output with printf, as it always was. A program that writes its
 *  own output there (a CUPS filter, a CGI program, a pipe) or logs elsewhere
 *  sets a message callback: from then on each line is passed to it whole,
 *  without its line end, on the thread whose call printed it, and nothing
 *  of the library reaches standard output. */

#define ZK_MESSAGE_DEBUG 0 /**< the status query's "[DEBUG] " lines */
#define ZK_MESSAGE_INFO  1 /**< progress: the USB scan, ports opened and closed, picture progress */
#define ZK_MESSAGE_ERROR 2 /**< what failed: a device that cannot be opened, a failed read or write */

/** Receives one console line.
 *  \param user_data as given to zk_set_message_callback()
 *  \param level ZK_MESSAGE_DEBUG, ZK_MESSAGE_INFO or ZK_MESSAGE_ERROR
 *  \param line the line in UTF-8, without its line end; valid during the call */
typedef void (*zk_message_callback)(void *user_data, int level, const char *line);

/** A message callback that drops every line: zk_set_message_callback(
 *  zk_ignore_messages, NULL) silences the library. Defined here, so it is no
 *  library function.
 *  \param user_data not used
 *  \param level not used
 *  \param line not used */
static inline void zk_ignore_messages(void *user_data, int level, const char *line)
{
    (void)user_data;
    (void)level;
    (void)line;
}

/** Sends the library's console lines to callback, or back to standard
 *  output when callback is NULL. It holds for the whole process and for
 *  lines begun after it returns (a line that another thread is passing on
 *  meanwhile may still reach the callback set before); it may be called
 *  from any thread at any time, also from a callback. The callback may be
 *  called from several threads at once.
 *  \param callback the function that receives each line, or NULL
 *  \param user_data passed to callback as it is */
ZK_API void zk_set_message_callback(zk_message_callback callback, void *user_data);

/* ------------------------------------------------------------------------ */
/** \name Connections, raw I/O and status */

/** Scans all USB devices, reporting each on standard output, and opens the
 *  first printer candidate whose interface 0 can be claimed (a kernel driver
 *  on interface 0 is detached first and never re-attached).
 *  \returns a handle, ZK_ERR_PARAM (table full), ZK_ERR_INIT or ZK_ERR_OPEN */
ZK_API int zk_open_usb(void);

/** Opens the USB device with the given vendor and product ID (low 16 bits of
 *  each), whatever its class, and claims interface 0.
 *  \param vid USB vendor ID (its low 16 bits select the device)
 *  \param pid USB product ID (its low 16 bits select the device)
 *  \returns a handle, ZK_ERR_PARAM (table full), ZK_ERR_INIT or ZK_ERR_OPEN */
ZK_API int zk_open_usb_by_vid_pid(int vid, int pid);

/** Silently opens the index-th (from 0) printer candidate in enumeration
 *  order, judged by the device descriptor alone; no kernel-driver detach and
 *  no endpoint detection (writes go to 0x02, reads to 0x81).
 *  \param index position, from 0, among the printer candidates in enumeration order
 *  \returns a handle, ZK_ERR_PARAM (table full), ZK_ERR_INIT or ZK_ERR_OPEN */
ZK_API int zk_open_usb_ex(int index);

/** Opens a serial port in raw 8N1 mode at 9600, 19200, 38400, 57600 or
 *  115200 baud (any other number runs the port at 9600). The previous port
 *  settings are put back by zk_close().
 *  \param path serial device, e.g. "/dev/ttyUSB0"
 *  \param baud speed in baud: 9600, 19200, 38400, 57600 or 115200
 *  \returns a handle, ZK_ERR_OPEN or ZK_ERR_PARAM (NULL path, table full;
 *  the port is then put back and closed) */
ZK_API int zk_open_serial(const char *path, int baud);

/** Connects to a network printer at a dotted IPv4 address. A port of 0 or
 *  less means 9100. The connect waits at most 5 s; timeout_ms bounds later
 *  sends and reads (0: no limit).
 *  \param address the printer's dotted IPv4 address, e.g. "192.168.1.50"
 *  \param port TCP port; 0 or less means 9100
 *  \param timeout_ms how long later sends and reads may wait, in ms; 0 no limit
 *  \returns a handle, ZK_ERR_PARAM (NULL or not dotted IPv4, table full) or
 *  ZK_ERR_OPEN (refused, unreachable, no answer within 5 s) */
ZK_API int zk_connect_net_printer(const char *address, int port, int timeout_ms);

/** Sends len raw bytes: one USB bulk transfer, serial pieces of at most 256
 *  bytes followed by a drain (given up after 10 s in which the port accepts
 *  nothing), or socket writes until every byte is accepted (a closed or reset
 *  connection, or the send time-out, fails; it raises no SIGPIPE). Part of
 *  the bytes may have gone out when the write fails.
 *  \param handle an open connection's handle
 *  \param data the bytes to send
 *  \param len number of bytes to send, at least 1
 *  \returns len, ZK_ERR_PARAM (null data, len <= 0, unknown or closed
 *  handle) or ZK_ERR_WRITE (also when the job did not get out whole) */
ZK_API int zk_write(int handle, const uint8_t *data, int len);

/** Receives up to size bytes into buf (USB: 1000 ms; serial: waits up to
 *  2 s; network: the receive time-out of the connection).
 *  \param handle an open connection's handle
 *  \param buf receives the bytes
 *  \param size room in buf in bytes, at least 1
 *  \returns the number of bytes received (0 when nothing arrived on a serial
 *  port or the peer closed a network connection), ZK_ERR_PARAM or
 *  ZK_ERR_READ */
ZK_API int zk_read(int handle, uint8_t *buf, int size);

/** Shuts the connection down (serial: output drained, unread input
 *  discarded, original settings put back; network: see below) and frees its
 *  slot. May be called while another thread uses the handle (see Thread
 *  safety): a read, write or drain waiting there returns. A network
 *  connection ends in order and is never reset by the close: only the
 *  sending side is shut down, so the end follows the data; what the printer
 *  still sends (status answers nobody read, unsolicited status bytes) is
 *  read and dropped; the socket is closed when the printer has taken
 *  everything and ended its side, 1 s after it took everything without
 *  ending its side, or when it has taken nothing for 120 s (a paper
 *  change; after a send timed out, for the connection's time-out), so the
 *  close may wait that long. Its result does not say
 *  whether the job got out: zk_close_job() does.
 *  \param handle the handle of the connection to close
 *  \returns true when the handle named an open connection, false otherwise */
ZK_API bool zk_close(int handle);

/** Waits until the printer has taken every byte written on the connection.
 *  On a network connection that is when the printer's side has acknowledged
 *  them all; USB transfers and serial writes are finished when zk_write()
 *  returns, so for those it returns at once. It gives up when the printer
 *  takes nothing for timeout_ms, when the connection is reset or ended
 *  first, or when a zk_close() of the handle begins. Call it before
 *  zk_close() to know that a job got out whole. Prints nothing.
 *  \param handle an open connection's handle
 *  \param timeout_ms how long the printer may take nothing, in ms, at least 1
 *  \param delivered receives the number of bytes the printer has taken over
 *  the connection's life (may be NULL; written also on failure)
 *  \returns ZK_OK, ZK_ERR_PARAM (unknown handle, timeout_ms below 1) or
 *  ZK_ERR_WRITE (not all taken) */
ZK_API int zk_drain(int handle, int timeout_ms, uint64_t *delivered);

/** Ends the job on a connection, closes it as zk_close() does, and says
 *  whether the printer took every byte written. On a network connection
 *  the end is sent after the data and the printer's own end is waited for:
 *  a reset or error seen before it (a printer that acknowledged bytes it
 *  then threw away), or timeout_ms in which the printer takes nothing, is
 *  a failure, as is any zk_write() on the connection that failed. With
 *  every byte acknowledged, the printer's end is waited for
 *  5 s at most. USB transfers and serial writes have finished when
 *  zk_write() returns. The handle is closed whatever the result, unless it is
 *  ZK_ERR_PARAM. Prints what zk_close() prints.
 *  \param handle an open connection's handle
 *  \param timeout_ms how long the printer may take nothing, in ms, at least 1
 *  \param delivered receives the number of bytes the printer took over the
 *  connection's life (may be NULL; written also on failure)
 *  \returns ZK_OK, ZK_ERR_PARAM (unknown handle, timeout_ms below 1; the
 *  handle stays as it was) or ZK_ERR_WRITE (not all taken) */
ZK_API int zk_close_job(int handle, int timeout_ms, uint64_t *delivered);

/** Reports the bulk OUT and IN endpoint addresses recorded for a USB
 *  connection.
 *  \param handle an open USB connection's handle
 *  \param out_ep receives the bulk OUT endpoint address
 *  \param in_ep receives the bulk IN endpoint address
 *  \returns ZK_OK, or ZK_ERR_PARAM (null pointer, unknown or non-USB handle,
 *  outputs untouched) */
ZK_API int zk_get_usb_endpoints(int handle, uint8_t *out_ep, uint8_t *in_ep);

/** Sends 1B 76 and reads the status byte into the four flags of *status
 *  (zeroed first). Prints two "[DEBUG] " lines with the answer.
 *  \param handle an open connection's handle
 *  \param status receives the four flags
 *  \returns ZK_OK, ZK_ERR_PARAM (null status), ZK_ERR_WRITE (any failed send,
 *  an unknown handle included) or ZK_ERR_READ (no answer) */
ZK_API int zk_get_printer_status(int handle, zk_printer_status *status);

/** Sends the TSPL status query 1B 21 3F (ESC ! ?) and reads the answer byte
 *  into *status (zeroed first), with the same time-outs as
 *  zk_get_printer_status(): one zk_read() on the connection. Prints nothing.
 *  \param handle an open connection's handle
 *  \param status receives the seven flags and the byte
 *  \returns ZK_OK, ZK_ERR_PARAM (null status), ZK_ERR_WRITE (any failed send,
 *  an unknown handle included) or ZK_ERR_READ (no answer) */
ZK_API int zk_get_tspl_printer_status(int handle, zk_tspl_status *status);

/* ------------------------------------------------------------------------ */
/** \name Command buffer */

/** Creates a buffer of initial_capacity bytes (1024 when 0 or less).
 *  \param initial_capacity bytes to allocate at first; 0 or less means 1024
 *  \returns the buffer, or NULL when memory cannot be had */
ZK_API zk_command_buffer *zk_create_command_buffer(int initial_capacity);

/** Frees the buffer and its data; NULL is accepted.
 *  \param buffer the buffer to free, or NULL */
ZK_API void zk_destroy_command_buffer(zk_command_buffer *buffer);

/** Empties the buffer, keeping its capacity; NULL is accepted.
 *  \param buffer the buffer to empty, or NULL */
ZK_API void zk_clear_command_buffer(zk_command_buffer *buffer);

/** Appends count bytes, doubling the capacity as often as needed.
 *  \param buffer the command buffer to append to
 *  \param data the bytes to append
 *  \param count number of bytes, at least 1
 *  \returns ZK_OK, ZK_ERR_PARAM (null buffer or data, count <= 0) or
 *  ZK_ERR_RESOURCE (cannot grow; buffer unchanged) */
ZK_API int zk_add_command_to_buffer(zk_command_buffer *buffer, const uint8_t *data, int count);

/** Appends CR LF, sends the whole job with one zk_write() and empties the
 *  buffer whatever the write gave.
 *  \param handle an open connection's handle
 *  \param buffer the queued job; emptied afterwards
 *  \returns ZK_OK, ZK_ERR_PARAM (null or empty buffer) or the negative
 *  result of zk_write() unchanged */
ZK_API int zk_send_command_buffer(int handle, zk_command_buffer *buffer);

/* ------------------------------------------------------------------------ */
/** \name ESC/POS control and text-format builders
 *  Each appends one command to the buffer and returns ZK_OK, ZK_ERR_PARAM
 *  (null buffer) or ZK_ERR_RESOURCE (the buffer cannot grow). Values are sent
 *  as the bytes they are, without range checks, unless stated. */

/** 1B 40: initialise the printer.
 *  \param buffer the command buffer to append to */
ZK_API int zk_cmd_init(zk_command_buffer *buffer);
/** 0C: form feed.
 *  \param buffer the command buffer to append to */
ZK_API int zk_cmd_form_feed(zk_command_buffer *buffer);
/** 0A: line feed.
 *  \param buffer the command buffer to append to */
ZK_API int zk_cmd_line_feed(zk_command_buffer *buffer);
/** 0D: carriage return.
 *  \param buffer the command buffer to append to */
ZK_API int zk_cmd_carriage_return(zk_command_buffer *buffer);
/** 1B 4A n: print and feed n dots.
 *  \param buffer the command buffer to append to
 *  \param dots dots to feed */
ZK_API int zk_cmd_feed_dots(zk_command_buffer *buffer, uint8_t dots);
/** 1B 64 n: print and feed n lines.
 *  \param buffer the command buffer to append to
 *  \param lines lines to feed */
ZK_API int zk_cmd_feed_lines(zk_command_buffer *buffer, uint8_t lines);
/** 1B 3D n: select the peripheral mode.
 *  \param buffer the command buffer to append to
 *  \param mode the mode byte */
ZK_API int zk_cmd_set_mode(zk_command_buffer *buffer, uint8_t mode);
/** 1B 63 n: reverse printing.
 *  \param buffer the command buffer to append to
 *  \param value the byte sent */
ZK_API int zk_cmd_reverse_print(zk_command_buffer *buffer, uint8_t value);
/** 09: horizontal tab.
 *  \param buffer the command buffer to append to */
ZK_API int zk_cmd_horizontal_tab(zk_command_buffer *buffer);
/** 1B 44, the non-zero stops among the first min(count, 20) positions, 00.
 *  \param buffer the command buffer to append to
 *  \param positions tab stop columns; zero entries are left out
 *  \param count number of positions (at most 20 are used)
 *  \returns ZK_ERR_PARAM also for NULL positions with count > 0 */
ZK_API int zk_cmd_set_horizontal_tabs(zk_command_buffer *buffer, const uint8_t *positions, uint8_t count);
/** 1B 2D n: upper line (1 on, 0 off).
 *  \param buffer the command buffer to append to
 *  \param value 1 on, 0 off */
ZK_API int zk_cmd_set_upperline(zk_command_buffer *buffer, uint8_t value);
/** 1B 2E n: underline (1 on, 0 off).
 *  \param buffer the command buffer to append to
 *  \param value 1 on, 0 off */
ZK_API int zk_cmd_set_underline(zk_command_buffer *buffer, uint8_t value);
/** 1B 21 08 when flag is non-zero, 1B 21 00 otherwise (the whole print-mode
 *  byte, so other print-mode bits are cleared).
 *  \param buffer the command buffer to append to
 *  \param flag non-zero for bold */
ZK_API int zk_cmd_set_bold(zk_command_buffer *buffer, uint8_t flag);
/** 1D 42 n: white on black (1 on, 0 off).
 *  \param buffer the command buffer to append to
 *  \param value 1 on, 0 off */
ZK_API int zk_cmd_set_reverse(zk_command_buffer *buffer, uint8_t value);
/** 1C 49 n: rotation (0 none, 1 90, 2 180, 3 270 degrees).
 *  \param buffer the command buffer to append to
 *  \param value 0 none, 1 90, 2 180, 3 270 degrees */
ZK_API int zk_cmd_set_rotation(zk_command_buffer *buffer, uint8_t value);
/** 1B 24 nL nH: absolute position nL + 256 * nH dots from the left.
 *  \param buffer the command buffer to append to
 *  \param low low byte of the position (nL)
 *  \param high high byte of the position (nH) */
ZK_API int zk_cmd_set_absolute_position(zk_command_buffer *buffer, uint8_t low, uint8_t high);
/** 1B 6C n: left margin in dots.
 *  \param buffer the command buffer to append to
 *  \param margin left margin in dots */
ZK_API int zk_cmd_set_left_margin(zk_command_buffer *buffer, uint8_t margin);
/** 1B 51 n: right margin in dots.
 *  \param buffer the command buffer to append to
 *  \param margin right margin in dots */
ZK_API int zk_cmd_set_right_margin(zk_command_buffer *buffer, uint8_t margin);
/** 1B 31 n: line spacing.
 *  \param buffer the command buffer to append to
 *  \param spacing line spacing byte */
ZK_API int zk_cmd_set_line_spacing(zk_command_buffer *buffer, uint8_t spacing);
/** 1B 20 n: character spacing.
 *  \param buffer the command buffer to append to
 *  \param spacing character spacing byte */
ZK_API int zk_cmd_set_character_spacing(zk_command_buffer *buffer, uint8_t spacing);
/** 1B 61 n: alignment (0 left, 1 centred, 2 right; not range-checked).
 *  \param buffer the command buffer to append to
 *  \param alignment 0 left, 1 centred, 2 right */
ZK_API int zk_cmd_set_alignment(zk_command_buffer *buffer, uint8_t alignment);
/** 1C 72 n: superscript or subscript.
 *  \param buffer the command buffer to append to
 *  \param value the byte sent */
ZK_API int zk_cmd_set_superscript_subscript(zk_command_buffer *buffer, uint8_t value);
/** 1B 58 w h: character width and height factors.
 *  \param buffer the command buffer to append to
 *  \param width width factor, e.g. 1 normal, 2 double
 *  \param height height factor, e.g. 1 normal, 2 double */
ZK_API int zk_cmd_set_font_size(zk_command_buffer *buffer, uint8_t width, uint8_t height);
/** 1B 73 d n: print depth; d is "+" (2B) when direction is non-zero, "-"
 *  (2D) otherwise.
 *  \param buffer the command buffer to append to
 *  \param direction non-zero darker (+), zero lighter (-)
 *  \param amount the step */
ZK_API int zk_cmd_set_print_depth(zk_command_buffer *buffer, uint8_t direction, uint8_t amount);
/** 1B 19: printer picture.
 *  \param buffer the command buffer to append to */
ZK_API int zk_cmd_set_printer_image(zk_command_buffer *buffer);
/** 1B 2A 01 nL nH: bit-image row header; the caller appends the nL + 256 * nH
 *  data bytes itself.
 *  \param buffer the command buffer to append to
 *  \param low low byte of the data length (nL)
 *  \param high high byte of the data length (nH) */
ZK_API int zk_cmd_image_command(zk_command_buffer *buffer, uint8_t low, uint8_t high);
/** 1B 4A 00 1B 69: feed 0 dots and cut after a picture.
 *  \param buffer the command buffer to append to */
ZK_API int zk_cmd_feed_after_image(zk_command_buffer *buffer);
/** Cut: mode 0 sends 1B 69, 1 sends 1B 6D, 2 sends 1C 0C.
 *  \param buffer the command buffer to append to
 *  \param mode 0, 1 or 2
 *  \returns ZK_ERR_PARAM for any other mode, nothing appended */
ZK_API int zk_cmd_cut_paper(zk_command_buffer *buffer, int mode);

/* ------------------------------------------------------------------------ */
/** \name ESC/POS barcode and QR code builders
 *  Results as for the builders above; ZK_ERR_PARAM also for the refused
 *  arguments named, ZK_ERR_RESOURCE for a failed GBK conversion. */

/** 1D 68 n: bar height in dots.
 *  \param buffer the command buffer to append to
 *  \param height bar height in dots */
ZK_API int zk_cmd_set_barcode_height(zk_command_buffer *buffer, uint8_t height);
/** 1D 77 n: module width.
 *  \param buffer the command buffer to append to
 *  \param width module width */
ZK_API int zk_cmd_set_barcode_width(zk_command_buffer *buffer, uint8_t width);
/** 1D 48 n: HRI position (0 none, 1 above, 2 below, 3 both).
 *  \param buffer the command buffer to append to
 *  \param position 0 none, 1 above, 2 below, 3 both */
ZK_API int zk_cmd_set_barcode_hri_position(zk_command_buffer *buffer, uint8_t position);
/** 1D 51 nL nH: horizontal position; above 767 is sent as 767.
 *  \param buffer the command buffer to append to
 *  \param position dots from the left, 0..767 */
ZK_API int zk_cmd_set_barcode_horizontal_position(zk_command_buffer *buffer, uint16_t position);
/** 1D 6B 49 L 7B 42 and count data bytes (CODE128 code set B, L = count + 2).
 *  \param buffer the command buffer to append to
 *  \param data the barcode data
 *  \param count number of data bytes, at most 253
 *  \returns ZK_ERR_PARAM for NULL data with count > 0 or count > 253 */
ZK_API int zk_cmd_print_barcode(zk_command_buffer *buffer, const uint8_t *data, uint8_t count);
/** 1D 68 height, 1D 77 width, 1D 48 hri, then 1D 6B type L 7B 42 and the
 *  string (each command appended on its own; the settings stay queued when a
 *  later append fails, or ZK_ERR_RESOURCE when the barcode block cannot be
 *  had).
 *  \param buffer the command buffer to append to
 *  \param type barcode system byte (73 for CODE128); its low 8 bits are sent
 *  \param height bar height in dots, 1..255
 *  \param width module width, 2..6
 *  \param hri_position 0 none, 1 above, 2 below, 3 both
 *  \param data NUL-terminated barcode data, sent unconverted
 *  \returns ZK_ERR_PARAM for NULL data, height outside 1..255, width outside
 *  2..6, hri outside 0..3 or data longer than 253 bytes */
ZK_API int zk_cmd_print_barcode_all(zk_command_buffer *buffer, int type, int height, int width,
                                    int hri_position, const char *data);
/** 1D 57 n: QR module size.
 *  \param buffer the command buffer to append to
 *  \param size module size */
ZK_API int zk_cmd_set_qrcode_size(zk_command_buffer *buffer, uint8_t size);
/** 1D 6C xL xH yL yH: QR position.
 *  \param buffer the command buffer to append to
 *  \param x horizontal position
 *  \param y vertical position */
ZK_API int zk_cmd_set_qrcode_position(zk_command_buffer *buffer, uint16_t x, uint16_t y);
/** 1D 6B 20 a b, the UTF-8 text in GBK, 00.
 *  \param buffer the command buffer to append to
 *  \param option_a first option byte (a)
 *  \param option_b second option byte (b)
 *  \param text NUL-terminated UTF-8 text
 *  \returns ZK_ERR_PARAM for NULL text or more than 506 converted bytes */
ZK_API int zk_cmd_print_qrcode(zk_command_buffer *buffer, uint8_t option_a, uint8_t option_b, const char *text);
/** 1D 57 size, then as zk_cmd_print_qrcode() (a text that cannot be
 *  converted leaves the size command queued).
 *  \param buffer the command buffer to append to
 *  \param size module size, 1..16
 *  \param option_a first option byte (a)
 *  \param option_b second option byte (b)
 *  \param text NUL-terminated UTF-8 text
 *  \returns ZK_ERR_PARAM for NULL text, size outside 1..16 or more than 506
 *  converted bytes (nothing appended) */
ZK_API int zk_cmd_print_qrcode_all(zk_command_buffer *buffer, uint8_t size, uint8_t option_a,
                                   uint8_t option_b, const char *text);
/** 1D 6E 20 a b, count raw data bytes, 00.
 *  \param buffer the command buffer to append to
 *  \param option_a first option byte (a)
 *  \param option_b second option byte (b)
 *  \param data the raw data, any bytes
 *  \param count number of data bytes, at most 506
 *  \returns ZK_ERR_PARAM for NULL data with count > 0 or count > 506 */
ZK_API int zk_cmd_mixed_print_qrcode(zk_command_buffer *buffer, uint8_t option_a, uint8_t option_b,
                                     const uint8_t *data, uint16_t count);
/** 12 6B xL xH yL yH: mixed barcode position.
 *  \param buffer the command buffer to append to
 *  \param x horizontal position
 *  \param y vertical position */
ZK_API int zk_cmd_set_mixed_barcode_position(zk_command_buffer *buffer, uint16_t x, uint16_t y);
/** 12 6A n: mixed barcode direction.
 *  \param buffer the command buffer to append to
 *  \param direction the direction byte */
ZK_API int zk_cmd_set_mixed_barcode_direction(zk_command_buffer *buffer, uint8_t direction);
/** 12 6E 49 L 7B 43, then one code value per pair of decimal digits (read
 *  as atoi reads them); an odd last digit is ignored.
 *  \param buffer the command buffer to append to
 *  \param digits decimal digit characters, read in pairs
 *  \param count number of characters to read
 *  \returns ZK_ERR_PARAM for NULL digits with count > 0 */
ZK_API int zk_cmd_print_mixed_barcode(zk_command_buffer *buffer, const char *digits, uint8_t count);

/* ------------------------------------------------------------------------ */
/** \name GBK text builder */

/** Appends the UTF-8 text converted to GBK, nothing else.
 *  \param buffer the command buffer to append to
 *  \param text NUL-terminated UTF-8 text, not empty
 *  \returns ZK_OK, ZK_ERR_PARAM (NULL text or buffer, empty text) or
 *  ZK_ERR_RESOURCE (not valid UTF-8, or a character GBK lacks: nothing of the
 *  text is queued) */
ZK_API int zk_cmd_add_text_gbk(zk_command_buffer *buffer, const char *text);

/** As zk_cmd_add_text_gbk(), but a character that is not valid UTF-8 or that
 *  GBK lacks becomes one "?" (3F) instead of refusing the text: for text that
 *  comes from users or documents. A sequence that is not UTF-8 becomes one
 *  "?" for its first byte and the continuation bytes (80..BF) after it, up
 *  to the length the first byte announces; a character cut short at the end
 *  of the text, one "?".
 *  \param buffer the command buffer to append to
 *  \param text NUL-terminated UTF-8 text, not empty
 *  \param replaced receives the number of replaced characters (may be NULL)
 *  \returns ZK_OK, ZK_ERR_PARAM (NULL text or buffer, empty text) or
 *  ZK_ERR_RESOURCE (no memory: nothing queued) */
ZK_API int zk_cmd_add_text_gbk_lossy(zk_command_buffer *buffer, const char *text, int *replaced);

/* ------------------------------------------------------------------------ */
/** \name Direct ESC/POS text and paper control
 *  Each writes at once. \returns ZK_ERR_PARAM for arguments outside the
 *  accepted values (nothing sent), ZK_ERR_RESOURCE for a failed GBK
 *  conversion (nothing sent), otherwise ZK_OK or the negative result of
 *  zk_write() unchanged. */

/** 1B 40.
 *  \param handle an open connection's handle */
ZK_API int zk_init_printer(int handle);
/** 1B 21 n: n = 08 emphasis + 10 double height + 20 double width.
 *  \param handle an open connection's handle
 *  \param emphasis non-zero for emphasis
 *  \param double_height non-zero for double height
 *  \param double_width non-zero for double width */
ZK_API int zk_set_text_format(int handle, uint8_t emphasis, uint8_t double_height, uint8_t double_width);
/** 1B 61 n, alignment 0..2.
 *  \param handle an open connection's handle
 *  \param alignment 0 left, 1 centred, 2 right */
ZK_API int zk_set_alignment(int handle, int alignment);
/** 1B 33 n, spacing 0..255.
 *  \param handle an open connection's handle
 *  \param spacing line spacing, 0..255 */
ZK_API int zk_set_line_spacing(int handle, int spacing);
/** The text's bytes, unconverted (an empty text gives ZK_ERR_PARAM).
 *  \param handle an open connection's handle
 *  \param text NUL-terminated bytes, not empty */
ZK_API int zk_print_text(int handle, const char *text);
/** The UTF-8 text in GBK, in one write.
 *  \param handle an open connection's handle
 *  \param text NUL-terminated UTF-8 text */
ZK_API int zk_print_text_gbk(int handle, const char *text);
/** As zk_print_text_gbk(), each character GBK lacks (or bytes that are not
 *  UTF-8) sent as "?", as zk_cmd_add_text_gbk_lossy() converts it.
 *  \param handle an open connection's handle
 *  \param text NUL-terminated UTF-8 text, not empty
 *  \param replaced receives the number of replaced characters (may be NULL;
 *  written also when the write fails) */
ZK_API int zk_print_text_gbk_lossy(int handle, const char *text, int *replaced);
/** 1B 21 e (e = 08 when emphasis is non-zero), 1B 2D u (upper line, u = 1
 *  when line_flag is non-zero), 1B 58 w h, then the text in GBK (four writes;
 *  width and height 1..8). The settings stay in force afterwards.
 *  \param handle an open connection's handle
 *  \param text NUL-terminated UTF-8 text
 *  \param emphasis non-zero for emphasis
 *  \param line_flag non-zero for an upper line
 *  \param width width factor, 1..8
 *  \param height height factor, 1..8 */
ZK_API int zk_print_formatted_text_gbk(int handle, const char *text, int emphasis, int line_flag,
                                       int width, int height);
/** 0A.
 *  \param handle an open connection's handle */
ZK_API int zk_print_with_lf(int handle);
/** 0D.
 *  \param handle an open connection's handle */
ZK_API int zk_print_with_cr(int handle);
/** 1B 4A n: print and feed dots 0..255.
 *  \param handle an open connection's handle
 *  \param dots dots to feed, 0..255 */
ZK_API int zk_print_with_feed(int handle, int dots);
/** Cut: mode 0 sends 1B 69, 1 sends 1B 6D, 2 sends 1C 0C.
 *  \param handle an open connection's handle
 *  \param mode 0, 1 or 2 */
ZK_API int zk_cut_paper_v2(int handle, int mode);

/* ------------------------------------------------------------------------ */
/** \name Direct barcode and QR code printing
 *  Results as for the direct functions above; ZK_ERR_RESOURCE also when a
 *  command block cannot be allocated (nothing sent). */

/** 1D 68 height, 1D 77 width, 1D 48 hri, 1D 6B type and the data (four
 *  writes). height 1..255, width 2..6, hri 0..3; type's low byte is sent.
 *  \param handle an open connection's handle
 *  \param type barcode system byte (73 for CODE128); its low 8 bits are sent
 *  \param height bar height in dots, 1..255
 *  \param width module width, 2..6
 *  \param hri_position 0 none, 1 above, 2 below, 3 both
 *  \param data NUL-terminated barcode data, sent unconverted
 *  \returns as the direct functions above */
ZK_API int zk_print_barcode(int handle, int type, int height, int width, int hri_position,
                            const char *data);
/** QR model 2, module size 1..16, error correction (0 L, 1 M, 2 Q, 3 H, other
 *  values L), the UTF-8 text in GBK stored and printed (five writes). version
 *  0..40 is checked and otherwise unused.
 *  \param handle an open connection's handle
 *  \param version QR version, 0..40 (checked, otherwise unused)
 *  \param error_correction 0 L, 1 M, 2 Q, 3 H; other values L
 *  \param module_size dots per module, 1..16
 *  \param data NUL-terminated UTF-8 text
 *  \returns as the direct functions above; ZK_ERR_PARAM also for a text of
 *  more than 65532 bytes after conversion (the store command cannot count
 *  more) */
ZK_API int zk_print_qrcode(int handle, int version, int error_correction, int module_size,
                           const char *data);

/* ------------------------------------------------------------------------ */
/** \name Picture printing (ESC/POS)
 *
 *  Picture files, for the picture printers here and the TSPL converters and
 *  picture functions below (not zk_print_image(), which reads 1-bit BMPs
 *  itself):
 *  - Formats read: PNG (8 and 16 bits, palette, transparency, interlaced),
 *    JPEG (baseline and progressive; not arithmetic-coded), BMP (1, 4, 8,
 *    16, 24 and 32 bits, bottom-up and top-down, no run-length compression),
 *    GIF (the first frame), TGA (also run-length compressed and colour-mapped)
 *    and binary PGM and PPM (P5, P6).
 *  - Not read, and refused as unsupported with the format named in the
 *    "加载图片失败: " line: Photoshop PSD, Radiance HDR and Softimage PIC,
 *    whose decoding cannot be made safe on damaged files.
 *  - Largest picture: 16384 dots wide, 65536 rows high and 33,554,432 pixels
 *    (2^25) in all, which covers the widest print heads (about 2,400 dots)
 *    and labels of several metres. A file whose header states a larger
 *    picture is refused before any pixel is decoded ("too large",
 *    ZK_ERR_RESOURCE or NULL); so is one that would make the decoder take
 *    more than 257 MiB (8 bytes a pixel of the largest picture, plus 1 MiB)
 *    in one block, or whose decoding runs out of memory ("outofmem").
 *  - A damaged file is refused as undecodable (ZK_ERR_PARAM or NULL) with
 *    the decoder's reason, or decoded as far as it goes: what a truncated
 *    file lacks is decoded from zeros, so it prints the same every time. */

/** Decodes a picture file (formats above), prints pixels whose
 *  grey value is below threshold (0..255; 0 means 128) as 24-dot ESC * bands
 *  sent in one write. Prints its progress.
 *  \param handle an open connection's handle
 *  \param image_path path of the picture file
 *  \param threshold grey values below it print, 0..255; 0 means 128
 *  \returns ZK_OK, ZK_ERR_PARAM (bad arguments, undecodable or unsupported
 *  file), ZK_ERR_WRITE (also an unknown handle) or ZK_ERR_RESOURCE (no
 *  memory, or a picture beyond the limits above) */
ZK_API int zk_print_image_1b2a(int handle, const char *image_path, int threshold);

/** Decodes a picture file and prints it as one-dot rows (1B 2A 01), in
 *  batches of 8 rows with 100 ms pauses. threshold 0..255, taken literally.
 *  \param handle an open connection's handle
 *  \param image_path path of the picture file
 *  \param threshold grey values below it print, 0..255; 0 prints nothing
 *  \returns as zk_print_image_1b2a() */
ZK_API int zk_print_image_universal(int handle, const char *image_path, int threshold);

/** Prints a picture with threshold 128: as bands when it is at most 24 rows
 *  high, as row batches otherwise.
 *  \param handle an open connection's handle
 *  \param image_path path of the picture file
 *  \returns ZK_ERR_PARAM (NULL path, undecodable file) or the chosen
 *  printer's result */
ZK_API int zk_print_image_simple(int handle, const char *image_path);

/** Prints caller-supplied rows of packed bits ((width + 7) / 8 bytes a row):
 *  1B 33 00, then per row 1B 2A 00 n, the bytes and 0A, then 1B 32.
 *  \param handle an open connection's handle
 *  \param width dots per row, at least 1
 *  \param height number of rows, at least 1
 *  \param data height rows of (width + 7) / 8 bytes, no gap between rows
 *  \returns ZK_OK, ZK_ERR_PARAM or the first negative write result */
ZK_API int zk_print_image_data(int handle, int width, int height, const uint8_t *data);

/** Prints a 1-bit BMP file row by row, top row first, as
 *  zk_print_image_data() does (bottom-up and top-down files alike); width is
 *  the print width in dots (0 or less: the picture's own; never more than
 *  the stored row).
 *  \param handle an open connection's handle
 *  \param path path of the 1-bit BMP file
 *  \param width print width in dots; 0 or less: the picture's own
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
 *  \param image_path path of the picture file
 *  \param threshold grey values below it become dots; 0 or less means 128
 *  \param width_bytes receives the bytes per row
 *  \param height receives the number of rows
 *  \param data_len receives the number of bytes
 *  \returns a malloc block of *data_len bytes (release with free), or NULL */
ZK_API uint8_t *zk_convert_image_to_tspl_bitmap_binary(const char *image_path, int threshold,
                                                       int *width_bytes, int *height, int *data_len);

/** As zk_convert_image_to_tspl_bitmap_binary(), the bytes as uppercase
 *  hexadecimal text.
 *  \param image_path path of the picture file
 *  \param threshold grey values below it become dots; 0 or less means 128
 *  \param width_bytes receives the bytes per row
 *  \param height receives the number of rows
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

/** "SIZE w mm,h mm" and "GAP g mm,o mm"; w, h > 0, g, o >= 0.
 *  \param handle an open connection's handle
 *  \param width_mm label width in mm, > 0
 *  \param height_mm label height in mm, > 0
 *  \param gap_mm gap between labels in mm, >= 0
 *  \param gap_offset_mm gap offset in mm, >= 0 */
ZK_API int zk_tspl_set_page_size(int handle, int width_mm, int height_mm, int gap_mm, int gap_offset_mm);
/** "SPEED s", "DENSITY d", "DIRECTION r"; s 1..12, d 0..15, r 0..1.
 *  \param handle an open connection's handle
 *  \param speed print speed, 1..12
 *  \param density print density, 0..15
 *  \param direction 0 or 1 */
ZK_API int zk_tspl_set_print_param(int handle, int speed, int density, int direction);
/** "CLS".
 *  \param handle an open connection's handle */
ZK_API int zk_tspl_clear(int handle);
/** "REFERENCE x,y"; x, y >= 0.
 *  \param handle an open connection's handle
 *  \param x reference point, dots from the left, >= 0
 *  \param y reference point, dots from the top, >= 0 */
ZK_API int zk_tspl_set_reference(int handle, int x, int y);
/** "TEXT x,y,"font",rotation,xm,ym,"text"" with the text in GBK;
 *  rotation 0..270, multipliers 1..10.
 *  \param handle an open connection's handle
 *  \param x dots from the left, >= 0
 *  \param y dots from the top, >= 0
 *  \param font printer font name, e.g. "3"
 *  \param rotation degrees, 0..270
 *  \param x_multiplier horizontal magnification, 1..10
 *  \param y_multiplier vertical magnification, 1..10
 *  \param text NUL-terminated UTF-8 text */
ZK_API int zk_tspl_draw_text(int handle, int x, int y, const char *font, int rotation,
                             int x_multiplier, int y_multiplier, const char *text);
/** "BARCODE x,y,"type",height,readable,rotation,narrow,wide,"content"";
 *  height > 0, readable 0..1, rotation 0..270, narrow 1..10, wide 1..30.
 *  \param handle an open connection's handle
 *  \param x dots from the left, >= 0
 *  \param y dots from the top, >= 0
 *  \param code_type barcode type, e.g. "128"
 *  \param height bar height in dots, > 0
 *  \param readable human-readable text setting, 0..1
 *  \param rotation degrees, 0..270
 *  \param narrow narrow bar width, 1..10
 *  \param wide wide bar width, 1..30
 *  \param content the barcode content */
ZK_API int zk_tspl_draw_barcode(int handle, int x, int y, const char *code_type, int height,
                                int readable, int rotation, int narrow, int wide, const char *content);
/** "QRCODE x,y,ecc,cell,A,0,M1,S1,"content"", content unconverted;
 *  cell_width 1..10.
 *  \param handle an open connection's handle
 *  \param x dots from the left, >= 0
 *  \param y dots from the top, >= 0
 *  \param ecc_level error correction, "L", "M", "Q" or "H"
 *  \param cell_width module width in dots, 1..10
 *  \param content NUL-terminated text, sent unconverted */
ZK_API int zk_tspl_draw_qrcode(int handle, int x, int y, const char *ecc_level, int cell_width,
                               const char *content);
/** "BITMAP x,y,width_bytes,height,mode,hex_data"; mode 0..2.
 *  \param handle an open connection's handle
 *  \param x dots from the left, >= 0
 *  \param y dots from the top, >= 0
 *  \param width_bytes bytes per row, > 0
 *  \param height number of rows, > 0
 *  \param mode BITMAP mode, 0..2 (0 overwrite, 1 OR, 2 XOR)
 *  \param hex_data the bitmap as hexadecimal text (see
 *  zk_convert_image_to_tspl_bitmap()) */
ZK_API int zk_tspl_draw_bitmap(int handle, int x, int y, int width_bytes, int height, int mode,
                               const char *hex_data);
/** "PRINT sets,copies"; both > 0.
 *  \param handle an open connection's handle
 *  \param sets number of label sets, > 0
 *  \param copies copies of each label, > 0 */
ZK_API int zk_tspl_print(int handle, int sets, int copies);

/* ------------------------------------------------------------------------ */
/** \name TSPL buffered commands
 *  Twins of the immediate commands that append to a buffer; the same checks
 *  and string rules. \returns ZK_ERR_PARAM for refused arguments (nothing
 *  appended), ZK_ERR_RESOURCE for a failed GBK conversion or allocation,
 *  otherwise the result of the append (a multi-line builder stops at the
 *  first failed append, keeping the lines before it). */

/** "SIZE w mm,h mm" and "GAP g mm,o mm".
 *  \param buffer the command buffer to append to
 *  \param width_mm label width in mm, > 0
 *  \param height_mm label height in mm, > 0
 *  \param gap_mm gap between labels in mm, >= 0
 *  \param gap_offset_mm gap offset in mm, >= 0 */
ZK_API int zk_cmd_tspl_set_page_size(zk_command_buffer *buffer, int width_mm, int height_mm,
                                     int gap_mm, int gap_offset_mm);
/** "SPEED s", "DENSITY d", "DIRECTION r".
 *  \param buffer the command buffer to append to
 *  \param speed print speed, 1..12
 *  \param density print density, 0..15
 *  \param direction 0 or 1 */
ZK_API int zk_cmd_tspl_set_print_param(zk_command_buffer *buffer, int speed, int density, int direction);
/** "CLS".
 *  \param buffer the command buffer to append to */
ZK_API int zk_cmd_tspl_clear(zk_command_buffer *buffer);
/** "REFERENCE x,y".
 *  \param buffer the command buffer to append to
 *  \param x reference point, dots from the left, >= 0
 *  \param y reference point, dots from the top, >= 0 */
ZK_API int zk_cmd_tspl_set_reference(zk_command_buffer *buffer, int x, int y);
/** "SHIFT n"; n >= 0.
 *  \param buffer the command buffer to append to
 *  \param shift vertical shift in dots, >= 0 */
ZK_API int zk_cmd_tspl_set_shift(zk_command_buffer *buffer, int shift);
/** "TEXT ..." with the text in GBK.
 *  \param buffer the command buffer to append to
 *  \param x dots from the left, >= 0
 *  \param y dots from the top, >= 0
 *  \param font printer font name, e.g. "3"
 *  \param rotation degrees, 0..270
 *  \param x_multiplier horizontal magnification, 1..10
 *  \param y_multiplier vertical magnification, 1..10
 *  \param text NUL-terminated UTF-8 text */
ZK_API int zk_cmd_tspl_draw_text(zk_command_buffer *buffer, int x, int y, const char *font, int rotation,
                                 int x_multiplier, int y_multiplier, const char *text);
/** "BARCODE ..."; readable 0..4.
 *  \param buffer the command buffer to append to
 *  \param x dots from the left, >= 0
 *  \param y dots from the top, >= 0
 *  \param code_type barcode type, e.g. "128"
 *  \param height bar height in dots, > 0
 *  \param readable human-readable text setting, 0..4
 *  \param rotation degrees, 0..270
 *  \param narrow narrow bar width, 1..10
 *  \param wide wide bar width, 1..30
 *  \param content the barcode content */
ZK_API int zk_cmd_tspl_draw_barcode(zk_command_buffer *buffer, int x, int y, const char *code_type,
                                    int height, int readable, int rotation, int narrow, int wide,
                                    const char *content);
/** "QRCODE x,y,ecc,cell,A,0,M2,S7,"content"" with the content in GBK.
 *  \param buffer the command buffer to append to
 *  \param x dots from the left, >= 0
 *  \param y dots from the top, >= 0
 *  \param ecc_level error correction, "L", "M", "Q" or "H"
 *  \param cell_width module width in dots, 1..10
 *  \param content NUL-terminated UTF-8 text */
ZK_API int zk_cmd_tspl_draw_qrcode(zk_command_buffer *buffer, int x, int y, const char *ecc_level,
                                   int cell_width, const char *content);
/** "BAR x,y,width,height"; all >= 0.
 *  \param buffer the command buffer to append to
 *  \param x dots from the left, >= 0
 *  \param y dots from the top, >= 0
 *  \param width bar width in dots, >= 0
 *  \param height bar height in dots, >= 0 */
ZK_API int zk_cmd_tspl_draw_line(zk_command_buffer *buffer, int x, int y, int width, int height);
/** "BOX x,y,x_end,y_end,thickness"; x, y >= 0, x_end, y_end > 0.
 *  \param buffer the command buffer to append to
 *  \param x left edge, >= 0
 *  \param y top edge, >= 0
 *  \param x_end right edge, > 0
 *  \param y_end bottom edge, > 0
 *  \param thickness line thickness in dots */
ZK_API int zk_cmd_tspl_draw_box(zk_command_buffer *buffer, int x, int y, int x_end, int y_end, int thickness);
/** "BITMAP x,y,width_bytes,height,mode,hex_data".
 *  \param buffer the command buffer to append to
 *  \param x dots from the left, >= 0
 *  \param y dots from the top, >= 0
 *  \param width_bytes bytes per row, > 0
 *  \param height number of rows, > 0
 *  \param mode BITMAP mode, 0..2 (0 overwrite, 1 OR, 2 XOR)
 *  \param hex_data the bitmap as hexadecimal text (see
 *  zk_convert_image_to_tspl_bitmap()) */
ZK_API int zk_cmd_tspl_draw_bitmap(zk_command_buffer *buffer, int x, int y, int width_bytes, int height,
                                   int mode, const char *hex_data);
/** "BITMAP x,y,width_bytes,height,mode," followed by data_len raw bytes and
 *  no line end.
 *  \param buffer the command buffer to append to
 *  \param x dots from the left, >= 0
 *  \param y dots from the top, >= 0
 *  \param width_bytes bytes per row, > 0
 *  \param height number of rows, > 0
 *  \param mode BITMAP mode, 0..2 (0 overwrite, 1 OR, 2 XOR)
 *  \param bitmap the raw bitmap (see
 *  zk_convert_image_to_tspl_bitmap_binary())
 *  \param data_len number of bitmap bytes, > 0 */
ZK_API int zk_cmd_tspl_draw_bitmap_binary(zk_command_buffer *buffer, int x, int y, int width_bytes,
                                          int height, int mode, const uint8_t *bitmap, int data_len);
/** "PRINT sets,copies".
 *  \param buffer the command buffer to append to
 *  \param sets number of label sets, > 0
 *  \param copies copies of each label, > 0 */
ZK_API int zk_cmd_tspl_print(zk_command_buffer *buffer, int sets, int copies);

/* ------------------------------------------------------------------------ */
/** \name TSPL picture printing */

/** Converts a picture file and writes it as one hexadecimal BITMAP line.
 *  x, y and mode are checked after the conversion.
 *  \param handle an open connection's handle
 *  \param image_path path of the picture file
 *  \param x dots from the left, >= 0
 *  \param y dots from the top, >= 0
 *  \param threshold grey values below it become dots; 0 or less means 128
 *  \param mode BITMAP mode, 0..2 (0 overwrite, 1 OR, 2 XOR)
 *  \returns ZK_ERR_PARAM (NULL path, x or y negative, mode outside 0..2),
 *  ZK_ERR_RESOURCE (not convertible) or the result of the write */
ZK_API int zk_tspl_print_image_bitmap(int handle, const char *image_path, int x, int y,
                                      int threshold, int mode);

/** Converts a picture file and appends it as a raw-bytes BITMAP. x, y and
 *  mode are checked after the conversion.
 *  \param buffer the command buffer to append to
 *  \param image_path path of the picture file
 *  \param x dots from the left, >= 0
 *  \param y dots from the top, >= 0
 *  \param threshold grey values below it become dots; 0 or less means 128
 *  \param mode BITMAP mode, 0..2 (0 overwrite, 1 OR, 2 XOR)
 *  \returns ZK_ERR_PARAM (NULL path or buffer, x or y negative, mode outside
 *  0..2), ZK_ERR_RESOURCE (not convertible) or the result of the appends */
ZK_API int zk_cmd_tspl_print_image_bitmap(zk_command_buffer *buffer, const char *image_path, int x,
                                          int y, int threshold, int mode);

/* ------------------------------------------------------------------------ */
/** \name Pictures: dithering, fitting the paper, raster and TSPL layouts
 *
 *  One pipeline for three sources (a picture file, a picture file's bytes in
 *  memory, a caller's 8-bit grey plane) and two destinations (a connection,
 *  or a command buffer): the source becomes a grey plane (as the picture
 *  printers above form it: 0 black .. 255 white, transparent pixels white),
 *  the plane is scaled to the target width, reduced to dots by the chosen
 *  method and laid out for the printer. These functions print nothing on
 *  standard output.
 *
 *  Scaling is bicubic (a = -0.5, widened by the scale when shrinking), rows
 *  across first and then down, in 22-bit fixed point: the grey values of
 *  Pillow's Image.resize(..., BICUBIC) of the same plane. The pipeline
 *  works a block of ZK_RASTER_BLOCK_ROWS rows at a time, so the first block
 *  reaches a connection before the rest of the picture is scaled; a
 *  caller's plane is read in order as the blocks are made.
 *
 *  Reductions (zk_picture_options.dither):
 *  - ZK_DITHER_THRESHOLD: a dot where the grey value is below the threshold,
 *    the rule of the picture printers above.
 *  - ZK_DITHER_FLOYD_STEINBERG: error diffusion with the Floyd-Steinberg
 *    weights 7, 3, 5, 1 (/16), left to right on every row; a value of 128 or
 *    less (after the error) is a dot. The same dots as Pillow's
 *    Image.convert("1") of the same grey plane.
 *  - ZK_DITHER_ATKINSON: Atkinson's error diffusion (1/8 of the error to
 *    each of six neighbours, three quarters in all); a value below 128 is a
 *    dot.
 *  - ZK_DITHER_ORDERED: the 8 x 8 Bayer matrix M, a dot where
 *    128 x grey < 255 x (2 M + 1).
 *  The threshold applies to ZK_DITHER_THRESHOLD only.
 *
 *  Layouts (zk_picture_options.layout):
 *  - ZK_LAYOUT_BANDS: 24-dot bands as zk_print_image_1b2a() sends them
 *    (1B 63 00, 1B 2A 21 nL nH, three bytes a column, 0D), without the 1B 40
 *    ahead: the caller initialises the printer as it wants.
 *  - ZK_LAYOUT_RASTER: GS v 0 raster blocks for generic ESC/POS printers,
 *    1D 76 30 00 xL xH yL yH and the packed rows, at most ZK_RASTER_BLOCK_ROWS
 *    rows a block, so a long picture never needs one huge command.
 *  - ZK_LAYOUT_TSPL: one TSPL "BITMAP x,y,width_bytes,height,mode," command
 *    with the raw bitmap, as zk_cmd_tspl_draw_bitmap_binary() sends it.
 *
 *  To a connection, the layout goes out in writes of at most
 *  ZK_RASTER_BLOCK_ROWS rows of the picture each (a raster block, ten bands,
 *  or that many bitmap rows), and the progress callback, when set, is called
 *  after each; a failed write ends the picture (what went before stays
 *  sent). To a command buffer, the whole layout is appended at once, or
 *  nothing. Every argument and option is checked, the picture decoded and
 *  the memory for all its blocks taken before anything is sent or queued. The limits of
 *  picture files above hold for every source and for the scaled picture.
 *
 *  Results: ZK_OK; ZK_ERR_PARAM for a refused argument or option, a record
 *  whose struct_size is smaller than this first version's, an undecodable
 *  or unsupported picture, or a picture that scales to no row; ZK_ERR_RESOURCE
 *  when memory cannot be had or a picture (also once scaled) is beyond the
 *  limits; ZK_ERR_WRITE when a write fails (an unknown handle included). */

#define ZK_DITHER_THRESHOLD       0 /**< the threshold rule */
#define ZK_DITHER_FLOYD_STEINBERG 1 /**< Floyd-Steinberg error diffusion */
#define ZK_DITHER_ATKINSON        2 /**< Atkinson error diffusion */
#define ZK_DITHER_ORDERED         3 /**< ordered dither, 8 x 8 Bayer matrix */

#define ZK_LAYOUT_BANDS  0 /**< 24-dot ESC * bands, the library's dialect */
#define ZK_LAYOUT_RASTER 1 /**< GS v 0 raster blocks, generic ESC/POS */
#define ZK_LAYOUT_TSPL   2 /**< one TSPL BITMAP command */

/** Most rows in one GS v 0 block, and in one write of a picture. */
#define ZK_RASTER_BLOCK_ROWS 240

/** Called after each write of a picture to a connection, and once when a
 *  picture has been queued in a buffer. */
typedef void (*zk_picture_progress)(void *user_data, int rows_done, int rows_total);

/** How a picture is fitted, reduced and laid out. Fill it with
 *  zk_picture_options_init(), then change the fields wanted: later versions
 *  of the library add fields at the end, and struct_size tells the library
 *  which of them the caller knows (fields it does not know keep their
 *  defaults). */
typedef struct zk_picture_options {
    uint32_t struct_size;         /**< sizeof(zk_picture_options), set by zk_picture_options_init() */
    int dither;                   /**< ZK_DITHER_... (default ZK_DITHER_THRESHOLD) */
    int threshold;                /**< ZK_DITHER_THRESHOLD: 1..255, 0 means 128 (default 0) */
    int width;                    /**< target width in dots, 0..16384: 0 the picture's own (default 0) */
    int scale_up;                 /**< non-zero: a narrower picture is scaled up to width (default 0) */
    int layout;                   /**< ZK_LAYOUT_... (default ZK_LAYOUT_BANDS) */
    int x;                        /**< ZK_LAYOUT_TSPL: dots from the left, >= 0 (default 0) */
    int y;                        /**< ZK_LAYOUT_TSPL: dots from the top, >= 0 (default 0) */
    int tspl_mode;                /**< ZK_LAYOUT_TSPL: BITMAP mode 0..2 (default 0) */
    zk_picture_progress progress; /**< called as described above, or NULL (default) */
    void *progress_data;          /**< passed to progress as it is */
} zk_picture_options;

/** Fills *options with the defaults and struct_size with
 *  sizeof(zk_picture_options); NULL is accepted.
 *  \param options the record to fill, or NULL */
ZK_API void zk_picture_options_init(zk_picture_options *options);

/** Prints a picture file (the formats above).
 *  \param handle an open connection's handle
 *  \param image_path path of the picture file
 *  \param options how to fit, reduce and lay it out
 *  \returns as described for this section */
ZK_API int zk_print_picture_file(int handle, const char *image_path, const zk_picture_options *options);

/** Prints a picture file's bytes held in memory (the formats above).
 *  \param handle an open connection's handle
 *  \param data the whole picture file
 *  \param size number of bytes, at least 1
 *  \param options how to fit, reduce and lay it out
 *  \returns as described for this section */
ZK_API int zk_print_picture_memory(int handle, const uint8_t *data, size_t size,
                                   const zk_picture_options *options);

/** Prints a caller's 8-bit grey plane: height rows of width bytes, 0 black
 *  .. 255 white, each row stride bytes after the one before.
 *  \param handle an open connection's handle
 *  \param grey the first row's first byte
 *  \param width pixels a row, 1..16384
 *  \param height rows, 1..65536 (width x height at most 2^25)
 *  \param stride bytes from one row to the next, at least width
 *  \param options how to fit, reduce and lay it out
 *  \returns as described for this section */
ZK_API int zk_print_picture_grey(int handle, const uint8_t *grey, int width, int height, int stride,
                                 const zk_picture_options *options);

/** As zk_print_picture_file(), appended to a command buffer.
 *  \param buffer the command buffer to append to
 *  \param image_path path of the picture file
 *  \param options how to fit, reduce and lay it out
 *  \returns as described for this section */
ZK_API int zk_cmd_picture_file(zk_command_buffer *buffer, const char *image_path,
                               const zk_picture_options *options);

/** As zk_print_picture_memory(), appended to a command buffer.
 *  \param buffer the command buffer to append to
 *  \param data the whole picture file
 *  \param size number of bytes, at least 1
 *  \param options how to fit, reduce and lay it out
 *  \returns as described for this section */
ZK_API int zk_cmd_picture_memory(zk_command_buffer *buffer, const uint8_t *data, size_t size,
                                 const zk_picture_options *options);

/** As zk_print_picture_grey(), appended to a command buffer.
 *  \param buffer the command buffer to append to
 *  \param grey the first row's first byte
 *  \param width pixels a row, 1..16384
 *  \param height rows, 1..65536 (width x height at most 2^25)
 *  \param stride bytes from one row to the next, at least width
 *  \param options how to fit, reduce and lay it out
 *  \returns as described for this section */
ZK_API int zk_cmd_picture_grey(zk_command_buffer *buffer, const uint8_t *grey, int width, int height,
                               int stride, const zk_picture_options *options);

/* ------------------------------------------------------------------------ */
/** \name Printer models
 *  The library knows a table of printer models: its own printers (the
 *  model "zekora", which every buffer and connection has until another is
 *  chosen) and ordinary ESC/POS printers, Epson TM-class and the
 *  Chinese-market 58 and 80 mm printers that copy them. A model says how
 *  text is encoded (code pages and their ESC t numbers, the Chinese
 *  two-byte mode, the UTF-8 mode), which cutter, symbols and status
 *  commands it has and how wide its paper is. The functions of the next
 *  sections send what the model of their buffer or connection reads; the
 *  functions of the sections before send the library's own command set
 *  whatever the model. */

#define ZK_LANGUAGE_ZEKORA 0 /**< the library's own command set */
#define ZK_LANGUAGE_ESCPOS 1 /**< generic ESC/POS */

#define ZK_CUTTER_FULL    1 /**< cutter bit: cuts through */
#define ZK_CUTTER_PARTIAL 2 /**< cutter bit: leaves a point uncut */

#define ZK_PICTURES_COLUMNS 0 /**< pictures as ESC * columns */
#define ZK_PICTURES_RASTER  1 /**< pictures as GS v 0 raster blocks */

#define ZK_STATUS_ESC_V    1 /**< answers ESC v with one byte */
#define ZK_STATUS_DLE_EOT  2 /**< answers DLE EOT 1..4 in real time */
#define ZK_STATUS_AUTO     4 /**< sends automatic status back (GS a) */
#define ZK_STATUS_GS_R     8 /**< answers GS r 1 and 2 */

/** What the table says of one model. The strings are static. */
typedef struct zk_model_info {
    const char *name;        /**< the model's name, as zk_cmd_set_model() takes it */
    const char *description; /**< one line: what it is */
    const char *sources;     /**< where the row's facts come from */
    int language;            /**< ZK_LANGUAGE_ZEKORA or ZK_LANGUAGE_ESCPOS */
    int dots_58mm;           /**< dots a line on 58 mm paper, 0 when it takes none */
    int dots_80mm;           /**< dots a line on 80 mm paper, 0 when it takes none */
    int font_a_width;        /**< font A cell, dots (columns = dots a line / width) */
    int font_a_height;
    int font_b_width;        /**< font B cell, dots */
    int font_b_height;
    int code_page_count;     /**< pages listed by zk_model_code_page() */
    int starts_chinese;      /**< 1: reads two-byte GB18030 (GBK) text at power-on */
    int chinese_mode;        /**< 1: has the two-byte Chinese mode (FS & / FS .) */
    int utf8_mode;           /**< 1: has the UTF-8 mode (FS ( C) */
    int cutter;              /**< ZK_CUTTER_ bits, 0: none */
    int qr_code;             /**< 1: prints QR codes (GS ( k) */
    int pdf417;              /**< 1: prints PDF417 (GS ( k) */
    int pictures;            /**< ZK_PICTURES_COLUMNS or ZK_PICTURES_RASTER */
    int status_commands;     /**< ZK_STATUS_ bits */
    int buzzer;              /**< 1: has a buzzer (ESC B n t) */
} zk_model_info;

/** The number of models in the table.
 *  \returns at least 1 */
ZK_API int zk_model_count(void);

/** Describes the model at a position of the table.
 *  \param index 0 .. zk_model_count() - 1
 *  \param info receives the description
 *  \returns ZK_OK, or ZK_ERR_PARAM for a bad index or a NULL info */
ZK_API int zk_get_model_info(int index, zk_model_info *info);

/** Finds a model by name.
 *  \param name a model's name, such as "epson-tm-t20iii"
 *  \returns its index (0 or more), or ZK_ERR_PARAM for an unknown or NULL name */
ZK_API int zk_find_model(const char *name);

/** Names a code page a model holds and the ESC t number it has there.
 *  Pages are listed in the order the text encoder tries them.
 *  \param model a model's index
 *  \param page 0 .. code_page_count - 1
 *  \param name receives the page's name as Python's codecs know it
 *         ("cp437", "cp1252", "iso8859-15", ...); may be NULL
 *  \param number receives the ESC t number; may be NULL
 *  \returns ZK_OK, or ZK_ERR_PARAM for a bad index */
ZK_API int zk_model_code_page(int model, int page, const char **name, int *number);

/** Chooses the printer model of a command buffer: the builders of the next
 *  sections then append what that model reads. Kept until the buffer is
 *  destroyed or another model is chosen.
 *  \param buffer a command buffer
 *  \param model a model's name
 *  \returns ZK_OK, ZK_ERR_PARAM for a NULL buffer or an unknown name (the
 *           model is then unchanged), ZK_ERR_RESOURCE without memory */
ZK_API int zk_cmd_set_model(zk_command_buffer *buffer, const char *model);

/** Chooses the printer model of an open connection, as zk_cmd_set_model()
 *  does for a buffer. Kept until the connection is closed.
 *  \param handle an open connection's handle
 *  \param model a model's name
 *  \returns ZK_OK, or ZK_ERR_PARAM for an unknown handle or name */
ZK_API int zk_set_model(int handle, const char *model);

/** Names the model of a buffer or a connection.
 *  \param buffer a command buffer, or NULL to ask for the connection
 *  \param handle the connection's handle when buffer is NULL
 *  \returns the model's name (static), or NULL for an unknown handle */
ZK_API const char *zk_get_model_name(const zk_command_buffer *buffer, int handle);

/* ------------------------------------------------------------------------ */
/** \name Text for the model
 *  Text is given in UTF-8 and encoded for the model. On the library's own
 *  printers it is GBK, as with zk_cmd_add_text_gbk(). On ESC/POS models
 *  each character goes to the first of the model's code pages that holds
 *  it; ESC t is sent where the page changes (and once at the start of a
 *  text that needs a page, since the printer may be on any). Chinese,
 *  Japanese and Korean characters go out in the two-byte mode (FS & ...
 *  FS .) on models that have it; models with a UTF-8 mode get FS ( C and
 *  the text as it is. ASCII goes out unchanged on every model.
 *
 *  In ZK_TEXT_STRICT a character that no page of the model holds, or bytes
 *  that are no UTF-8, refuse the whole text with ZK_ERR_PARAM and nothing
 *  is sent or queued. In ZK_TEXT_LOSSY each such character becomes "?"
 *  and is counted. */

#define ZK_TEXT_STRICT 0 /**< refuse a text with a character the model lacks */
#define ZK_TEXT_LOSSY  1 /**< print "?" for it and count it */

/** Appends a text encoded for the buffer's model (no line end is added).
 *  \param buffer the command buffer to append to
 *  \param text NUL-terminated UTF-8, not empty
 *  \param mode ZK_TEXT_STRICT or ZK_TEXT_LOSSY
 *  \param replaced receives the number of characters printed as "?" (may be
 *         NULL; 0 in strict mode)
 *  \returns ZK_OK; ZK_ERR_PARAM for a NULL or empty text, a bad mode or, in
 *           strict mode, a character the model cannot print;
 *           ZK_ERR_RESOURCE without memory or conversion */
ZK_API int zk_cmd_add_text(zk_command_buffer *buffer, const char *text, int mode, int *replaced);

/** As zk_cmd_add_text(), written to a connection in one write.
 *  \param handle an open connection's handle
 *  \param text NUL-terminated UTF-8, not empty
 *  \param mode ZK_TEXT_STRICT or ZK_TEXT_LOSSY
 *  \param replaced as for zk_cmd_add_text()
 *  \returns as zk_cmd_add_text(), or the failed write's result */
ZK_API int zk_write_text(int handle, const char *text, int mode, int *replaced);

/* ------------------------------------------------------------------------ */
/** \name Print settings, paper and peripherals for the model
 *  Each builder appends one command for the buffer's model and each direct
 *  function writes it with one write; on the library's own printers the
 *  command is theirs (size 1B 58, underline 1B 2E, cut 1B 69 / 1B 6D),
 *  on ESC/POS models the standard one. Arguments are checked first: a bad
 *  one is ZK_ERR_PARAM and nothing is sent or queued. The direct functions
 *  pass a failed write's result on. Alignment (zk_cmd_set_alignment),
 *  white on black (zk_cmd_set_reverse) and feeding lines
 *  (zk_cmd_feed_lines) are the same on every model. */

/** Character size: GS ! n (1D 21), the width and height factors.
 *  \param buffer the command buffer to append to
 *  \param width 1..8
 *  \param height 1..8
 *  \returns ZK_OK, ZK_ERR_PARAM or the append's result */
ZK_API int zk_cmd_set_char_size(zk_command_buffer *buffer, int width, int height);
/** As zk_cmd_set_char_size(), written to a connection.
 *  \param handle an open connection's handle
 *  \param width 1..8
 *  \param height 1..8
 *  \returns ZK_OK, ZK_ERR_PARAM or the write's result */
ZK_API int zk_set_char_size(int handle, int width, int height);

/** Emphasis: ESC E n (1B 45); the library's printers take 1B 21 08 / 00.
 *  \param buffer the command buffer to append to
 *  \param on 1 on, 0 off
 *  \returns ZK_OK, ZK_ERR_PARAM or the append's result */
ZK_API int zk_cmd_set_emphasis(zk_command_buffer *buffer, int on);
/** As zk_cmd_set_emphasis(), written to a connection.
 *  \param handle an open connection's handle
 *  \param on 1 on, 0 off
 *  \returns ZK_OK, ZK_ERR_PARAM or the write's result */
ZK_API int zk_set_emphasis(int handle, int on);

/** Underline: ESC - n (1B 2D): 0 off, 1 one dot, 2 two dots thick. The
 *  library's printers (1B 2E) have one thickness: 2 is sent as 1.
 *  \param buffer the command buffer to append to
 *  \param thickness 0..2
 *  \returns ZK_OK, ZK_ERR_PARAM or the append's result */
ZK_API int zk_cmd_set_underline_mode(zk_command_buffer *buffer, int thickness);
/** As zk_cmd_set_underline_mode(), written to a connection.
 *  \param handle an open connection's handle
 *  \param thickness 0..2
 *  \returns ZK_OK, ZK_ERR_PARAM or the write's result */
ZK_API int zk_set_underline_mode(int handle, int thickness);

/** Upside-down printing: ESC { n (1B 7B); the library's printers rotate by
 *  180 degrees (1C 49 02 / 00).
 *  \param buffer the command buffer to append to
 *  \param on 1 on, 0 off
 *  \returns ZK_OK, ZK_ERR_PARAM or the append's result */
ZK_API int zk_cmd_set_upside_down(zk_command_buffer *buffer, int on);
/** As zk_cmd_set_upside_down(), written to a connection.
 *  \param handle an open connection's handle
 *  \param on 1 on, 0 off
 *  \returns ZK_OK, ZK_ERR_PARAM or the write's result */
ZK_API int zk_set_upside_down(int handle, int on);

/** Line spacing: ESC 3 n (1B 33) in dots, or the default (ESC 2, 1B 32).
 *  \param buffer the command buffer to append to
 *  \param dots 0..255, or -1 for the default
 *  \returns ZK_OK, ZK_ERR_PARAM or the append's result */
ZK_API int zk_cmd_set_line_height(zk_command_buffer *buffer, int dots);
/** As zk_cmd_set_line_height(), written to a connection.
 *  \param handle an open connection's handle
 *  \param dots 0..255, or -1 for the default
 *  \returns ZK_OK, ZK_ERR_PARAM or the write's result */
ZK_API int zk_set_line_height(int handle, int dots);

#define ZK_CUT_FULL    0 /**< cut through */
#define ZK_CUT_PARTIAL 1 /**< leave a point uncut */

/** Cuts the paper: GS V m (1D 56 0 or 1), or with feed_dots > 0 GS V 65 n /
 *  66 n (feed n dots, then cut). A model that only cuts partially gets a
 *  partial cut for ZK_CUT_FULL. A model without a cutter gets the feed
 *  alone (ESC J n), or nothing for feed_dots 0, and the call succeeds. The
 *  library's printers get 1B 69 or 1B 6D, after ESC J n when feed_dots > 0.
 *  \param buffer the command buffer to append to
 *  \param mode ZK_CUT_FULL or ZK_CUT_PARTIAL
 *  \param feed_dots 0..255
 *  \returns ZK_OK, ZK_ERR_PARAM or the append's result */
ZK_API int zk_cmd_cut(zk_command_buffer *buffer, int mode, int feed_dots);
/** As zk_cmd_cut(), written to a connection.
 *  \param handle an open connection's handle
 *  \param mode ZK_CUT_FULL or ZK_CUT_PARTIAL
 *  \param feed_dots 0..255
 *  \returns ZK_OK, ZK_ERR_PARAM or the write's result */
ZK_API int zk_cut(int handle, int mode, int feed_dots);

/** Opens the cash drawer: ESC p m t1 t2 (1B 70), a pulse on connector pin
 *  2 or 5, on for on_ms and off for off_ms (sent in 2 ms steps, rounded
 *  up). The same on every model.
 *  \param buffer the command buffer to append to
 *  \param pin 2 or 5
 *  \param on_ms 2..510
 *  \param off_ms 2..510
 *  \returns ZK_OK, ZK_ERR_PARAM or the append's result */
ZK_API int zk_cmd_open_drawer(zk_command_buffer *buffer, int pin, int on_ms, int off_ms);
/** As zk_cmd_open_drawer(), written to a connection.
 *  \param handle an open connection's handle
 *  \param pin 2 or 5
 *  \param on_ms 2..510
 *  \param off_ms 2..510
 *  \returns ZK_OK, ZK_ERR_PARAM or the write's result */
ZK_API int zk_open_drawer(int handle, int pin, int on_ms, int off_ms);

/** Sounds the buzzer: ESC B n t (1B 42), n beeps of t x 50 ms, on models
 *  that have one (zk_model_info.buzzer).
 *  \param buffer the command buffer to append to
 *  \param times 1..9
 *  \param duration 1..9, in 50 ms steps
 *  \returns ZK_OK, ZK_ERR_PARAM (also for a model without a buzzer) or the
 *           append's result */
ZK_API int zk_cmd_beep(zk_command_buffer *buffer, int times, int duration);
/** As zk_cmd_beep(), written to a connection.
 *  \param handle an open connection's handle
 *  \param times 1..9
 *  \param duration 1..9, in 50 ms steps
 *  \returns ZK_OK, ZK_ERR_PARAM or the write's result */
ZK_API int zk_beep(int handle, int times, int duration);

/* ------------------------------------------------------------------------ */
/** \name Barcodes and two-dimensional symbols for the model
 *  Barcodes go out as GS k m n data (1D 6B), the length byte always sent;
 *  their height, module width and text position are set with
 *  zk_cmd_set_barcode_height(), _width() and _hri_position(). The data are
 *  checked for the symbology first: invalid data are ZK_ERR_PARAM and
 *  nothing is sent or queued.
 *  - UPC-A takes 11 or 12 digits, EAN-13 12 or 13, EAN-8 7 or 8: the check
 *    digit is computed when left out and checked when given. UPC-E takes
 *    its 6 digits, or 7 or 8 with the number system 0 (and check digit).
 *  - ITF takes an even number of digits, at least 2.
 *  - CODE39: digits, A-Z, space and - . $ / + %. CODABAR: digits and
 *    - $ : / . +, started and ended by one of A-D. CODE93: ASCII.
 *  - CODE128: any ASCII text; the code sets (A, B, C) are chosen for the
 *    shortest symbol. GS1-128: element strings with their application
 *    identifiers in parentheses, "(01)09501101530003(17)250101(10)ABC";
 *    the parentheses are not encoded and FNC1 is placed as the standard
 *    asks (at the start and after each variable-length field).
 *  At most 255 bytes go in one symbol. */

#define ZK_BARCODE_UPC_A   0
#define ZK_BARCODE_UPC_E   1
#define ZK_BARCODE_EAN13   2
#define ZK_BARCODE_EAN8    3
#define ZK_BARCODE_CODE39  4
#define ZK_BARCODE_ITF     5
#define ZK_BARCODE_CODABAR 6
#define ZK_BARCODE_CODE93  7
#define ZK_BARCODE_CODE128 8
#define ZK_BARCODE_GS1_128 9

/** Appends a barcode of the given symbology.
 *  \param buffer the command buffer to append to
 *  \param symbology one of ZK_BARCODE_
 *  \param data NUL-terminated data, as described above
 *  \returns ZK_OK, ZK_ERR_PARAM or the append's result */
ZK_API int zk_cmd_barcode(zk_command_buffer *buffer, int symbology, const char *data);
/** As zk_cmd_barcode(), written to a connection in one write.
 *  \param handle an open connection's handle
 *  \param symbology one of ZK_BARCODE_
 *  \param data NUL-terminated data
 *  \returns ZK_OK, ZK_ERR_PARAM or the write's result */
ZK_API int zk_write_barcode(int handle, int symbology, const char *data);

/** Appends a QR code (model 2) through GS ( k: module size, error level,
 *  store, print. Data longer than the largest symbol of the level holds
 *  (2953, 2331, 1663, 1273 bytes for L, M, Q, H) are refused.
 *  \param buffer the command buffer to append to
 *  \param data the bytes to encode
 *  \param length 1 .. the level's capacity
 *  \param module_size dots a module, 1..16
 *  \param error_level 0 L, 1 M, 2 Q, 3 H
 *  \returns ZK_OK, ZK_ERR_PARAM (also for a model without QR codes) or the
 *           append's result */
ZK_API int zk_cmd_qr_code(zk_command_buffer *buffer, const uint8_t *data, int length, int module_size,
                          int error_level);
/** As zk_cmd_qr_code(), written to a connection in one write.
 *  \param handle an open connection's handle
 *  \param data the bytes to encode
 *  \param length 1 .. the level's capacity
 *  \param module_size dots a module, 1..16
 *  \param error_level 0 L, 1 M, 2 Q, 3 H
 *  \returns ZK_OK, ZK_ERR_PARAM or the write's result */
ZK_API int zk_write_qr_code(int handle, const uint8_t *data, int length, int module_size, int error_level);

/** Appends a PDF417 symbol through GS ( k: columns, module width, row
 *  height, error level, store, print.
 *  \param buffer the command buffer to append to
 *  \param data the bytes to encode
 *  \param length 1..1024
 *  \param columns data columns, 0 (the printer chooses) or 1..30
 *  \param module_width dots, 2..8
 *  \param row_height module widths a row, 2..8
 *  \param error_level 0..8
 *  \returns ZK_OK, ZK_ERR_PARAM (also for a model without PDF417) or the
 *           append's result */
ZK_API int zk_cmd_pdf417(zk_command_buffer *buffer, const uint8_t *data, int length, int columns,
                         int module_width, int row_height, int error_level);
/** As zk_cmd_pdf417(), written to a connection in one write.
 *  \param handle an open connection's handle
 *  \param data the bytes to encode
 *  \param length 1..1024
 *  \param columns 0 or 1..30
 *  \param module_width 2..8
 *  \param row_height 2..8
 *  \param error_level 0..8
 *  \returns ZK_OK, ZK_ERR_PARAM or the write's result */
ZK_API int zk_write_pdf417(int handle, const uint8_t *data, int length, int columns, int module_width,
                           int row_height, int error_level);

/* ------------------------------------------------------------------------ */
/** \name Real-time and automatic status
 *  The ESC/POS status commands, on models that answer them. DLE EOT n is
 *  answered at once, also while the printer is busy or offline; automatic
 *  status back (GS a) makes the printer send a four-byte message whenever
 *  what it watches changes. A status read keeps the automatic messages it
 *  meets for zk_read_auto_status(), so none is lost among other answers.
 *  The record may grow at its end: set size to sizeof(zk_realtime_status)
 *  and the library fills what fits in it. */

/** The printer's state as DLE EOT 1..4 or an automatic status message
 *  report it; each flag 0 or 1. */
typedef struct zk_realtime_status {
    int size;                   /**< set by the caller: sizeof(zk_realtime_status) */
    int online;                 /**< not offline */
    int drawer_open;            /**< drawer connector pin 3 high */
    int cover_open;             /**< the cover is open */
    int feed_button;            /**< the feed button is pressed */
    int paper_near_end;         /**< the paper roll is nearly used up */
    int paper_out;              /**< no paper: printing stopped */
    int waiting_recovery;       /**< waiting for online recovery */
    int recoverable_error;      /**< an error that clears itself or by command */
    int cutter_error;           /**< the autocutter failed */
    int unrecoverable_error;    /**< an error only a power cycle ends */
    int auto_recoverable_error; /**< e.g. the head too hot, clears by itself */
    uint8_t raw[4];             /**< the answers (DLE EOT 1, 2, 3, 4) or the message */
} zk_realtime_status;

/** Asks DLE EOT 1, 2, 3 and 4 and reads the four answers.
 *  \param handle an open connection's handle
 *  \param status receives the state; its size must be set
 *  \param timeout_ms how long to wait for each answer, 1..60000
 *  \returns ZK_OK; ZK_ERR_PARAM for a bad handle, record or time-out;
 *           ZK_ERR_WRITE when the question cannot be sent; ZK_ERR_READ when
 *           an answer does not come in time */
ZK_API int zk_get_realtime_status(int handle, zk_realtime_status *status, int timeout_ms);

/** Reads the four DLE EOT answers (or, with is_auto_message 1, one
 *  automatic status message) into a record, as the functions here do.
 *  \param bytes four bytes
 *  \param is_auto_message 0: DLE EOT 1..4 answers, 1: an automatic message
 *  \param status receives the state; its size must be set
 *  \returns ZK_OK, or ZK_ERR_PARAM when the bytes do not have the form */
ZK_API int zk_parse_realtime_status(const uint8_t *bytes, int is_auto_message, zk_realtime_status *status);

#define ZK_AUTO_STATUS_DRAWER 1 /**< report the drawer */
#define ZK_AUTO_STATUS_ONLINE 2 /**< report online / offline */
#define ZK_AUTO_STATUS_ERRORS 4 /**< report errors */
#define ZK_AUTO_STATUS_PAPER  8 /**< report the paper sensors */

/** Switches automatic status back on (or off with 0): GS a n (1D 61).
 *  \param handle an open connection's handle
 *  \param what ZK_AUTO_STATUS_ bits, 0 for off
 *  \returns ZK_OK, ZK_ERR_PARAM (also for a model that sends none) or the
 *           write's result */
ZK_API int zk_enable_auto_status(int handle, int what);

/** Gives the next automatic status message: one kept by an earlier read,
 *  or the next that comes within timeout_ms. Bytes that are no automatic
 *  message are skipped.
 *  \param handle an open connection's handle
 *  \param status receives the state; its size must be set
 *  \param timeout_ms 1..600000
 *  \returns ZK_OK; ZK_ERR_PARAM; ZK_ERR_READ when none came in time or
 *           the read failed */
ZK_API int zk_read_auto_status(int handle, zk_realtime_status *status, int timeout_ms);

/* ------------------------------------------------------------------------ */
/** \name Measuring and laying out text for the model
 *  Text is measured in the printer's column grid as the model prints it:
 *  a character a code page holds takes one column, a two-byte character
 *  (Chinese on the Chinese-market models, every GBK character other than
 *  ASCII on the library's own printers, é included) two, a wide character
 *  in the UTF-8 mode two and a combining mark none; one the model cannot
 *  print counts as the "?" it becomes; control characters take none. A
 *  line holds zk_line_columns() columns for a paper, font and width
 *  factor (double width halves them).
 *
 *  The layout builders take the line's width in columns and append whole
 *  lines, each ended by 0A, encoded as zk_cmd_add_text() does: in
 *  ZK_TEXT_STRICT a line the model cannot print refuses the whole call,
 *  and nothing is queued or sent. Wrapping keeps words whole where they
 *  fit and breaks a longer word at the line's end; Chinese and Japanese
 *  text breaks between any two characters, but a line never begins with
 *  closing punctuation (、。，）」 ...) nor ends with opening punctuation
 *  (（「 ...) where the break can move; spaces at a break are dropped and a
 *  line feed in the text ends a line. */

#define ZK_FONT_A 0 /**< font A (12 x 24 dots on most models) */
#define ZK_FONT_B 1 /**< font B (9 x 17 dots) */

/** The columns a text takes on one line of the model.
 *  \param model a model's name
 *  \param text NUL-terminated UTF-8
 *  \returns the columns (0 or more), ZK_ERR_PARAM for an unknown model or a
 *           NULL text, ZK_ERR_RESOURCE without memory */
ZK_API int zk_text_columns(const char *model, const char *text);

/** The columns a line of the model holds.
 *  \param model a model's name
 *  \param paper_mm 58 or 80
 *  \param font ZK_FONT_A or ZK_FONT_B
 *  \param width_factor the character width, 1..8 (zk_cmd_set_char_size)
 *  \returns the columns, or ZK_ERR_PARAM (also for a paper the model
 *           does not take) */
ZK_API int zk_line_columns(const char *model, int paper_mm, int font, int width_factor);

/** The widest beginning of a text, in whole characters, that fits a
 *  number of columns.
 *  \param model a model's name
 *  \param text NUL-terminated UTF-8
 *  \param columns 0 or more
 *  \param bytes receives the beginning's length in bytes of text (may be NULL)
 *  \returns the columns the beginning takes, or ZK_ERR_PARAM / ZK_ERR_RESOURCE */
ZK_API int zk_fit_text(const char *model, const char *text, int columns, size_t *bytes);

/** Where a text's lines begin and end when it is wrapped at a width, as
 *  zk_cmd_wrap_text() wraps it. */
typedef struct zk_text_line {
    size_t offset;  /**< the line's first byte in the text */
    size_t length;  /**< its bytes (the spaces and line feed at its break left out) */
    int columns;    /**< the columns it takes */
} zk_text_line;

/** Wraps a text at a width without encoding it: the lines' places in the
 *  text, for callers that lay out further themselves.
 *  \param model a model's name
 *  \param text NUL-terminated UTF-8
 *  \param columns the line's width, 1..1024
 *  \param lines receives the first max_lines lines (may be NULL when
 *         max_lines is 0)
 *  \param max_lines room in lines
 *  
eturns the number of lines the text wraps into (more than max_lines
 *           when they did not all fit), ZK_ERR_PARAM or ZK_ERR_RESOURCE */
ZK_API int zk_wrap_lines(const char *model, const char *text, int columns, zk_text_line *lines, int max_lines);

/** Appends a text wrapped into lines of at most columns columns.
 *  \param buffer the command buffer to append to
 *  \param text NUL-terminated UTF-8
 *  \param columns the line's width, 1..1024
 *  \param mode ZK_TEXT_STRICT or ZK_TEXT_LOSSY
 *  \returns ZK_OK, ZK_ERR_PARAM or ZK_ERR_RESOURCE */
ZK_API int zk_cmd_wrap_text(zk_command_buffer *buffer, const char *text, int columns, int mode);
/** As zk_cmd_wrap_text(), written to a connection in one write.
 *  \param handle an open connection's handle
 *  \param text NUL-terminated UTF-8
 *  \param columns the line's width, 1..1024
 *  \param mode ZK_TEXT_STRICT or ZK_TEXT_LOSSY
 *  \returns as zk_cmd_wrap_text(), or the write's result */
ZK_API int zk_write_wrapped_text(int handle, const char *text, int columns, int mode);

/** Appends a line with a left and a right part ("Total ...... 32.10"): the
 *  right part ends at the line's end and is kept whole; the left part
 *  wraps in what it leaves (a column between them), the right part on its
 *  last line. Between them go spaces, or the leader repeated with a space
 *  on each side.
 *  \param buffer the command buffer to append to
 *  \param left NUL-terminated UTF-8
 *  \param right NUL-terminated UTF-8, one line at most columns wide
 *  \param leader NULL or "" for spaces, else the text repeated (". ")
 *  \param columns the line's width, 1..1024
 *  \param mode ZK_TEXT_STRICT or ZK_TEXT_LOSSY
 *  \returns ZK_OK, ZK_ERR_PARAM or ZK_ERR_RESOURCE */
ZK_API int zk_cmd_text_row(zk_command_buffer *buffer, const char *left, const char *right, const char *leader,
                           int columns, int mode);
/** As zk_cmd_text_row(), written to a connection in one write.
 *  \param handle an open connection's handle
 *  \param left NUL-terminated UTF-8
 *  \param right NUL-terminated UTF-8
 *  \param leader NULL, "" or the leader
 *  \param columns the line's width, 1..1024
 *  \param mode ZK_TEXT_STRICT or ZK_TEXT_LOSSY
 *  \returns as zk_cmd_text_row(), or the write's result */
ZK_API int zk_write_text_row(int handle, const char *left, const char *right, const char *leader, int columns,
                             int mode);

#define ZK_RULE_SINGLE 0 /**< ─ (or - where the model lacks it) */
#define ZK_RULE_DOUBLE 1 /**< ═ (or =) */

/** Appends a rule across columns columns: box-drawing characters where the
 *  model prints them in one column, "-" or "=" where it does not.
 *  \param buffer the command buffer to append to
 *  \param columns 1..1024
 *  \param style ZK_RULE_SINGLE or ZK_RULE_DOUBLE
 *  \returns ZK_OK, ZK_ERR_PARAM or ZK_ERR_RESOURCE */
ZK_API int zk_cmd_rule(zk_command_buffer *buffer, int columns, int style);
/** As zk_cmd_rule(), written to a connection.
 *  \param handle an open connection's handle
 *  \param columns 1..1024
 *  \param style ZK_RULE_SINGLE or ZK_RULE_DOUBLE
 *  \returns ZK_OK, ZK_ERR_PARAM or the write's result */
ZK_API int zk_write_rule(int handle, int columns, int style);

#define ZK_ALIGN_LEFT   0
#define ZK_ALIGN_CENTER 1
#define ZK_ALIGN_RIGHT  2

#define ZK_OVERFLOW_WRAP     0 /**< a cell wider than its column wraps */
#define ZK_OVERFLOW_TRUNCATE 1 /**< it is cut at the column's end */
#define ZK_OVERFLOW_ELLIPSIS 2 /**< it is cut and ends in "…" (or ".") */

/** One column of a table: a width in columns, or a share of what the
 *  columns with widths leave (exactly one of the two above 0). */
typedef struct zk_table_column {
    int width;    /**< columns, or 0 */
    int share;    /**< a weight, or 0; shares need not add up to anything */
    int align;    /**< ZK_ALIGN_LEFT, _CENTER or _RIGHT */
    int overflow; /**< ZK_OVERFLOW_WRAP, _TRUNCATE or _ELLIPSIS */
} zk_table_column;

/** A table's columns on a line. Without a border the columns are gap
 *  columns apart; with one, a bar stands at each side and between them. */
typedef struct zk_table {
    int line_columns;               /**< the line's width, 1..1024 */
    int gap;                        /**< 0..16 columns between cells (no border) */
    int border;                     /**< 1: bars and box rules, 0: none */
    int column_count;               /**< 1..32 */
    const zk_table_column *columns; /**< column_count columns */
} zk_table;

/** Appends one row of a table: cell i spans spans[i] columns (1 when spans
 *  is NULL), columns no cell reaches are empty, and the row is as many
 *  lines high as its tallest cell. A cell takes its alignment and overflow
 *  from its first column; a NULL cell is empty.
 *  \param buffer the command buffer to append to
 *  \param table the table
 *  \param cells cell_count NUL-terminated UTF-8 texts
 *  \param spans cell_count spans, or NULL
 *  \param cell_count 1 .. the table's columns (the spans counted)
 *  \param mode ZK_TEXT_STRICT or ZK_TEXT_LOSSY
 *  \returns ZK_OK; ZK_ERR_PARAM when the table cannot be laid out (widths
 *           that do not fit the line, a column with neither or both of
 *           width and share, more cells than columns) or, strict, a cell
 *           cannot be printed; ZK_ERR_RESOURCE */
ZK_API int zk_cmd_table_row(zk_command_buffer *buffer, const zk_table *table, const char *const *cells,
                            const int *spans, int cell_count, int mode);
/** As zk_cmd_table_row(), written to a connection in one write.
 *  \param handle an open connection's handle
 *  \param table the table
 *  \param cells the cells
 *  \param spans the spans, or NULL
 *  \param cell_count the number of cells
 *  \param mode ZK_TEXT_STRICT or ZK_TEXT_LOSSY
 *  \returns as zk_cmd_table_row(), or the write's result */
ZK_API int zk_write_table_row(int handle, const zk_table *table, const char *const *cells, const int *spans,
                              int cell_count, int mode);

#define ZK_RULE_TOP    0 /**< above the first row */
#define ZK_RULE_MIDDLE 1 /**< between rows */
#define ZK_RULE_BOTTOM 2 /**< below the last row */

/** Appends a rule of the table's width: with a border, its corners and
 *  junctions where the bars are.
 *  \param buffer the command buffer to append to
 *  \param table the table
 *  \param position ZK_RULE_TOP, _MIDDLE or _BOTTOM
 *  \param style ZK_RULE_SINGLE or ZK_RULE_DOUBLE
 *  \returns ZK_OK, ZK_ERR_PARAM or ZK_ERR_RESOURCE */
ZK_API int zk_cmd_table_rule(zk_command_buffer *buffer, const zk_table *table, int position, int style);
/** As zk_cmd_table_rule(), written to a connection.
 *  \param handle an open connection's handle
 *  \param table the table
 *  \param position ZK_RULE_TOP, _MIDDLE or _BOTTOM
 *  \param style ZK_RULE_SINGLE or ZK_RULE_DOUBLE
 *  \returns ZK_OK, ZK_ERR_PARAM or the write's result */
ZK_API int zk_write_table_rule(int handle, const zk_table *table, int position, int style);

#ifdef __cplusplus
}
#endif

#endif /* ZEKORA_H */
