/*
 * Scans the table for a page number and returns a pointer into it, or null.
 */
#include "text/codepages.h"

namespace ipf {

const CodePage* find_code_page(uint32_t number) {
    for (size_t k = 0; k < code_page_count; ++k)
        if (code_pages[k].number == number) return &code_pages[k];
    return nullptr;
}

}  // namespace ipf
