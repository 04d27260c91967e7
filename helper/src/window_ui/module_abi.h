/* The boundary between quor-helper and its window module (quor-window.so, beside the
 * program), which holds every line of GTK and WebKitGTK the helper runs. The helper loads
 * the module only in window mode, so browser mode and the short commands never map those
 * libraries.
 *
 * Plain C on purpose: only integers, C strings and function pointers cross, so no C++
 * object layout, allocator or exception has to match on both sides. Every function of
 * either side returns normally or ends the process; none lets an exception out. Strings
 * handed over are copied by the receiver before the call returns.
 *
 * The module exports one symbol, QUOR_WINDOW_ENTRY. The helper calls it once with its
 * ABI number and its half of the table; the module answers its own half, or NULL when the
 * numbers or sizes differ (a module left over from another build), and the helper then
 * shows the desktop in the browser. Change either table: raise QUOR_WINDOW_ABI. */
#ifndef QUOR_WINDOW_MODULE_ABI_H
#define QUOR_WINDOW_MODULE_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUOR_WINDOW_ABI 1u
#define QUOR_WINDOW_ENTRY "quor_window_open"
#define QUOR_WINDOW_MODULE "quor-window.so"

/* What the helper gives the module: its settings and its calls. */
struct quor_window_host {
    uint32_t abi;  /* QUOR_WINDOW_ABI */
    uint32_t size; /* sizeof(struct quor_window_host) */
    /* Opens an address in the user's browser. Any thread. */
    void (*open_browser)(const char* address);
    /* The desktop window was closed: stops the model runtime and ends the process with
     * status 0. Does not return. */
    void (*desktop_closed)(void);
    /* The Isolated window was closed (it is only hidden): stops the guest, away from the
     * calling GUI thread. */
    void (*isolated_closed)(void);
};

/* The events posted to the window loop. */
enum quor_window_event {
    QUOR_WINDOW_SHOW = 0,           /* show the desktop window, making it when there is none */
    QUOR_WINDOW_LOADED = 1,         /* a page has loaded; flag: 1 for the Isolated window */
    QUOR_WINDOW_ISOLATED = 2,       /* open (or bring forward) the Isolated window on address */
    QUOR_WINDOW_CLOSE_ISOLATED = 3, /* drop the Isolated window */
};

/* How the loop starts. */
struct quor_window_loop {
    uint16_t port;               /* the helper's own page: http://127.0.0.1:<port>/ */
    uint16_t isolated_port;      /* the Isolated guest's page */
    const char* first_address;   /* the desktop window's first page */
    const char* desktop_folder;  /* web data of the desktop window, made owner-only */
    const char* isolated_folder; /* web data of the Isolated window, made when it opens */
    int open_at_start;           /* make the desktop window as the loop starts */
    int windowed;                /* dropping the Isolated window brings the desktop back */
};

/* What the module gives the helper. */
struct quor_window_module {
    uint32_t abi;  /* QUOR_WINDOW_ABI */
    uint32_t size; /* sizeof(struct quor_window_module) */
    /* Opens the display, on the thread that will run the loop. 0 when no window can be
     * opened here. */
    int (*init)(void);
    /* Posts one event from any thread (address only for QUOR_WINDOW_ISOLATED, else NULL);
     * 0 when it could not be posted. */
    int (*post)(int event, int flag, const char* address);
    /* Runs the loop on the thread that called init; returns only if the loop ends. */
    void (*run)(const struct quor_window_loop* loop);
};

typedef const struct quor_window_module* (*quor_window_entry_fn)(uint32_t abi, const struct quor_window_host* host);

#ifdef __cplusplus
}
#endif

#endif
