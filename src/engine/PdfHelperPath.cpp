// Where the PDF text helper of the running program is: beside it in a build, in the private
// program folder (found from the program's own folder, so a moved installation finds it too)
// once installed.
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/DocumentText.h"

namespace corvela {

namespace {

std::string OwnFolder() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return {};
    if (static_cast<size_t>(n) < buf.size()) {
      const std::string exe(buf.data(), static_cast<size_t>(n));
      const size_t slash = exe.rfind('/');
      return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

DocumentLimits ProgramDocumentLimits() {
  DocumentLimits limits;
  const std::string folder = OwnFolder();
  if (folder.empty() || folder[0] != '/') return limits;
  for (const std::string& candidate :
       {folder + "corvela-pdf-text", folder + CORVELA_INSTALLED_PDF_HELPER}) {
    if (::access(candidate.c_str(), X_OK) == 0) {
      limits.pdfHelper = candidate;
      break;
    }
  }
  return limits;
}

}  // namespace corvela
