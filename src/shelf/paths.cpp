/*
 * Works on '/'-separated names as plain strings, without looking at the disk or keeping state. For
 * a link, folder_of gives the linking book's folder, relative_path steps from there to the target
 * page, and url_of encodes the result last. That order holds because relative_path compares
 * unencoded parts, and url_of leaves its "../" steps as they are.
 */
#include "shelf/paths.h"

#include <algorithm>

namespace ipf {

std::string url_of(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string u;
    // Unsigned, so that a byte past ASCII shifts to a hex index of 0 to 15: 0xE9 gives "%E9".
    for (const unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            u += static_cast<char>(c);
        } else {
            u += '%';
            u += hex[c >> 4];
            u += hex[c & 15];
        }
    }
    return u;
}

std::string path_of_url(std::string_view url) {
    auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    std::string path;
    for (size_t i = 0; i < url.size(); ++i) {
        // A '%' without two digits of 0-9 or A-F after it is kept as it stands.
        if (url[i] == '%' && i + 2 < url.size() && hex(url[i + 1]) >= 0 && hex(url[i + 2]) >= 0) {
            path += static_cast<char>(hex(url[i + 1]) * 16 + hex(url[i + 2]));
            i += 2;
        } else {
            path += url[i];
        }
    }
    return path;
}

std::string relative_path(std::string_view path, std::string_view folder) {
    // The parts that the two share from the left are left out; each part
    // of the folder left is a step up.
    size_t p = 0, f = 0;  // where the parts not shared begin
    while (f < folder.size()) {
        const size_t end = std::min(folder.find('/', f), folder.size());
        const std::string_view part = folder.substr(f, end - f);
        // The '/' check makes a part match whole: folder "a" shares nothing with "ab/X.html".
        if (path.substr(p, part.size()) != part || p + part.size() >= path.size() || path[p + part.size()] != '/')
            break;
        p += part.size() + 1;
        f = end + 1;
    }
    std::string up;
    // "a/b/X.html" from "a/c" shares "a/", leaves "c" as one step, and gives "../b/X.html".
    for (size_t k = f; k < folder.size(); k = std::min(folder.find('/', k), folder.size()) + 1) up += "../";
    up += path.substr(p);
    return up;
}

// The result views the caller's characters, which must outlive it.
std::string_view folder_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool relative_name(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    for (size_t from = 0;;) {
        const size_t end = std::min(name.find('/', from), name.size());
        const std::string_view part = name.substr(from, end - from);
        // A leading, doubled or trailing '/' shows up here as an empty part.
        if (part.empty() || part == "." || part == "..") return false;
        if (end == name.size()) return true;
        from = end + 1;
    }
}

}  // namespace ipf
