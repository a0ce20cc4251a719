// The text of Office Open XML (Word, Excel, PowerPoint) and OpenDocument files: the ZIP read by
// libzip, each XML part streamed through expat, a block of inflated bytes at a time.
#include <expat.h>
#include <unistd.h>
#include <zip.h>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DocumentOutput.h"
#include "engine/DocumentText.h"
#include "engine/FileHandles.h"

namespace corvela::document_detail {

namespace {

// Turns a ZIP-based office file into plain text with position labels, a batch at a time.
// OpenZipDocument builds a ZipDocument, whose Open reads the archive's small structural parts and
// fills parts_, the ordered list of parts that hold text. Next then takes these parts in turn:
// XmlPart inflates a block and feeds it to expat, whose callbacks reach the part's XmlHandler,
// which writes into the shared TextOutput. Inflated counts the bytes of the archive's parts
// together, structural ones included. Open has to succeed before Next is called, and a handler has
// to outlive the XmlPart that refers to it.
constexpr size_t kInflateBlock = size_t{64} << 10;
// The text handed over per Next(): large enough that the scanner's block loop runs rarely.
constexpr size_t kTextBatch = size_t{256} << 10;

// ---- the ZIP over the file descriptor -----------------------------------------------------------

// libzip reads the archive through this source: pread only, so the scanner's descriptor keeps its
// position and nothing is opened by name again.
struct FdSource {
  // Borrowed from the caller: nothing here closes it, so it must stay open for as long as the
  // document is read.
  int fd = -1;
  uint64_t size = 0;
  uint64_t pos = 0;
  // Holds the last failure until libzip asks for it with ZIP_SOURCE_ERROR. ZipDocument initialises
  // it before the archive is opened and releases it after the archive is gone.
  zip_error_t error;
};

// libzip calls this for each operation on the archive's bytes, with `state` pointing at the
// document's FdSource. A return of -1 means failure, with the reason left in s.error; a read
// returns its byte count, and 0 at the end.
zip_int64_t FdSourceCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto& s = *static_cast<FdSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s.pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // The read is cut at the size taken when the file was opened. With size 100, pos 90 and len
      // 64 it asks for 10 bytes; at pos 100 it asks for 0, which libzip takes as the end.
      const uint64_t want = std::min<uint64_t>(len, s.size > s.pos ? s.size - s.pos : 0);
      const ssize_t got = ReadFullAt(s.fd, data, want, s.pos);
      if (got < 0) {
        zip_error_set(&s.error, ZIP_ER_READ, errno);
        return -1;
      }
      s.pos += static_cast<uint64_t>(got);
      return static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      // The macro checks that libzip's buffer is large enough for a zip_stat_t; if not, it sets
      // s.error and gives null.
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s.error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = s.size;
      // libzip trusts just the fields flagged in `valid`, so the size has to be flagged as well as
      // set.
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s.error, data, len);
    case ZIP_SOURCE_FREE:
      // The state is a member of ZipDocument, not an allocation of its own, so there is nothing to
      // release here.
      return 0;
    case ZIP_SOURCE_SEEK: {
      // Resolves SEEK_SET, SEEK_CUR or SEEK_END against the current position and size, and fails
      // for a result outside 0..size. The position is left unchanged on failure.
      const zip_int64_t at = zip_source_seek_compute_offset(s.pos, s.size, data, len, &s.error);
      if (at < 0) return -1;
      s.pos = static_cast<uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s.pos);
    case ZIP_SOURCE_SUPPORTS:
      // The seekable set promises open, read, close, stat, error, free, seek, tell and supports.
      // Each of them needs its case above; libzip needs seeking to reach the central directory at
      // the end of the archive.
      return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
      zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Discards rather than closes: the archive is opened read-only, so there are no changes to write
// back.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct ParserFree {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

// ---- XML ----------------------------------------------------------------------------------------

// Names come as "namespace local" (expat's namespace mode, a space between).
std::string_view LocalName(const XML_Char* name) {
  // Cuts at the last space. A name without a namespace has no space and is returned whole. The
  // view points into expat's buffer and holds just during the callback.
  std::string_view n(name);
  const size_t space = n.rfind(' ');
  return space == std::string_view::npos ? n : n.substr(space + 1);
}

// The value of the attribute with this local name (and, when given, a namespace ending so).
std::optional<std::string_view> Attr(const XML_Char** attrs, std::string_view local,
                                     std::string_view nsEnd = {}) {
  // expat passes names and values alternately and ends the list with a null pointer, hence the
  // step of 2 and the value at i + 1.
  for (size_t i = 0; attrs[i] != nullptr; i += 2) {
    std::string_view n(attrs[i]);
    const size_t space = n.rfind(' ');
    const std::string_view ns =
        space == std::string_view::npos ? std::string_view{} : n.substr(0, space);
    const std::string_view l = space == std::string_view::npos ? n : n.substr(space + 1);
    if (l != local) continue;
    // Without nsEnd just an attribute that has no namespace matches; with it, the namespace must
    // end so. This tells apart the two ids of a slide entry such as id="256" r:id="rId2": asking
    // for "id" with kRelNs gives rId2, asking without gives 256.
    if (nsEnd.empty() ? !ns.empty() : !ns.ends_with(nsEnd)) continue;
    return std::string_view(attrs[i + 1]);
  }
  return std::nullopt;
}

// Compared as an ending, because the transitional and strict forms of Office Open XML use
// different namespaces that both end in this word.
constexpr std::string_view kRelNs = "relationships";

// Receives the events of one part, with element names already stripped of their namespace. The
// views and attributes passed in belong to expat and are gone after the call, so an implementation
// copies what it keeps. One run of text may arrive in several Text calls.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void Start(std::string_view local, const XML_Char** attrs) = 0;
  virtual void End(std::string_view local) = 0;
  virtual void Text(std::string_view text) = 0;
};

