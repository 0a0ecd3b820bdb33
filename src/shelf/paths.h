// The names of a shelf's books and of what it writes: relative paths with
// '/' between their parts, and the URLs of links between them.
#pragma once

#include <string>
#include <string_view>

namespace ipf {

// Percent-encodes a relative path for a link, keeping its slashes.
std::string url_of(const std::string& path);
// The path of such a link: url_of undone.
std::string path_of_url(std::string_view url);

// The path `path` (relative to the shelf) as seen from `folder` (relative
// to the shelf too; empty for its top): "../b/X.html" for "b/X.html" from
// "a". Neither holds "." or ".." parts.
std::string relative_path(std::string_view path, std::string_view folder);

// The folder part of a path: "a/b" for "a/b/X.INF", empty for "X.INF".
std::string_view folder_of(std::string_view path);

// Whether a name is a relative path that stays inside its tree: parts
// apart by '/', none of them empty, "." or "..", and no NUL.
bool relative_name(std::string_view name);

}  // namespace ipf
