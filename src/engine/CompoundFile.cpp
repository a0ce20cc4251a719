// OLE2 compound files: a password-protected Office Open XML file is one, holding its encrypted
// package in place of the ZIP. libolecf reads the compound file; only its root's stream names
// are asked for, and no text is ever read from it.
#include <libolecf.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/DocumentText.h"

namespace corvela::document_detail {

namespace {

// The library's objects, freed in the reverse order of their making.
struct Compound {
  libolecf_file_t* file = nullptr;
  libolecf_item_t* root = nullptr;
  bool opened = false;
  ~Compound() {
    if (root != nullptr) libolecf_item_free(&root, nullptr);
    if (opened) libolecf_file_close(file, nullptr);
    if (file != nullptr) libolecf_file_free(&file, nullptr);
  }
};

// Whether the root holds a stream of this name; false also when it cannot be told.
bool HasStream(libolecf_item_t* root, std::string_view name) {
  libolecf_item_t* stream = nullptr;
  libolecf_error_t* error = nullptr;
  const int found = libolecf_item_get_sub_item_by_utf8_name(
      root, reinterpret_cast<const uint8_t*>(name.data()), name.size(), &stream, &error);
  if (error != nullptr) libolecf_error_free(&error);
  if (stream != nullptr) libolecf_item_free(&stream, nullptr);
  return found == 1;
}

}  // namespace

DocumentOpen OpenCompoundDocument(int fd) {
  // libolecf opens by name: the descriptor's own, checked to be the file the scanner opened.
  const std::optional<std::string> self = OwnName(fd);
  if (!self) return {};
  Compound ole;
  libolecf_error_t* error = nullptr;
  ole.opened = libolecf_file_initialize(&ole.file, &error) == 1 &&
               libolecf_file_open(ole.file, self->c_str(), LIBOLECF_OPEN_READ, &error) == 1;
  if (ole.opened && libolecf_file_get_root_item(ole.file, &ole.root, &error) != 1)
    ole.root = nullptr;
  if (error != nullptr) libolecf_error_free(&error);
  // A compound file that cannot be read may be anything: its bytes are searched as ever.
  if (ole.root == nullptr) return {};
  // The two streams of an encrypted package (ECMA-376 agile and standard encryption).
  if (HasStream(ole.root, "EncryptionInfo") && HasStream(ole.root, "EncryptedPackage")) {
    return {nullptr, DocumentProblem::Encrypted};
  }
  return {};
}

}  // namespace corvela::document_detail
