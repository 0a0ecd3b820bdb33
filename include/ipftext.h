/* ipftext: OS/2 INF/HLP help files to plain text, an HTML page, Markdown or
 * an EPUB e-book.
 *
 * The C interface of the ipftext library (libipftext), for C, C++ and any
 * language with a foreign-function interface. A help file's bytes are
 * opened once as a document; its headings can then be read, and the whole
 * file or any one heading converted, with settings, to a write callback.
 * Several help files make a shelf, converted together into the files of
 * one tree (pages that link to each other, a library page), each handed
 * to an entry callback.
 *
 * Nothing here opens a file, reads the environment, prints, exits or lets
 * an exception out, whatever the bytes: every failure is a status.
 *
 * Threads: a document never changes once opened. Any number of threads may
 * read and convert from one document at once; only ipftext_close must wait
 * until they are done.
 */
#ifndef IPFTEXT_H
#define IPFTEXT_H

#include <stddef.h>
#include <stdint.h>

#define IPFTEXT_VERSION_MAJOR 1
#define IPFTEXT_VERSION_MINOR 4
#define IPFTEXT_VERSION_PATCH 0
#define IPFTEXT_VERSION_STRING "1.4.0"
/* 10000 * major + 100 * minor + patch: 10300 for 1.3.0. */
#define IPFTEXT_VERSION_NUMBER \
    (IPFTEXT_VERSION_MAJOR * 10000 + IPFTEXT_VERSION_MINOR * 100 + IPFTEXT_VERSION_PATCH)

#if defined(IPFTEXT_BUILDING_LIBRARY) && defined(_WIN32)
#define IPFTEXT_API __declspec(dllexport)
#elif defined(IPFTEXT_BUILDING_LIBRARY) && defined(__GNUC__)
#define IPFTEXT_API __attribute__((visibility("default")))
#else
#define IPFTEXT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What every function that can fail returns. */
typedef enum ipftext_status {
    IPFTEXT_OK = 0,
    IPFTEXT_MARGIN_TOO_WIDE = 1,   /* margin above IPFTEXT_MAX_MARGIN; nothing was written */
    IPFTEXT_WRITE_FAILED = 2,      /* the write callback refused bytes; the text is incomplete */
    IPFTEXT_OUT_OF_MEMORY = 3,     /* the memory needed could not be had */
    IPFTEXT_FAILED = 4,            /* a failure of the library's own; the text is incomplete */
    IPFTEXT_UNKNOWN_CODE_PAGE = 5, /* a code page that ipftext_code_page_known refuses; nothing was written */
    IPFTEXT_UNKNOWN_FORMAT = 6,    /* format is none of IPFTEXT_FORMAT_*; nothing was written */
    IPFTEXT_BAD_SETTINGS = 7,      /* an unknown mode, encoding or line end, or a wrong size field */
    IPFTEXT_NO_SUCH_HEADING = 8,   /* a heading number not below ipftext_heading_count */
    IPFTEXT_BAD_ARGUMENT = 9,      /* a null pointer where one is needed, or an unknown flag */
    IPFTEXT_NAME_REFUSED = 10      /* a shelf's book name that is no relative path, or one already taken */
} ipftext_status;

/* A short English description of a status, such as "the write callback
 * refused the text"; "unknown status" for a value that is none of them.
 * The text is static: never freed. */
IPFTEXT_API const char* ipftext_status_name(int status);

/* The version of the library that is running, as "1.4.0", and as
 * IPFTEXT_VERSION_NUMBER counts it; compare them with the macros to find
 * a library older than the header a program was built with. */
IPFTEXT_API const char* ipftext_version(void);
IPFTEXT_API unsigned ipftext_version_number(void);

/* ---- Settings ---- */

/* Which headings a conversion writes. */
enum {
    IPFTEXT_MODE_CONVERT = 0, /* the range; when it is every heading, then the sections no heading has */
    IPFTEXT_MODE_LISTING = 1, /* one line per heading, its level and title, for every heading */
    IPFTEXT_MODE_BATCH = 2,   /* the range, then *next_heading tells where the next batch begins */
    IPFTEXT_MODE_RANGE = 3    /* the range alone */
};

