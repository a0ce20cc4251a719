// The update page: where the page and the archives lie on the update site, how an archive name
// is found in the page's text, and whether its version is newer than the running one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvela {

// The page's name when none is configured.
inline constexpr std::string_view kDefaultUpdatePageName = "UpdateFilePage.html";

// Path of the update page below the site's base address: the folder name without surrounding
// blanks and a "/" (a folder name of exactly one blank means no folder and no "/"), then the
// page name.
std::string UpdatePagePath(std::string_view folderName, std::string_view pageName);

// What the search of a page found.
enum class UpdateFinding {
  NoArchive,  // no usable archive name on the page
  UpToDate,   // an archive, but its version is not newer than the running one
  Newer,      // an archive to offer
};

struct UpdateSearch {
  UpdateFinding finding = UpdateFinding::NoArchive;
  std::string fileName;  // the archive's name as written on the page (NoArchive: empty)
  std::string version;   // its 4 version characters
};

struct UpdateSearchOptions {
  std::string_view updateName;      // fixed front part of archive names; empty finds nothing
  std::string_view runningVersion;  // compared with the archive's version characters
  bool offerAnyVersion = false;     // offer the archive found whatever its version
};

// Looks in the page text for `updateName` followed by 4 version characters and ".zip" (any
// letter case). An occurrence followed by something else is skipped and the search goes on
// after it, as does one whose name is not a plain file name (IsPlainFileName): a page must not
// choose where the archive is written. The first usable name decides.
UpdateSearch FindUpdateArchive(std::string_view page, const UpdateSearchOptions& options);

// The running version is older than `found`: byte by byte, a prefix being the smaller. An
// empty running version is older than everything but an empty one.
bool IsNewerVersion(std::string_view running, std::string_view found);

// A CP932 name that can only name a file inside the folder it is written to: not empty, no
// "/" or "\" character, no "..", no NUL or other control character, not starting with "-" or
// ".", and every double-byte character whole. The second byte of a double-byte character
// counts as part of that character, never as a separator.
bool IsPlainFileName(std::string_view name);

// Steps of the download progress bar for `length` bytes read in chunks of `chunk` bytes: one per
// chunk, a last short chunk included.
uint64_t ProgressSteps(uint64_t length, uint64_t chunk);

}  // namespace corvela
