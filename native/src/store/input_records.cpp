#include "store/input_records.h"

#include <functional>

#include "util/json_util.h"

namespace qy {
namespace {

enum class FieldType { Text, OptionalText, Flag, OptionalFlag, OptionalTextList, JsonArray, JsonValue };

bool is_optional(FieldType t) {
  return t == FieldType::OptionalText || t == FieldType::OptionalFlag || t == FieldType::OptionalTextList;
}

// A decoded field value, before it is stored into the record.
struct FieldValue {
  std::optional<std::string> text;
  std::optional<bool> flag;
  std::optional<std::vector<std::string>> list;
  json value;
};

Result<FieldValue> decode_field(FieldType type, const json& v) {
  FieldValue out;
  switch (type) {
    case FieldType::Text:
    case FieldType::OptionalText:
      if (v.is_string()) {
        out.text = v.get<std::string>();
      } else if (!(type == FieldType::OptionalText && v.is_null())) {
        return fail(invalid_type(v, "a string"));
      }
      return out;
    case FieldType::Flag:
    case FieldType::OptionalFlag:
      if (v.is_boolean()) {
        out.flag = v.get<bool>();
      } else if (!(type == FieldType::OptionalFlag && v.is_null())) {
        return fail(invalid_type(v, "a boolean"));
      }
      return out;
    case FieldType::OptionalTextList:
      if (v.is_null()) return out;
      if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
      out.list.emplace();
      out.list->reserve(v.size());
      for (const auto& e : v) {
        if (!e.is_string()) return fail(invalid_type(e, "a string"));
        out.list->push_back(e.get<std::string>());
      }
      return out;
    case FieldType::JsonArray:
      if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
      out.value = v;
      return out;
    case FieldType::JsonValue:
      out.value = v;
      return out;
  }
  return out;
}

template <class R>
struct Field {
  const char* key;
  FieldType type;
  std::function<void(R&, FieldValue&&)> store;
};

template <class R>
Result<R> decode_record(const json& value, const char* name, const std::vector<Field<R>>& fields) {
  const std::string struct_text = std::string("struct ") + name;
  R record{};
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    // Members come in ascending byte order of their keys: the lowest wrongly typed key wins.
    for (const auto& [key, v] : value.items()) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (key != fields[i].key) continue;
        auto decoded = decode_field(fields[i].type, v);
        if (!decoded) return fail(decoded.error());
        fields[i].store(record, std::move(*decoded));
        seen[i] = true;
        break;
      }
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && !is_optional(fields[i].type))
        return fail(std::string("missing field `") + fields[i].key + "`");
    }
    return record;
  }
  if (value.is_array()) {
    const std::string length_text = struct_text + " with " + std::to_string(fields.size()) + " elements";
    for (size_t i = 0; i < fields.size(); ++i) {
      if (value.size() == i) return fail("invalid length " + std::to_string(i) + ", expected " + length_text);
      auto decoded = decode_field(fields[i].type, value[i]);
      if (!decoded) return fail(decoded.error());
      fields[i].store(record, std::move(*decoded));
    }
    if (value.size() > fields.size())
      return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    return record;
  }
  return fail(invalid_type(value, struct_text));
}

#define QY_TEXT(R, member) {#member, FieldType::Text, [](R& r, FieldValue&& v) { r.member = std::move(*v.text); }}
#define QY_OPT_TEXT(R, member) \
  {#member, FieldType::OptionalText, [](R& r, FieldValue&& v) { r.member = std::move(v.text); }}
#define QY_FLAG(R, member) {#member, FieldType::Flag, [](R& r, FieldValue&& v) { r.member = *v.flag; }}

}  // namespace

Result<ProviderUpsertInput> decode_provider_upsert_input(const json& value) {
  using R = ProviderUpsertInput;
  static const std::vector<Field<R>> fields = {
      QY_OPT_TEXT(R, id),
      QY_TEXT(R, name),
      QY_TEXT(R, providerKind),
      QY_OPT_TEXT(R, apiKey),
      {"clearApiKey", FieldType::OptionalFlag, [](R& r, FieldValue&& v) { r.clearApiKey = v.flag; }},
  };
  return decode_record(value, "ProviderUpsertInput", fields);
}

Result<SavedModelAddInput> decode_saved_model_add_input(const json& value) {
  using R = SavedModelAddInput;
  static const std::vector<Field<R>> fields = {
      QY_TEXT(R, providerId),      QY_TEXT(R, modelId),        QY_TEXT(R, displayName),
      QY_TEXT(R, modality),        QY_FLAG(R, referenceImage), QY_FLAG(R, referenceAudio),
      QY_FLAG(R, acceptsFileAttachments),
  };
  return decode_record(value, "SavedModelAddInput", fields);
}

Result<SavedModelUpdateInput> decode_saved_model_update_input(const json& value) {
  using R = SavedModelUpdateInput;
  static const std::vector<Field<R>> fields = {
      QY_TEXT(R, id),          QY_TEXT(R, providerId),     QY_TEXT(R, modelId),
      QY_TEXT(R, displayName), QY_TEXT(R, modality),       QY_FLAG(R, referenceImage),
      QY_FLAG(R, referenceAudio), QY_FLAG(R, acceptsFileAttachments),
  };
  return decode_record(value, "SavedModelUpdateInput", fields);
}

Result<ScenarioSaveInput> decode_scenario_save_input(const json& value) {
  using R = ScenarioSaveInput;
  static const std::vector<Field<R>> fields = {
      QY_OPT_TEXT(R, scenarioId),
      QY_TEXT(R, name),
      QY_OPT_TEXT(R, description),
      {"tags", FieldType::OptionalTextList, [](R& r, FieldValue&& v) { r.tags = std::move(v.list); }},
      {"studioState", FieldType::JsonValue, [](R& r, FieldValue&& v) { r.studioState = std::move(v.value); }},
  };
  return decode_record(value, "ScenarioSaveInput", fields);
}

Result<DraftSaveInput> decode_draft_save_input(const json& value) {
  using R = DraftSaveInput;
  static const std::vector<Field<R>> fields = {QY_OPT_TEXT(R, id), QY_TEXT(R, title), QY_TEXT(R, body)};
  return decode_record(value, "DraftSaveInput", fields);
}

Result<ChatInvokeInput> decode_chat_invoke_input(const json& value) {
  using R = ChatInvokeInput;
  static const std::vector<Field<R>> fields = {
      QY_TEXT(R, providerId),
      QY_TEXT(R, modelId),
      {"messages", FieldType::JsonArray,
       [](R& r, FieldValue&& v) { r.messages = v.value.get<std::vector<json>>(); }},
      {"parameters", FieldType::JsonValue, [](R& r, FieldValue&& v) { r.parameters = std::move(v.value); }},
  };
  return decode_record(value, "ChatInvokeInput", fields);
}

}  // namespace qy
