// Path texts: the file system's bytes with "/" between the parts. Pure text work, no file system
// calls; "/" never occurs inside a multi-byte character of UTF-8 or CP932.
#pragma once

#include <string>
#include <string_view>

namespace corvela {

// `folder` with a final "/" added when it has none; the empty text stays empty.
std::string WithTrailingSlash(std::string_view folder);

// `name` inside `folder`: exactly one "/" added between them unless the folder already ends in
// one; the empty folder gives `name` itself.
std::string JoinPath(std::string_view folder, std::string_view name);

// The last component: "b" of "/a/b" and of "/a/b/"; empty for "/" and "".
std::string LastComponent(std::string_view path);

// The parent folder without a final "/": "/a" of "/a/b", "/" of "/a"; "/" is its own parent.
// A relative name without "/" has the parent "".
std::string ParentFolder(std::string_view path);

// The folder that holds the file `path`, to open or create: its ParentFolder, or "." for a name
// without "/".
std::string FolderOfFile(std::string_view path);

// `path` without "." elements, with each ".." taking away the element before it (".." of "/" is
// "/"), and without doubled or final "/". Relative paths stay relative ("" for nothing left).
std::string LexicallyClean(std::string_view path);

// `path` made absolute against the folder `cwd` (itself absolute) and lexically clean.
std::string AbsoluteCleanPath(std::string_view path, std::string_view cwd);

}  // namespace corvela