// The budget shared by the parts of one archive.
struct Inflated {
  // Refers to the limits held by the document, which therefore have to outlive it.
  const DocumentLimits& limits;
  uint64_t total = 0;
};

// One part of the archive streamed through expat, a block at a time.
class XmlPart {
 public:
  // Does all the opening work, but reports failure through problem_ instead of throwing. After a
  // failure the first Step returns false at once, so callers need to look at Problem() only when
  // Step has returned false.
  XmlPart(zip_t* zip, zip_int64_t index, XmlHandler& handler, Inflated& inflated)
      : handler_(handler), inflated_(inflated) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
      problem_ = DocumentProblem::Damaged;
      return;
    }
    // Checked before opening, so that a password-protected part is reported as encrypted and not
    // as damaged.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
      problem_ = DocumentProblem::Encrypted;
      return;
    }
    // Zero when the archive does not give the compressed size; Step then divides by 1, which makes
    // the ratio check stricter, not looser.
    compressed_ = (st.valid & ZIP_STAT_COMP_SIZE) != 0 ? st.comp_size : 0;
    file_.reset(zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
    if (!file_) {
      const int code = zip_error_code_zip(zip_get_error(zip));
      problem_ = code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP
                     ? DocumentProblem::Encrypted
                     : DocumentProblem::Damaged;
      return;
    }
    // The space is the separator that LocalName and Attr split on; changing it here means changing
    // both. The null encoding leaves the choice to the XML's own declaration.
    parser_.reset(XML_ParserCreateNS(nullptr, ' '));
    if (!parser_) {
      // expat gives no parser when memory runs out, which is reported as too large rather than
      // damaged.
      problem_ = DocumentProblem::TooLarge;
      return;
    }
    XML_SetUserData(parser_.get(), this);
    XML_SetElementHandler(parser_.get(), &XmlPart::OnStart, &XmlPart::OnEnd);
    XML_SetCharacterDataHandler(parser_.get(), &XmlPart::OnText);
    // No document type at all: no entity is declared, none expanded, none fetched.
    XML_SetStartDoctypeDeclHandler(parser_.get(), &XmlPart::OnDoctype);
    // A second guard after the document type handler: an entity declaration also ends the parse.
    XML_SetEntityDeclHandler(parser_.get(), &XmlPart::OnEntity);
    XML_SetParamEntityParsing(parser_.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    block_.resize(kInflateBlock);
  }

  // Parses the next block; false once the part has ended or failed (Problem()).
  bool Step() {
    // Makes further calls harmless after the end or a failure, including a failure in the
    // constructor, where file_ or parser_ may be null.
    if (done_ || problem_ != DocumentProblem::None) return false;
    const zip_int64_t got = zip_fread(file_.get(), block_.data(), block_.size());
    if (got < 0) {
      const int code = zip_error_code_zip(zip_file_get_error(file_.get()));
      problem_ = code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD ? DocumentProblem::Encrypted
                                                                       : DocumentProblem::Damaged;
      return false;
    }
    const auto n = static_cast<uint64_t>(got);
    read_ += n;
    inflated_.total += n;
    const DocumentLimits& lim = inflated_.limits;
    // Checked before the block reaches expat, so a part over budget yields no text from it. The
    // total covers the whole archive, the ratio this part alone. With 1,000 compressed bytes and
    // 500,000 read the ratio is 500; it counts only once read_ has passed ratioFrom, so small,
    // very regular parts pass.
    if (inflated_.total > lim.maxInflated ||
        (read_ > lim.ratioFrom && read_ / std::max<uint64_t>(compressed_, 1) > lim.maxRatio)) {
      problem_ = DocumentProblem::TooLarge;
      return false;
    }
    // A read of 0 bytes is the end. expat still needs one last call with the final flag, so that
    // XML cut off in the middle, or an empty part, is found to be an error.
    const bool last = got == 0;
    if (XML_Parse(parser_.get(), block_.data(), static_cast<int>(got), last ? 1 : 0) !=
        XML_STATUS_OK) {
      // A handler that called Fail has already stored its reason, and the stopped parser then
      // returns an error here too. Only when no reason is stored is the XML itself malformed.
      if (problem_ == DocumentProblem::None) problem_ = DocumentProblem::Damaged;
      return false;
    }
    if (last) done_ = true;
    return !done_;
  }

  // Parses the whole part.
  DocumentProblem ParseAll() {
    while (Step()) {
    }
    return problem_;
  }

  DocumentProblem Problem() const { return problem_; }
  // For use from within a parser callback, where the parser is sure to exist. The first reason is
  // kept. The stop cannot be resumed and makes the running XML_Parse return an error; expat may
  // still deliver a few callbacks before that.
  void Fail(DocumentProblem p) {
    if (problem_ == DocumentProblem::None) problem_ = p;
    XML_StopParser(parser_.get(), XML_FALSE);
  }

 private:
  static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attrs) {
    static_cast<XmlPart*>(self)->handler_.Start(LocalName(name), attrs);
  }
  static void XMLCALL OnEnd(void* self, const XML_Char* name) {
    static_cast<XmlPart*>(self)->handler_.End(LocalName(name));
  }
  static void XMLCALL OnText(void* self, const XML_Char* s, int len) {
    static_cast<XmlPart*>(self)->handler_.Text(std::string_view(s, static_cast<size_t>(len)));
  }
  static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                int) {
    static_cast<XmlPart*>(self)->Fail(DocumentProblem::Damaged);
  }
  static void XMLCALL OnEntity(void* self, const XML_Char*, int, const XML_Char*, int,
                               const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<XmlPart*>(self)->Fail(DocumentProblem::Damaged);
  }

  // Held by reference: the handler must be created before the part and destroyed after it.
  XmlHandler& handler_;
  Inflated& inflated_;
  std::unique_ptr<zip_file_t, ZipFileCloser> file_;
  std::unique_ptr<XML_ParserStruct, ParserFree> parser_;
  std::vector<char> block_;
  uint64_t compressed_ = 0;
  uint64_t read_ = 0;
  bool done_ = false;
  DocumentProblem problem_ = DocumentProblem::None;
};