enum {
    IPFTEXT_FORMAT_TEXT = 0,    /* plain text, shaped by width, margin, blank lines and link expansion */
    IPFTEXT_FORMAT_HTML = 1,    /* one self-contained HTML5 page with contents and links, UTF-8, LF */
    IPFTEXT_FORMAT_MARKDOWN = 2, /* CommonMark with contents and links, UTF-8, LF */
    IPFTEXT_FORMAT_EPUB = 3      /* an EPUB 3 e-book (a zip file), or its parts as entries */
};

enum {
    IPFTEXT_ENCODING_FILE = 0, /* text in the help file's own bytes */
    IPFTEXT_ENCODING_UTF8 = 1  /* text in UTF-8, decoded from code_page */
};

enum {
    IPFTEXT_LINE_ENDS_CRLF = 0,
    IPFTEXT_LINE_ENDS_LF = 1
};

/* The widest margin that a conversion takes. */
#define IPFTEXT_MAX_MARGIN 1000000u

/* The settings of a conversion. Fill them with ipftext_settings_init, then
 * change what is wanted: a later version of the library adds fields only
 * at the end, and reads size to know which fields a caller has. */
typedef struct ipftext_settings {
    uint32_t size;          /* sizeof(ipftext_settings), as ipftext_settings_init sets it */
    uint32_t mode;          /* IPFTEXT_MODE_*; default IPFTEXT_MODE_CONVERT */
    uint32_t first_heading; /* first heading of the range, counted from 0; default 0 */
    uint32_t end_heading;   /* end of the range, exclusive; past the last heading means all; default UINT32_MAX */
    uint32_t width;         /* line width of plain text; UINT32_MAX never wraps; default 80 */
    uint32_t margin;        /* spaces in front of every line, at most IPFTEXT_MAX_MARGIN; default 0 */
    /* Blank lines of plain text: 0 none; 1 after headings and texts
     * (default); 2 also the single blank lines of the text; any other
     * value after headings only. */
    uint32_t blank_lines;
    uint32_t expand_links;       /* nonzero: the text of a linked heading written in place, once; default 0 */
    uint32_t child_continuation; /* nonzero: on past the range through the headings nested under its last; default 0 */
    uint32_t format;             /* IPFTEXT_FORMAT_*; default IPFTEXT_FORMAT_TEXT */
    uint32_t encoding;           /* IPFTEXT_ENCODING_* of plain text; HTML and Markdown are always UTF-8 */
    /* The code page that the help file is written in, for UTF-8, HTML,
     * Markdown and e-books (0 is refused there): 437, 850, 852, 855, 857, 860 to 866, 869, 874, 1250 to
     * 1252, 932, 936, 942, 943, 949 or 950; default 850. IPFTEXT_CODE_PAGE_OF_FILE:
     * the code page that the help file is written in: the one it names,
     * where it is one of these (else 850), unless its own words read as
     * another script in a code page that OS/2 used (Russian text in 866
     * under a header of 850); IPFTEXT_CODE_PAGE_OF_HEADER: the one it
     * names, whatever its words. */
    uint32_t code_page;
    uint32_t line_ends; /* IPFTEXT_LINE_ENDS_* of plain text; HTML and Markdown always end lines with LF */
    /* Threads that render: 0 chooses by the size of the file (default), 1
     * renders on the calling thread alone, more asks for that many. With
     * more than one, the write callback may be called from any of them,
     * though never from two at once. The bytes are the same either way. */
    uint32_t threads;
    /* Where the pictures of HTML and Markdown go: IPFTEXT_PICTURES_INLINE
     * (default), in the page; IPFTEXT_PICTURES_FILES, each distinct picture
     * an entry of ipftext_convert_with_entries (in the page with the other
     * calls). Added after 1.3.0. */
    uint32_t pictures;
    /* Nonzero (default): of a file cut short within or before its section
     * offset table, the section records that the bytes left hold are found
     * and their text written; 0 leaves those sections empty, as the table
     * cannot say where they are. Added after 1.3.0. */
    uint32_t recover;
} ipftext_settings;

