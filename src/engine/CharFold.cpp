#include "engine/CharFold.h"

#include <array>
#include <unordered_map>

#include "engine/Cp932.h"
#include "engine/WidthMap.h"

namespace corvela {
namespace {

// Lead bytes 81..9F and E0..FC, numbered 0..59.
constexpr size_t kLeads = 60;

size_t LeadIndex(unsigned char lead) {
  return lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + 31u;
}

unsigned char LeadAt(size_t index) {
  return static_cast<unsigned char>(index < 31 ? 0x81 + index : 0xE0 + index - 31);
}

struct FoldTables {
  // Per lead index and trail byte: the folded code, without and with the case fold.
  std::array<std::vector<DoubleByteCode>, 2> folded;

  FoldTables() {
    // The first code of each character (in code order) stands for all of its codes.
    std::unordered_map<char16_t, DoubleByteCode> first;
    for (size_t li = 0; li < kLeads; ++li) {
      for (int t = 0; t < 256; ++t) {
        const unsigned char lead = LeadAt(li);
        const char16_t u = Cp932DoubleByteUnit(lead, static_cast<unsigned char>(t));
        if (u != 0) first.emplace(u, static_cast<DoubleByteCode>(lead << 8 | t));
      }
    }
    for (int fold = 0; fold < 2; ++fold) {
      std::vector<DoubleByteCode>& table = folded[fold];
      table.resize(kLeads * 256);
      for (size_t li = 0; li < kLeads; ++li) {
        const unsigned char lead = LeadAt(li);
        for (int t = 0; t < 256; ++t) {
          const auto code = static_cast<DoubleByteCode>(lead << 8 | t);
          const char16_t u = Cp932DoubleByteUnit(lead, static_cast<unsigned char>(t));
          auto it = u == 0 ? first.end() : first.find(u);
          if (fold != 0 && u != 0) {
            // A small letter that CP932 lacks leaves the capital as it is.
            if (auto lower = first.find(LowerCaseUnit(u)); lower != first.end()) it = lower;
          }
          table[li * 256 + t] = it == first.end() ? code : it->second;
        }
      }
    }
  }
};

const FoldTables& Tables() {
  static const FoldTables tables;
  return tables;
}

}  // namespace

DoubleByteCode FoldedCode(unsigned char lead, unsigned char trail, bool foldCase) {
  return Tables().folded[foldCase ? 1 : 0][LeadIndex(lead) * 256 + trail];
}

std::vector<DoubleByteCode> EquivalentCodes(unsigned char lead, unsigned char trail,
                                            bool foldCase) {
  const std::vector<DoubleByteCode>& table = Tables().folded[foldCase ? 1 : 0];
  const DoubleByteCode target = FoldedCode(lead, trail, foldCase);
  std::vector<DoubleByteCode> codes;
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] == target) {
      codes.push_back(static_cast<DoubleByteCode>(LeadAt(i / 256) << 8 | (i % 256)));
    }
  }
  return codes;
}

}  // namespace corvela
