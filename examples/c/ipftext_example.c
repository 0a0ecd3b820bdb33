/* A small user of the ipftext library:
 *
 *   ipftext_example FILE             the whole text of FILE, as ipftext FILE - writes it
 *   ipftext_example FILE --headings  one line per heading: number, level, title
 *   ipftext_example FILE N           the text of heading N alone
 *
 * Build it with  cc ipftext_example.c $(pkg-config --cflags --libs ipftext)
 * or with CMake's find_package(ipftext) (see CMakeLists.txt beside it).
 */
#include <ipftext.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

static int write_to_file(void* user, const char* data, size_t size) {
    return fwrite(data, 1, size, (FILE*)user) == size ? 0 : 1;
}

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

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s FILE [--headings | N]\n", argv[0]);
        return 64;
    }
    if (ipftext_version_number() < IPFTEXT_VERSION_NUMBER) {
        fprintf(stderr, "libipftext %s is older than its header, %s\n", ipftext_version(), IPFTEXT_VERSION_STRING);
        return 1;
    }
#ifdef _WIN32
    /* The text's bytes as they are, without CR added before LF. */
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    size_t size = 0;
    unsigned char* bytes = read_file(argv[1], &size);
    if (!bytes) {
        perror(argv[1]);
        return 1;
    }

    /* The document borrows the bytes: they are freed after it is closed. */
    ipftext_document* doc = NULL;
    ipftext_status status = ipftext_open(bytes, size, 0, &doc);
    if (status == IPFTEXT_OK) {
        if (argc == 2) {
            status = ipftext_convert(doc, NULL, write_to_file, stdout, NULL);
        } else if (strcmp(argv[2], "--headings") == 0) {
            for (uint32_t h = 0; h < ipftext_heading_count(doc); ++h)
                printf("%u %u %s\n", (unsigned)h, ipftext_heading_level(doc, h), ipftext_heading_title(doc, h, NULL));
        } else {
            char* end = NULL;
            unsigned long long heading = strtoull(argv[2], &end, 10);
            if (argv[2][0] < '0' || argv[2][0] > '9' || *end != '\0' || heading > UINT32_MAX) {
                fprintf(stderr, "%s: not a heading number: %s\n", argv[0], argv[2]);
                ipftext_close(doc);
                free(bytes);
                return 64;
            }
            ipftext_settings settings;
            ipftext_settings_init(&settings);
            settings.width = 72;
            status = ipftext_convert_heading(doc, (uint32_t)heading, &settings, write_to_file, stdout);
        }
    }
    ipftext_close(doc);
    free(bytes);
    if (fflush(stdout) != 0 && status == IPFTEXT_OK) status = IPFTEXT_WRITE_FAILED;
    if (status != IPFTEXT_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], ipftext_status_name(status));
        return 1;
    }
    return 0;
}