#define IPFTEXT_PICTURES_INLINE 0u
#define IPFTEXT_PICTURES_FILES 1u

/* As the code page: the one that the help file is written in, and the
 * one that its header names (added after 1.3.0). */
#define IPFTEXT_CODE_PAGE_OF_FILE 0xFFFFFFFFu
#define IPFTEXT_CODE_PAGE_OF_HEADER 0xFFFFFFFEu

/* Fills a block of size bytes (whole fields) with the defaults, size
 * included: the fields that fit in it, and no byte past it. In a block
 * larger than this library's, the fields it does not know are 0. */
IPFTEXT_API void ipftext_settings_init_size(ipftext_settings* settings, uint32_t size);
/* Fills settings with the defaults, size included: the block of this
 * header, whatever version of the library runs. */
#define ipftext_settings_init(settings) ipftext_settings_init_size((settings), (uint32_t)sizeof *(settings))
/* The function of that name, for programs built with the 1.3.0 header and
 * for bindings that call the library by its names: it fills a block of the
 * 1.3.0 layout (the fields up to threads), whose size it sets. */
IPFTEXT_API void(ipftext_settings_init)(ipftext_settings* settings);

/* Whether UTF-8 can be decoded from this code page: 1 or 0. */
IPFTEXT_API int ipftext_code_page_known(uint32_t code_page);

/* ---- Documents ---- */

typedef struct ipftext_document ipftext_document;

/* ipftext_open's flags. Without IPFTEXT_OPEN_COPY the document borrows the
 * bytes, which must then stay unchanged until ipftext_close. */
#define IPFTEXT_OPEN_COPY 1u

/* Opens help-file bytes as a document in *document. Any bytes open: a
 * damaged or cut file converts as far as it goes, and bytes that are no
 * help file give a document without text. bytes may be null when size is
 * 0. IPFTEXT_OK, IPFTEXT_OUT_OF_MEMORY or IPFTEXT_BAD_ARGUMENT; on failure
 * *document is set to null. */
IPFTEXT_API ipftext_status ipftext_open(const void* bytes, size_t size, unsigned flags, ipftext_document** document);

/* Frees the document; null is allowed. */
IPFTEXT_API void ipftext_close(ipftext_document* document);

/* Whether bytes begin as an OS/2 help file does, with "HSP": 1 or 0. Only
 * a hint (for a warning, say): any bytes can be opened. */
IPFTEXT_API int ipftext_looks_like_help_file(const void* bytes, size_t size);

/* ---- Headings ---- */

/* The number of headings; 0 for a null document. */
IPFTEXT_API uint32_t ipftext_heading_count(const ipftext_document* document);

/* Heading number heading (counted from 0): its title, in the help file's
 * own bytes (see code_page), with a NUL after it, and its size in *size
 * when size is not null; the title lives as long as the document. Null,
 * and a size of 0, for a heading that is not there. */
IPFTEXT_API const char* ipftext_heading_title(const ipftext_document* document, uint32_t heading, size_t* size);

/* Its level, 1 for the top (0 to 15 as the file gives it; 0 when the
 * heading is not there). */
IPFTEXT_API unsigned ipftext_heading_level(const ipftext_document* document, uint32_t heading);

/* 1 when the file marks the heading as having headings nested under it. */
IPFTEXT_API int ipftext_heading_has_children(const ipftext_document* document, uint32_t heading);

/* The number of sections that make up its text. */
IPFTEXT_API unsigned ipftext_heading_section_count(const ipftext_document* document, uint32_t heading);

/* The code page that IPFTEXT_CODE_PAGE_OF_FILE stands for in the document
 * (see code_page); 0 for a null document. For decoding its titles with
 * ipftext_to_utf8. Added after 1.3.0. */
IPFTEXT_API uint32_t ipftext_document_code_page(const ipftext_document* document);
/* The language of the document's text, as a BCP 47 tag ("en", "ru",
 * "ja", ...; "und" where its words do not decide), read from its words
 * decoded from the code page that IPFTEXT_CODE_PAGE_OF_FILE stands for; ""
 * for a null document. Added after 1.3.0. */
IPFTEXT_API const char* ipftext_document_language(const ipftext_document* document);

