/* A library of help files with the ipftext library's shelf:
 *
 *   ipftext_shelf OUT_DIR FORMAT PICTURES ROOT NAME...
 *
 * converts the files ROOT/NAME (each NAME a relative path, '/' between its
 * folders) into OUT_DIR as ipftext --out-dir OUT_DIR --format FORMAT
 * --pictures PICTURES ROOT writes them when NAME... are the help files
 * under ROOT: the pages, their pictures, the library page and its search.
 * FORMAT is html, markdown, epub or text; PICTURES inline or files. A file
 * that is not a help file is skipped, as a search skips it.
 *
 * Build it with  cc ipftext_shelf.c $(pkg-config --cflags --libs ipftext)
 */
#include <ipftext.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <direct.h>
#define make_folder(path) _mkdir(path)
#else
#include <sys/stat.h>
#define make_folder(path) mkdir((path), 0777)
#endif

/* The whole file in memory; NULL on failure. */
static unsigned char* read_file(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    unsigned char* bytes = NULL;
    size_t have = 0, room = 0;
    if (!f) return NULL;
    for (;;) {
        if (have == room) {
            unsigned char* more = realloc(bytes, room = room ? 2 * room : 65536);
            if (!more) break;
            bytes = more;
        }
        size_t got = fread(bytes + have, 1, room - have, f);
        have += got;
        if (got == 0) {
            if (ferror(f)) break;
            fclose(f);
            *size = have;
            return bytes;
        }
    }
    free(bytes);
    fclose(f);
    return NULL;
}

/* path with every folder on its way made. */
static int make_folders_of(char* path) {
    for (char* slash = strchr(path + 1, '/'); slash; slash = strchr(slash + 1, '/')) {
        *slash = '\0';
        const int made = make_folder(path) == 0 || errno == EEXIST;
        *slash = '/';
        if (!made) return 0;
    }
    return 1;
}

/* Writes each entry as a file under the output folder (user). The shelf's
 * names are relative paths with no "..": they stay inside it. */
static int write_entry(void* user, uint32_t kind, const char* name, const void* data, size_t size) {
    const char* out_dir = user;
    (void)kind;
    char* path = malloc(strlen(out_dir) + strlen(name) + 2);
    if (!path) return 1;
    sprintf(path, "%s/%s", out_dir, name);
    FILE* f = make_folders_of(path) ? fopen(path, "wb") : NULL;
    const int ok = f && fwrite(data, 1, size, f) == size;
    if (f && fclose(f) != 0) {
        free(path);
        return 1;
    }
    free(path);
    return ok ? 0 : 1;
}

static int choice(const char* given, const char* const* names, int count) {
    for (int k = 0; k < count; ++k)
        if (strcmp(given, names[k]) == 0) return k;
    return -1;
}

int main(int argc, char** argv) {
    static const char* const formats[] = {"text", "html", "markdown", "epub"};
    static const char* const pictures[] = {"inline", "files"};
    const int format = argc > 2 ? choice(argv[2], formats, 4) : -1;
    const int picture_choice = argc > 3 ? choice(argv[3], pictures, 2) : -1;
    if (argc < 6 || format < 0 || picture_choice < 0) {
        fprintf(stderr, "usage: ipftext_shelf OUT_DIR html|markdown|epub|text inline|files ROOT NAME...\n");
        return 64;
    }
    ipftext_shelf* shelf;
    if (ipftext_shelf_new(&shelf) != IPFTEXT_OK) return 71;
    int status = 0;
    for (int k = 5; k < argc; ++k) {
        char* path = malloc(strlen(argv[4]) + strlen(argv[k]) + 2);
        size_t size = 0;
        unsigned char* bytes = NULL;
        if (path) {
            sprintf(path, "%s/%s", argv[4], argv[k]);
            bytes = read_file(path, &size);
        }
        free(path);
        /* The shelf copies the bytes: the file is let go of at once. */
        const ipftext_status added =
            bytes ? ipftext_shelf_add(shelf, argv[k], bytes, size, IPFTEXT_OPEN_COPY | IPFTEXT_SHELF_HELP_FILES_ONLY)
                  : IPFTEXT_FAILED;
        free(bytes);
        if (added != IPFTEXT_OK) {
            fprintf(stderr, "ipftext_shelf: %s: %s\n", argv[k], bytes ? ipftext_status_name(added) : "cannot read");
            status = 1;
        }
    }
    ipftext_settings settings;
    ipftext_settings_init(&settings);
    settings.format = (uint32_t)format;
    settings.pictures = (uint32_t)picture_choice;
    /* Pages and e-books decode from the code page of each file, as the
     * program does; text stays in the files' own bytes. */
    if (format != IPFTEXT_FORMAT_TEXT) {
        settings.encoding = IPFTEXT_ENCODING_UTF8;
        settings.code_page = IPFTEXT_CODE_PAGE_OF_FILE;
    }
    const ipftext_status converted = ipftext_shelf_convert(shelf, &settings, write_entry, argv[1]);
    if (converted != IPFTEXT_OK) {
        fprintf(stderr, "ipftext_shelf: %s\n", ipftext_status_name(converted));
        ipftext_shelf_free(shelf);
        return 1;
    }
    for (uint32_t k = 0; k < ipftext_shelf_book_count(shelf); ++k) {
        ipftext_status why;
        if (ipftext_shelf_book_state(shelf, k, &why) == IPFTEXT_BOOK_FAILED) {
            fprintf(stderr, "ipftext_shelf: book %u failed: %s\n", (unsigned)k, ipftext_status_name(why));
            status = 1;
        }
    }
    ipftext_shelf_free(shelf);
    return status;
}
