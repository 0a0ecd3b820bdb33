/*
 * Finds a code page by its number with a linear search, and lists the table's numbers as text,
 * runs of consecutive ones shortened.
 */
#include "text/codepages.h"

namespace ipf {

const CodePage* find_code_page(uint32_t number) {
    for (size_t k = 0; k < code_page_count; ++k)
        if (code_pages[k].number == number) return &code_pages[k];
    return nullptr;
}

std::string code_page_list(std::string_view through, std::string_view last) {
    std::string list;
    for (size_t k = 0; k < code_page_count;) {
        size_t end = k + 1;
        while (end < code_page_count && code_pages[end].number == code_pages[end - 1].number + 1) ++end;
        // A run needs three numbers: 7, 8, 9 become one item, while 7, 8 stay two.
        if (end - k < 3) end = k + 1;
        // Only the item that reaches the table's end gets `last` before it.
        if (k > 0) list += end == code_page_count ? last : std::string_view(", ");
        list += std::to_string(code_pages[k].number);
        if (end > k + 1) {
            list += through;
            list += std::to_string(code_pages[end - 1].number);
        }
        k = end;
    }
    return list;
}

}  // namespace ipf