/* ---- Conversion ---- */

/* Takes size bytes of the output, in pieces of any size and in order.
 * Returns 0 when it took them; any other value stops the conversion with
 * IPFTEXT_WRITE_FAILED. */
typedef int (*ipftext_write_fn)(void* user, const char* data, size_t size);

/* Converts the document as the settings ask (null settings: the defaults),
 * handing the output to write with user. In batch mode, *next_heading is
 * set to the next heading still to be written, or to the heading count + 1
 * when none is left; otherwise to 0. next_heading may be null. */
IPFTEXT_API ipftext_status ipftext_convert(const ipftext_document* document, const ipftext_settings* settings,
                                           ipftext_write_fn write, void* user, uint32_t* next_heading);

/* Takes an entry that a conversion hands out besides its text: its kind
 * (IPFTEXT_ENTRY_*), its name (a relative path of ASCII letters, digits,
 * '-', '.' and '/', NUL-ended, each name once in a conversion) and its
 * bytes. Called in the same order on every conversion of the same
 * settings, never from two threads at once. Returns 0 when it took the
 * entry; any other value stops the conversion with IPFTEXT_WRITE_FAILED. */
typedef int (*ipftext_entry_fn)(void* user, uint32_t kind, const char* name, const void* data, size_t size);

#define IPFTEXT_ENTRY_PICTURE 0u /* a PNG file, named "picture-N.png", N from 1 in the order of first showing */
#define IPFTEXT_ENTRY_EBOOK_PART 1u /* with IPFTEXT_FORMAT_EPUB: a file of the package, named by its path in it */

/* ipftext_convert, handing each entry to entry with entry_user. The text
 * refers to an entry by entry_prefix followed by its name: entry_prefix
 * is a URL relative to where the text will be (such as
 * "MANUAL.INF.pictures/"), already escaped; null is "". Entries come with
 * IPFTEXT_PICTURES_FILES, in HTML and Markdown; with IPFTEXT_FORMAT_EPUB,
 * every file of the e-book comes as an entry (its pictures as pictures,
 * named "EPUB/picture-N.png"), in the order of the package, and write
 * gets nothing. Added after 1.3.0. */
IPFTEXT_API ipftext_status ipftext_convert_with_entries(const ipftext_document* document,
                                                        const ipftext_settings* settings, ipftext_write_fn write,
                                                        void* user, ipftext_entry_fn entry, void* entry_user,
                                                        const char* entry_prefix, uint32_t* next_heading);

/* The text of one heading alone: its heading line and its sections, in the
 * settings' format, width, margin, blank lines, encoding and line ends,
 * with linked headings in place when expand_links asks. The mode, the
 * range and child continuation are not read, and threads 0 renders on the
 * calling thread. The same bytes as converting in IPFTEXT_MODE_RANGE from
 * heading to heading + 1; the file is not read again. */
IPFTEXT_API ipftext_status ipftext_convert_heading(const ipftext_document* document, uint32_t heading,
                                                   const ipftext_settings* settings, ipftext_write_fn write,
                                                   void* user);

/* Writes bytes of a code page, such as a heading's title, to write in
 * UTF-8, as a conversion to UTF-8 writes its text: a CR LF pair as it is,
 * every other byte as its character, the control bytes 0x01 to 0x1F and
 * 0x7F as their PC glyphs, and what stands for no character as U+FFFD.
 * IPFTEXT_OK, IPFTEXT_UNKNOWN_CODE_PAGE, IPFTEXT_WRITE_FAILED,
 * IPFTEXT_OUT_OF_MEMORY or IPFTEXT_BAD_ARGUMENT. */
IPFTEXT_API ipftext_status ipftext_to_utf8(const void* bytes, size_t size, uint32_t code_page, ipftext_write_fn write,
                                           void* user);

/* ---- Shelves ---- */

/* A shelf: help files converted together into one tree, as the program's
 * --out-dir converts a folder. HTML and Markdown pages link to each other
 * (a link to another help file leads to the heading of the book of the
 * shelf that holds it); an HTML shelf has a library page, "index.html",
 * of its books by folder, with a search of every heading ("search.js" and
 * the parts in "search/").
 * E-books stand alone; books of one title carry their names as their
 * subtitles. Added after 1.4.0. */