// ---- the package's structure --------------------------------------------------------------------

// "a/b/../c" -> "a/c"; a leading "/" is the package's root.
std::string NormalPartName(std::string_view base, std::string_view target) {
  // An absolute target ignores the base: "/xl/a.xml" gives "xl/a.xml", since member names in the
  // ZIP have no leading slash. A relative one is joined to it: base "ppt/slides/" and target
  // "../notesSlides/n1.xml" give "ppt/notesSlides/n1.xml".
  std::string joined = target.starts_with('/') ? std::string(target.substr(1))
                                               : std::string(base) + std::string(target);
  std::vector<std::string> parts;
  size_t at = 0;
  // Runs while at <= size so that the last piece, which has no slash after it, is taken too; at
  // then becomes size + 1 and the loop ends, also for an empty name.
  while (at <= joined.size()) {
    size_t slash = joined.find('/', at);
    if (slash == std::string::npos) slash = joined.size();
    const std::string piece = joined.substr(at, slash - at);
    if (piece == "..") {
      // A ".." above the root is dropped, so the result cannot start with "..".
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    at = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// Keeps the trailing slash, because NormalPartName joins base and target without adding one. A
// part at the root gives an empty folder.
std::string FolderOf(std::string_view part) {
  const size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string RelsNameOf(std::string_view part) {
  const size_t slash = part.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view{} : part.substr(0, slash + 1);
  const std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return std::string(folder) + "_rels/" + std::string(name) + ".rels";
}

// [Content_Types].xml: the main part and the shared strings, by their content types.
class ContentTypes : public XmlHandler {
 public:
  std::string mainPart;
  std::optional<DocumentKind> kind;
  std::string sharedStrings;

  void Start(std::string_view local, const XML_Char** attrs) override {
    if (local != "Override") return;
    const auto part = Attr(attrs, "PartName");
    const auto type = Attr(attrs, "ContentType");
    if (!part || !type) return;
    // Handled before the main part's test, because the shared strings may be listed after the main
    // part, when `kind` is already set.
    if (type->ends_with("sharedStrings+xml")) sharedStrings = NormalPartName({}, *part);
    // The first main part of a known kind wins; later ones are ignored. A "main+xml" type of
    // another family leaves `kind` unset, so the search goes on.
    if (kind || !type->ends_with("main+xml")) return;
    auto has = [&](std::string_view what) { return type->find(what) != std::string_view::npos; };
    // Macro-enabled files use a type with "ms-word", "ms-excel" or "ms-powerpoint" in place of the
    // usual family name, but are laid out the same way.
    if (has("wordprocessingml") || has("ms-word")) {
      kind = DocumentKind::Word;
    } else if (has("spreadsheetml") || has("ms-excel")) {
      kind = DocumentKind::Sheet;
    } else if (has("presentationml") || has("ms-powerpoint")) {
      kind = DocumentKind::Slides;
    } else {
      return;
    }
    mainPart = NormalPartName({}, *part);
  }
  void End(std::string_view) override {}
  void Text(std::string_view) override {}
};

// A .rels part: relationship id -> target part, and the targets of one type.
class Relationships : public XmlHandler {
 public:
  explicit Relationships(std::string base) : base_(std::move(base)) {}
  struct Rel {
    std::string id, type, target;
  };
  std::vector<Rel> rels;

  // Linear search; the first entry wins when an id occurs twice. The pointer is valid until `rels`
  // changes.
  const Rel* Find(std::string_view id) const {
    for (const Rel& r : rels) {
      if (r.id == id) return &r;
    }
    return nullptr;
  }
  void Start(std::string_view local, const XML_Char** attrs) override {
    if (local != "Relationship") return;
    const auto mode = Attr(attrs, "TargetMode");
    // An external target is an address outside the package and not a member of the ZIP, so it is
    // left out.
    if (mode && *mode == "External") return;
    const auto id = Attr(attrs, "Id");
    const auto target = Attr(attrs, "Target");
    if (!id || !target) return;
    rels.push_back({std::string(*id), std::string(Attr(attrs, "Type").value_or("")),
                    NormalPartName(base_, *target)});
  }
  void End(std::string_view) override {}
  void Text(std::string_view) override {}

 private:
  std::string base_;
};

// The ids of the sheets (with their names) or slides, in the order the workbook or the
// presentation lists them.
class PartList : public XmlHandler {
 public:
  explicit PartList(std::string_view element) : element_(element) {}
  struct Item {
    std::string id, name;
  };
  std::vector<Item> items;
  void Start(std::string_view local, const XML_Char** attrs) override {
    if (local != element_) return;
    // The relationship id, not the entry's own number: it is the key that Relationships::Find
    // looks up. Entries without it are dropped and so do not count in the numbering of sheets or
    // slides.
    const auto id = Attr(attrs, "id", kRelNs);
    if (id) items.push_back({std::string(*id), std::string(Attr(attrs, "name").value_or(""))});
  }
  void End(std::string_view) override {}
  void Text(std::string_view) override {}

 private:
  // A view, not a copy: the constructor's argument must outlive the list, as the string literals
  // passed here do.
  std::string_view element_;
};

// ---- the text parts -----------------------------------------------------------------------------

std::string ColumnName(uint64_t column) {  // 0 -> "A"
  std::string name;
  // Letters are numbered from 1 with no zero digit, so each round takes 1 off first. Column 25 has
  // c = 26 and gives "Z", then c = 0 ends it. Column 26 has c = 27, gives "A", then c = 1 gives
  // another "A": "AA".
  for (uint64_t c = column + 1; c > 0; c = (c - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  return name;
}

// Reads an unsigned decimal number. A missing or empty text, or one with a sign, space or point,
// gives the fallback.
uint64_t Count(std::optional<std::string_view> text, uint64_t fallback) {
  if (!text || text->empty()) return fallback;
  uint64_t n = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return fallback;
    // Held at 2^40 after each digit, so a number of any length cannot overflow the next n * 10.
    n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(c - '0'), uint64_t{1} << 40);
  }
  return n;
}

// Word and PowerPoint: the runs' text, a line break after each paragraph.
class RunText : public XmlHandler {
 public:
  explicit RunText(TextOutput& out) : out_(out) {}
  void Start(std::string_view local, const XML_Char**) override {
    // Compares local names, so one handler serves the text elements of both Word and PowerPoint.
    // Deleted text in Word sits in "delText" and does not match, so it stays out.
    if (local == "t") {
      ++inText_;
    } else if (local == "tab") {
      out_.Char('\t');
    } else if (local == "br" || local == "cr") {
      out_.Char('\n');
    }
  }
  void End(std::string_view local) override {
    if (local == "t" && inText_ > 0) {
      --inText_;
    } else if (local == "p") {
      out_.Char('\n');
    }
  }
  void Text(std::string_view text) override {
    // Drops the white space and other character data that lie between the text elements.
    if (inText_ > 0) out_.Utf8(text);
  }

 private:
  TextOutput& out_;
  int inText_ = 0;
};

// The shared strings of a workbook, each string's runs joined (phonetic runs left out).
class SharedStrings : public XmlHandler {
 public:
  // Takes a reference to the pointer because the part needs this handler at construction, so the
  // handler exists first. The caller sets the pointer before parsing starts; Text relies on it.
  SharedStrings(uint64_t maxBytes, XmlPart*& part) : maxBytes_(maxBytes), part_(part) {}
  std::vector<std::string> strings;
  void Start(std::string_view local, const XML_Char**) override {
    if (local == "si") {
      // Adds an entry for each "si", even one that stays empty, since cells refer to strings by
      // position and a skipped one would shift those after it.
      strings.emplace_back();
    } else if (local == "rPh") {
      ++phonetic_;
    } else if (local == "t") {
      ++inText_;
    }
  }
  void End(std::string_view local) override {
    if (local == "rPh" && phonetic_ > 0) --phonetic_;
    if (local == "t" && inText_ > 0) --inText_;
  }
  void Text(std::string_view text) override {
    if (inText_ == 0 || phonetic_ > 0 || strings.empty()) return;
    // These strings stay in memory for the whole document, so their sum is limited here, apart
    // from the limit on the inflated bytes.
    bytes_ += text.size();
    if (bytes_ > maxBytes_) {
      part_->Fail(DocumentProblem::TooLarge);
      return;
    }
    strings.back().append(text);
  }

 private:
  uint64_t maxBytes_;
  uint64_t bytes_ = 0;
  XmlPart*& part_;
  int phonetic_ = 0;
  int inText_ = 0;
};

// One worksheet: each cell's value on a line of its own.
class SheetText : public XmlHandler {
 public:
  SheetText(TextOutput& out, const std::vector<std::string>& shared, uint32_t number,
            std::string name)
      : out_(out), shared_(shared), number_(number), name_(std::move(name)) {}
  void Start(std::string_view local, const XML_Char** attrs) override {
    if (local == "c") {
      inCell_ = true;
      value_.clear();
      // The type and reference are copied now, because the attributes are gone by the time the
      // cell ends and its text can be written.
      type_ = std::string(Attr(attrs, "t").value_or(""));
      ref_ = std::string(Attr(attrs, "r").value_or(""));
    } else if (inCell_ && (local == "v" || local == "t")) {
      ++inValue_;
    } else if (inCell_ && local == "rPh") {
      ++phonetic_;
    }
  }
  void End(std::string_view local) override {
    if ((local == "v" || local == "t") && inValue_ > 0) {
      --inValue_;
    } else if (local == "rPh" && phonetic_ > 0) {
      --phonetic_;
    } else if (local == "c" && inCell_) {
      inCell_ = false;
      std::string_view text = value_;
      if (type_ == "s") {
        // A cell of type "s" holds an index into the shared strings: "2" means the third one. A
        // value that is no number becomes UINT64_MAX, fails the range test like any index past the
        // end, and the cell counts as empty.
        const uint64_t i = Count(value_, UINT64_MAX);
        text = i < shared_.size() ? std::string_view(shared_[i]) : std::string_view{};
      }
      if (text.empty()) return;
      // The label goes before the text, so that it marks where the cell's text begins. Cells
      // without text return above and leave neither label nor line.
      out_.Label({0, TextLabel::Kind::Cell, number_, name_, ref_});
      out_.Utf8(text);
      out_.Char('\n');
    }
  }
  void Text(std::string_view text) override {
    // The size is tested before the append, so a value may pass 1 MiB by the length of one piece
    // from expat; later pieces are dropped and the parse goes on.
    if (inValue_ > 0 && phonetic_ == 0 && value_.size() < (size_t{1} << 20)) value_.append(text);
  }

 private:
  TextOutput& out_;
  const std::vector<std::string>& shared_;
  uint32_t number_;
  std::string name_;
  bool inCell_ = false;
  int inValue_ = 0;
  int phonetic_ = 0;
  std::string type_, ref_, value_;
};

// OpenDocument content.xml: paragraphs and headings, with the sheet, cell or page they lie on.
class OdfText : public XmlHandler {
 public:
  OdfText(TextOutput& out, DocumentKind kind) : out_(out), kind_(kind) {}
  void Start(std::string_view local, const XML_Char** attrs) override {
    if (local == "p" || local == "h") {
      // Counts nesting, since a paragraph can hold another, for example in a note. The cell's
      // label is placed at its first outer paragraph and pendingCell_ is then cleared, so a cell
      // of several paragraphs gets one label and a cell without paragraphs none.
      if (paragraph_++ == 0 && pendingCell_) {
        out_.Label({0, TextLabel::Kind::Cell, sheet_, sheetName_,
                    ColumnName(column_) + std::to_string(row_ + 1)});
        pendingCell_ = false;
      }
    } else if (paragraph_ > 0 && local == "s") {
      // OpenDocument collapses runs of white space and writes further spaces as this element with
      // a count, 1 when left out. The cap keeps a huge count from filling the output.
      const uint64_t n = std::min<uint64_t>(Count(Attr(attrs, "c", "text:1.0"), 1), 1024);
      for (uint64_t i = 0; i < n; ++i) out_.Char(' ');
    } else if (paragraph_ > 0 && local == "tab") {
      out_.Char('\t');
    } else if (paragraph_ > 0 && local == "line-break") {
      out_.Char('\n');
    } else if (kind_ == DocumentKind::OdfSheet && local == "table") {
      ++sheet_;
      sheetName_ = std::string(Attr(attrs, "name", "table:1.0").value_or(""));
      row_ = 0;
      nextRow_ = 0;
    } else if (kind_ == DocumentKind::OdfSheet && local == "table-row") {
      // Repeated rows and cells are written once but fill several positions. If the first row
      // repeats 3 times, row_ is 0 and nextRow_ 3, so the next row is number 4. The text of a
      // repeated row is written once, labelled with its first position.
      row_ = nextRow_;
      nextRow_ = row_ + Count(Attr(attrs, "number-rows-repeated", "table:1.0"), 1);
      column_ = 0;
      nextColumn_ = 0;
    } else if (kind_ == DocumentKind::OdfSheet &&
               (local == "table-cell" || local == "covered-table-cell")) {
      // Covered cells, hidden under a merged one, count as well; otherwise the cells to their
      // right would get the wrong column. After a first cell repeated twice the next has column_
      // 2, "C".
      column_ = nextColumn_;
      nextColumn_ = column_ + Count(Attr(attrs, "number-columns-repeated", "table:1.0"), 1);
      pendingCell_ = true;
    } else if (kind_ == DocumentKind::OdfSlides && local == "page") {
      out_.Label({0, TextLabel::Kind::Slide, ++page_, {}, {}});
    }
  }
  void End(std::string_view local) override {
    if ((local == "p" || local == "h") && paragraph_ > 0) {
      // Only the end of the outermost paragraph breaks the line; an inner one does not split the
      // text around it.
      if (--paragraph_ == 0) out_.Char('\n');
    } else if (local == "table-cell" || local == "covered-table-cell") {
      // Clears the flag of a cell that had no paragraph, so its label cannot go to a paragraph
      // outside it.
      pendingCell_ = false;
    }
  }
  void Text(std::string_view text) override {
    if (paragraph_ > 0) out_.Utf8(text);
  }

 private:
  TextOutput& out_;
  DocumentKind kind_;
  int paragraph_ = 0;
  uint32_t sheet_ = 0;
  uint32_t page_ = 0;
  std::string sheetName_;
  uint64_t row_ = 0, nextRow_ = 0, column_ = 0, nextColumn_ = 0;
  bool pendingCell_ = false;
};

// ---- the document -------------------------------------------------------------------------------

struct TextPart {
  // The member's index in the archive, already located when the part is planned.
  zip_int64_t index = -1;
  enum class Kind : uint8_t { Runs, Sheet, Odf } kind = Kind::Runs;
  // The 1-based place of the sheet or slide in the document, used in labels; 0 where the part has
  // none.
  uint32_t number = 0;
  std::string sheetName;
  std::optional<TextLabel::Kind> label;  // placed at the part's start
};

class ZipDocument : public DocumentText {
 public:
  // The member order matters: limits_ is copied first, then inflated_ refers to that copy. libzip
  // is later given the address of source_, so the object must stay where it was built.
  ZipDocument(int fd, uint64_t size, const DocumentLimits& limits, bool keepLabels)
      : limits_(limits), inflated_{limits_}, out_(limits.maxText, keepLabels, labels_) {
    source_.fd = fd;
    source_.size = size;
    zip_error_init(&source_.error);
  }
  ~ZipDocument() override {
    // The open member goes before the archive it belongs to, and the archive before the error, as
    // closing the archive can still call FdSourceCallback.
    current_.reset();
    zip_.reset();
    zip_error_fini(&source_.error);
  }

  // Opens the archive; None with `document` false: a ZIP that is no document.
  DocumentProblem Open(std::string_view extension, bool& document);

  // Appends to `out` and returns true while more may follow. The last call returns false but can
  // still have appended text, so the caller must use `out` before it stops, and then look at the
  // problem to tell the end from a failure.
  bool Next(std::string& out) override {
    const size_t before = out.size();
    while (problem_ == DocumentProblem::None) {
      if (!current_) {
        if (next_ >= parts_.size()) break;
        StartPart(parts_[next_++]);
        continue;
      }
      if (!current_->Step()) {
        // Problem() is None when the part simply ended; the loop then starts the next one. The
        // part is destroyed before its handler, which it refers to.
        problem_ = current_->Problem();
        current_.reset();
        handler_.reset();
      }
      // Also tested after a part ends, so small parts gather into one batch instead of being
      // handed over one by one.
      if (out_.Pending() >= kTextBatch) {
        if (!out_.Flush(out)) problem_ = DocumentProblem::TooLarge;
        if (out.size() > before) return true;
      }
    }
    // Hands over what is left, including text found before a failure. An earlier problem is kept
    // in preference to the size limit.
    if (!out_.Flush(out) && problem_ == DocumentProblem::None) problem_ = DocumentProblem::TooLarge;
    return false;
  }

 private:
  zip_int64_t Locate(const std::string& name) const {
    return name.empty() ? -1 : zip_name_locate(zip_.get(), name.c_str(), 0);
  }
  // Parses a small structural part whole; a missing one is left alone.
  DocumentProblem ParsePart(const std::string& name, XmlHandler& handler) {
    const zip_int64_t index = Locate(name);
    if (index < 0) return DocumentProblem::None;
    XmlPart part(zip_.get(), index, handler, inflated_);
    return part.ParseAll();
  }
  DocumentProblem PlanWorkbook(const std::string& main);
  DocumentProblem PlanPresentation(const std::string& main);
  void StartPart(const TextPart& part) {
    // Written before any text of the part, so everything up to the next label belongs to this
    // slide or its notes.
    if (part.label) out_.Label({0, *part.label, part.number, {}, {}});
    switch (part.kind) {
      case TextPart::Kind::Runs:
        handler_ = std::make_unique<RunText>(out_);
        break;
      case TextPart::Kind::Sheet:
        handler_ = std::make_unique<SheetText>(out_, shared_, part.number, part.sheetName);
        break;
      case TextPart::Kind::Odf:
        handler_ = std::make_unique<OdfText>(out_, kind_);
        break;
    }
    // Created after the handler it refers to. If the member cannot be opened, the first Step
    // returns false and Next picks up the reason.
    current_ = std::make_unique<XmlPart>(zip_.get(), part.index, *handler_, inflated_);
  }

  DocumentLimits limits_;
  FdSource source_;
  Inflated inflated_;
  TextOutput out_;
  std::unique_ptr<zip_t, ZipCloser> zip_;
  std::vector<TextPart> parts_;
  std::vector<std::string> shared_;
  size_t next_ = 0;
  std::unique_ptr<XmlHandler> handler_;
  std::unique_ptr<XmlPart> current_;
  XmlPart* sharedPart_ = nullptr;  // the shared strings' part while it is parsed
};

DocumentProblem ZipDocument::Open(std::string_view extension, bool& document) {
  // The extension sets the first guess. As long as the content has not shown a document, a failure
  // is reported for a document extension, while any other ZIP returns None and is left to the
  // caller as an ordinary file.
  document = IsDocumentExtension(extension);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(&FdSourceCallback, &source_, &error);
  if (src == nullptr) {
    zip_error_fini(&error);
    return document ? DocumentProblem::Damaged : DocumentProblem::None;
  }
  zip_.reset(zip_open_from_source(src, ZIP_RDONLY, &error));
  const int code = zip_error_code_zip(&error);
  zip_error_fini(&error);
  if (!zip_) {
    // When opening fails libzip leaves the source with the caller; after success the archive owns
    // it and it must not be freed here.
    zip_source_free(src);
    if (code == ZIP_ER_MEMORY) return DocumentProblem::TooLarge;
    return document ? DocumentProblem::Damaged : DocumentProblem::None;
  }

  // OpenDocument: the "mimetype" member names the kind.
  if (const zip_int64_t mime = Locate("mimetype"); mime >= 0) {
    std::unique_ptr<zip_file_t, ZipFileCloser> f(
        zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(mime), 0));
    char text[128] = {};
    // At most 127 bytes are read, which is enough for the prefix and the kind. A member that
    // cannot be opened gives an empty type, and the Office test below follows.
    const zip_int64_t got = f ? zip_fread(f.get(), text, sizeof text - 1) : -1;
    const std::string_view type(text, got > 0 ? static_cast<size_t>(got) : 0);
    constexpr std::string_view kOdf = "application/vnd.oasis.opendocument.";
    if (type.starts_with(kOdf)) {
      const std::string_view rest = type.substr(kOdf.size());
      // Compared by their start, so templates such as "text-template" count as the same kind.
      if (rest.starts_with("text")) {
        kind_ = DocumentKind::OdfText;
      } else if (rest.starts_with("spreadsheet")) {
        kind_ = DocumentKind::OdfSheet;
      } else if (rest.starts_with("presentation")) {
        kind_ = DocumentKind::OdfSlides;
      } else {
        return document ? DocumentProblem::Damaged : DocumentProblem::None;
      }
      document = true;
      const zip_int64_t content = Locate("content.xml");
      if (content < 0) return DocumentProblem::Damaged;
      parts_.push_back({content, TextPart::Kind::Odf, 0, {}, {}});
      return DocumentProblem::None;
    }
  }

  // Office Open XML: [Content_Types].xml names the main part.
  if (Locate("[Content_Types].xml") < 0) {
    return document ? DocumentProblem::Damaged : DocumentProblem::None;
  }
  ContentTypes types;
  if (DocumentProblem p = ParsePart("[Content_Types].xml", types); p != DocumentProblem::None) {
    // An encrypted content list is taken as a protected document whatever the extension; other
    // failures leave the decision to the extension.
    document = document || p == DocumentProblem::Encrypted;
    return document ? p : DocumentProblem::None;
  }
  if (!types.kind) return document ? DocumentProblem::Damaged : DocumentProblem::None;
  document = true;
  kind_ = *types.kind;
  if (kind_ == DocumentKind::Word) {
    const zip_int64_t main = Locate(types.mainPart);
    if (main < 0) return DocumentProblem::Damaged;
    parts_.push_back({main, TextPart::Kind::Runs, 0, {}, {}});
    return DocumentProblem::None;
  }
  if (kind_ == DocumentKind::Sheet) {
    // The shared strings are read in full before any sheet, since cells hold only indexes into
    // them. They share the inflated-bytes budget with the sheets.
    SharedStrings strings(limits_.maxText, sharedPart_);
    if (!types.sharedStrings.empty()) {
      const zip_int64_t index = Locate(types.sharedStrings);
      if (index >= 0) {
        XmlPart part(zip_.get(), index, strings, inflated_);
        // Set for the time of the parse only: the part is a local of this block, and SharedStrings
        // reaches it through sharedPart_ to stop at its limit.
        sharedPart_ = &part;
        const DocumentProblem p = part.ParseAll();
        sharedPart_ = nullptr;
        if (p != DocumentProblem::None) return p;
      }
    }
    shared_ = std::move(strings.strings);
    return PlanWorkbook(types.mainPart);
  }
  return PlanPresentation(types.mainPart);
}

DocumentProblem ZipDocument::PlanWorkbook(const std::string& main) {
  PartList sheets("sheet");
  Relationships rels(FolderOf(main));
  if (DocumentProblem p = ParsePart(main, sheets); p != DocumentProblem::None) return p;
  if (DocumentProblem p = ParsePart(RelsNameOf(main), rels); p != DocumentProblem::None) return p;
  uint32_t number = 0;
  for (const PartList::Item& sheet : sheets.items) {
    // Counted before the tests, so skipped entries keep their number: with a worksheet, a chart
    // sheet and a worksheet, the parts get the numbers 1 and 3, as the workbook lists them.
    ++number;
    const Relationships::Rel* rel = rels.Find(sheet.id);
    // Tested by its ending, as the start of the type differs between the transitional and strict
    // forms.
    if (rel == nullptr || !rel->type.ends_with("/worksheet")) continue;
    const zip_int64_t index = Locate(rel->target);
    if (index >= 0) parts_.push_back({index, TextPart::Kind::Sheet, number, sheet.name, {}});
  }
  return DocumentProblem::None;
}

DocumentProblem ZipDocument::PlanPresentation(const std::string& main) {
  PartList slides("sldId");
  Relationships rels(FolderOf(main));
  if (DocumentProblem p = ParsePart(main, slides); p != DocumentProblem::None) return p;
  if (DocumentProblem p = ParsePart(RelsNameOf(main), rels); p != DocumentProblem::None) return p;
  // Collected apart and added after the last slide: two slides with notes are read as slide 1,
  // slide 2, notes 1, notes 2. Each note keeps its slide's number.
  std::vector<TextPart> notes;
  uint32_t number = 0;
  for (const PartList::Item& slide : slides.items) {
    ++number;
    const Relationships::Rel* rel = rels.Find(slide.id);
    if (rel == nullptr) continue;
    const zip_int64_t index = Locate(rel->target);
    if (index < 0) continue;
    parts_.push_back({index, TextPart::Kind::Runs, number, {}, TextLabel::Kind::Slide});
    // A slide's targets are relative to the slide's own folder, so they need their own base and
    // not the presentation's. A slide without a .rels part gives an empty list and has no notes.
    Relationships slideRels(FolderOf(rel->target));
    if (DocumentProblem p = ParsePart(RelsNameOf(rel->target), slideRels);
        p != DocumentProblem::None) {
      return p;
    }
    for (const Relationships::Rel& r : slideRels.rels) {
      if (!r.type.ends_with("/notesSlide")) continue;
      const zip_int64_t n = Locate(r.target);
      if (n >= 0) notes.push_back({n, TextPart::Kind::Runs, number, {}, TextLabel::Kind::Notes});
      break;
    }
  }
  parts_.insert(parts_.end(), notes.begin(), notes.end());
  return DocumentProblem::None;
}

}  // namespace

// Three outcomes: an empty result when the file is not regular or not a document, a null document
// with a problem when it is one that cannot be read, and otherwise the opened document. The caller
// keeps ownership of fd and must hold it open while the document is in use.
DocumentOpen OpenZipDocument(int fd, std::string_view lowerExtension, const DocumentLimits& limits,
                             bool keepLabels) {
  struct stat st;
  // Reads go by offset and need a fixed size, which pipes and devices do not have.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  auto doc =
      std::make_unique<ZipDocument>(fd, static_cast<uint64_t>(st.st_size), limits, keepLabels);
  bool document = false;
  const DocumentProblem problem = doc->Open(lowerExtension, document);
  if (!document) return {};
  if (problem != DocumentProblem::None) return {nullptr, problem};
  return {std::move(doc), DocumentProblem::None};
}

}  // namespace corvela::document_detail
