#include "providers/kind_table.h"

namespace qy {

// Each file builds its own rows; a new kind adds its file and one line here.
std::vector<ProviderKind> openai_compatible_kinds();  // providers/openai_compatible.cpp
ProviderKind anthropic_kind();                        // providers/anthropic.cpp
ProviderKind gemini_kind();                           // providers/gemini.cpp
ProviderKind cohere_kind();                           // providers/cohere.cpp
ProviderKind fal_kind();                              // providers/fal.cpp

std::span<const ProviderKind> provider_kind_rows() {
  static const std::vector<ProviderKind> rows = [] {
    std::vector<ProviderKind> out = openai_compatible_kinds();
    for (auto row : {anthropic_kind(), gemini_kind(), cohere_kind(), fal_kind()}) out.push_back(std::move(row));
    return out;
  }();
  return rows;
}

const ProviderKind* find_provider_kind(std::string_view id) {
  for (const auto& row : provider_kind_rows())
    if (row.id == id) return &row;
  return nullptr;
}

}  // namespace qy