typedef struct ipftext_shelf ipftext_shelf;

/* A new, empty shelf in *shelf: IPFTEXT_OK, IPFTEXT_OUT_OF_MEMORY or
 * IPFTEXT_BAD_ARGUMENT (*shelf null on failure). */
IPFTEXT_API ipftext_status ipftext_shelf_new(ipftext_shelf** shelf);

/* Frees the shelf; null is allowed. */
IPFTEXT_API void ipftext_shelf_free(ipftext_shelf* shelf);

/* ipftext_shelf_add's flags: IPFTEXT_OPEN_COPY copies the bytes (without
 * it the shelf borrows them until ipftext_shelf_free); with
 * IPFTEXT_SHELF_HELP_FILES_ONLY, bytes that do not begin as a help file
 * does are skipped rather than converted (for files found by a search). */
#define IPFTEXT_SHELF_HELP_FILES_ONLY 2u

/* Adds a book by its name, a NUL-ended relative path (UTF-8, or the bytes
 * of a file system's names): parts apart by '/', none of them empty, "."
 * or "..", and no backslash or ':'. Its files are named by it: "A/B.INF"
 * is written as "A/B.INF.html", its pictures into "A/B.INF.pictures/".
 * The book's number is the count of books added before it. IPFTEXT_OK,
 * IPFTEXT_NAME_REFUSED (also for a name already added),
 * IPFTEXT_OUT_OF_MEMORY or IPFTEXT_BAD_ARGUMENT. */
IPFTEXT_API ipftext_status ipftext_shelf_add(ipftext_shelf* shelf, const char* name, const void* bytes, size_t size,
                                             unsigned flags);

/* The number of books added. */
IPFTEXT_API uint32_t ipftext_shelf_book_count(const ipftext_shelf* shelf);

#define IPFTEXT_ENTRY_PAGE 2u         /* a book's page, Markdown or text: its name and ".html", ".md" or ".txt" */
#define IPFTEXT_ENTRY_EBOOK 3u        /* a book's e-book: its name and ".epub" */
#define IPFTEXT_ENTRY_LIBRARY_PAGE 4u /* "index.html" of an HTML shelf */
#define IPFTEXT_ENTRY_SEARCH_INDEX 5u /* "search.js", which the library page loads, and the parts "search/..." */

/* Converts every book as the settings ask (mode, range and format alike
 * for all), handing each file to entry with user: a book's pictures (with
 * IPFTEXT_PICTURES_FILES), then its page or e-book, whole; the library
 * page and its index last. Names are the books' names and what they make,
 * '/' between folders, every one inside the tree. A book whose pages link
 * to one that could not be written (entry returned nonzero for it) is
 * written again without those links: its files then come again, to
 * replace the earlier ones. entry is never called from two threads at
 * once. threads 0 converts books side by side on the processors there
 * are; a number shares that many threads among them. IPFTEXT_OK when the
 * settings can be run (each book's state then says what became of it),
 * else why not. */
IPFTEXT_API ipftext_status ipftext_shelf_convert(ipftext_shelf* shelf, const ipftext_settings* settings,
                                                 ipftext_entry_fn entry, void* user);

/* What the last conversion made of a book. */
enum {
    IPFTEXT_BOOK_CONVERTED = 0,    /* its files were taken */
    IPFTEXT_BOOK_SKIPPED = 1,      /* not a help file, with IPFTEXT_SHELF_HELP_FILES_ONLY */
    IPFTEXT_BOOK_FAILED = 2,       /* its status says why */
    IPFTEXT_BOOK_NOT_CONVERTED = 3 /* no conversion yet, or no such book */
};

/* The state (IPFTEXT_BOOK_*) of book number book, and in *status (when
 * not null) its conversion's status. */
IPFTEXT_API uint32_t ipftext_shelf_book_state(const ipftext_shelf* shelf, uint32_t book, ipftext_status* status);

#ifdef __cplusplus
}
#endif

#endif /* IPFTEXT_H */
