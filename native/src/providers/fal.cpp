/*
 * Runs fal models and lists the fal catalogue. A run folds the chat messages into one prompt,
 * flattens the parameters into the request body and puts the model id into the address; the reply
 * is then searched for texts and media addresses, since its shape varies by model. The listing is
 * a chain of page requests in which each response starts the next, with the collected models held
 * in a shared walk object. fal_kind ties both paths to the row used by the common provider code.
 */
#include "providers/fal.h"

#include <algorithm>
#include <memory>

#include "providers/kind_table.h"
#include "util/json_util.h"
#include "util/settings.h"
#include "util/text.h"

namespace qy {
namespace {

// Counted in bytes, not characters.
constexpr size_t kMaxFalText = 4000;
constexpr int kMaxFalDepth = 12;
constexpr int kFalMaxPages = 10;

std::string fal_run_base_url() { return origin_setting("QUILLORY_FAL_RUN_ORIGIN", "https://fal.run"); }

std::string fal_api_base_url() { return origin_setting("QUILLORY_FAL_API_ORIGIN", "https://api.fal.ai"); }

// The catalogue walk: one page after the other, at most ten.
struct FalWalk : std::enable_shared_from_this<FalWalk> {
  // Borrowed: the client must outlive the whole walk, not just the first request.
  net::HttpClient* client = nullptr;
  std::string key;
  ModelsDone done;
  int pages = 0;
  // Unset for the first page; afterwards the position given by the page before.
  std::optional<std::string> cursor;
  std::vector<ModelInfo> models;

  void next() {
    ++pages;
    // The response handler owns this reference, which keeps the walk alive between pages. It
    // requires the walk to be held by a shared_ptr already, as fal_kind does.
    auto self = shared_from_this();
    client->send(models_get_request(fal_models_url(cursor), {{"Authorization", "Key " + key}}),
                 [self](Result<net::HttpResponse> r) { self->page(std::move(r)); });
  }

  void page(Result<net::HttpResponse> r) {
    auto reply = read_list_reply(std::move(r), "fal models request failed");
    // A failure on a later page also ends the walk with an error, and the models gathered so far
    // are not delivered.
    if (!reply) return done(fail(reply.error()));
    auto page = fal_models_page(*reply);
    for (auto& m : page.models) models.push_back(std::move(m));
    cursor = std::move(page.next_cursor);
    // Going on takes the flag, a cursor and a page left in the limit. Without the cursor test, a
    // reply that promises more but names no position would fetch the first page again. With 100
    // entries asked for per page, ten pages request up to 1000.
    if (page.has_more && cursor && pages < kFalMaxPages) return next();
    done(std::move(models));
  }
};

}  // namespace

std::string fal_prompt(const std::vector<json>& messages) {
  std::string joined;
  // A separate flag, because an empty user text counts as a message too and `joined` alone could
  // not show that one was seen.
  bool any = false;
  for (const auto& m : messages) {
    const std::string* role = string_member(m, "role");
    const std::string* content = string_member(m, "content");
    // System and assistant turns are left out, as are user messages whose content is not a string.
    // User texts "a" and "b" around an assistant turn give "a\n\nb".
    if (!role || *role != "user" || !content) continue;
    if (any) joined += "\n\n";
    joined += *content;
    any = true;
  }
  if (any) return joined;
  // With no usable user message, the last message serves as the prompt whatever its role, provided
  // its content is a string.
  if (!messages.empty())
    if (const std::string* content = string_member(messages.back(), "content")) return *content;
  return "";
}

void apply_fal_edit_inputs(json& body, const std::string& model_id) {
  // Only the copy used for matching is lower-cased; the id itself stays as typed.
  std::string lower = model_id;
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower.find("/edit") == std::string::npos && lower.find("image-to-image") == std::string::npos) return;
  // "images" is handled before "image" so that the single one lands behind the list: images [a, b]
  // and image c give image_urls [a, b, c]. An "image_urls" already in the body is replaced by
  // "images", but extended by "image".
  if (auto it = body.find("images"); it != body.end()) {
    json images = std::move(*it);
    body.erase(it);
    body["image_urls"] = std::move(images);
  }
  if (auto it = body.find("image"); it != body.end()) {
    json image = std::move(*it);
    body.erase(it);
    // Looked up only after the erase, so the iterator refers to the body as it is now. A single
    // non-array value found there becomes the first element of a new array.
    auto urls = body.find("image_urls");
    if (urls == body.end()) {
      body["image_urls"] = json::array({std::move(image)});
    } else if (urls->is_array()) {
      urls->push_back(std::move(image));
    } else {
      *urls = json::array({std::move(*urls), std::move(image)});
    }
  }
}

json fal_run_body(const json& parameters, const std::string& model_id, const std::string& prompt) {
  json body = json::object();
  if (parameters.is_object()) {
    // The members of "input" go in first, so a top-level parameter of the same name overwrites
    // them in the copy below.
    if (const json* input = member(parameters, "input"); input && input->is_object())
      for (const auto& [k, v] : input->items()) body[k] = v;
    copy_request_parameters(body, parameters, {"messages", "model", "input"}, {.input = true});
  }
  // Flatten nested inputs; members already in the body win.
  for (auto it = body.find("input"); it != body.end(); it = body.find("input")) {
    json inner = std::move(*it);
    // Erased before the merge so that an "input" inside `inner` can take its place and be
    // unwrapped by the next round. For {"a": 2, "input": {"a": 1, "b": 3}} the result is {"a": 2,
    // "b": 3}.
    body.erase(it);
    // A value that is not an object cannot be flattened, so it goes back under its key; leaving
    // the loop here is needed because the key would be found again without end.
    if (!inner.is_object()) {
      body["input"] = std::move(inner);
      break;
    }
    for (auto& [k, v] : inner.items())
      if (!body.contains(k)) body[k] = std::move(v);
  }
  apply_fal_edit_inputs(body, model_id);
  // Set last, so the prompt from the messages replaces any "prompt" among the parameters.
  body["prompt"] = prompt;
  return body;
}

// Leading slashes go because fal_run_request puts its own "/" before the path; "/a/b" becomes
// "a/b".
std::string fal_model_path(const std::string& model_id) {
  auto path = trim_ws(model_id);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(path);
}

Result<ProviderRequest> fal_run_request(const std::string& model_id, const std::string& api_key,
                                        const std::vector<json>& messages, const json& parameters) {
  const std::string prompt = fal_prompt(messages);
  // Checked before the body is built, so a blank prompt is refused here and no request is made.
  if (is_blank(prompt)) return fail("Prompt is empty.");
  ProviderRequest req;
  req.body = fal_run_body(parameters, model_id, prompt);
  auto path = safe_model_path(fal_model_path(model_id), model_id);
  if (!path) return fail(path.error());
  req.url = fal_run_base_url() + "/" + *path;
  req.headers.emplace_back("Authorization", "Key " + api_key);
  return req;
}

Result<ChatInvokeOutput> fal_result_from_response(Result<net::HttpResponse> r, AnswerText answer_text) {
  if (!r) return fail(r.error());
  // The body failure comes before the status here, the reverse of chat_result_from_response: an
  // error status with an unreadable body is reported as the read failure.
  if (r->body_error) return fail(*r->body_error);
  // Cleaned once at the start, because the same text goes into the error message, the parser and
  // the raw JSON handed back with the answer.
  std::string text = utf8_sanitize(r->body);
  if (!net::is_success(r->status))
    return fail("fal request failed (" + net::status_text(r->status) + "): " + text);
  auto reply = parse_json(text);
  if (!reply) return fail("Invalid JSON: " + reply.error());
  return ChatInvokeOutput{answer_text(*reply), static_cast<uint64_t>(r->latency_ms), std::move(text)};
}

void collect_fal_texts(const json& value, std::vector<std::string>& lines, int depth) {
  // The first call passes 0, so values at depths 0 to 12 are read and anything deeper is ignored,
  // which bounds the recursion on nested replies.
  if (depth > kMaxFalDepth) return;
  if (const std::string* s = value.get_ptr<const std::string*>()) {
    // UTF-8 continuation bytes have the form 10xxxxxx, and the cut moves back over them to the
    // start of a character. If a three-byte character begins at byte 3999, byte 4000 is a
    // continuation and the cut falls at 3999, so the whole character is left out.
    if (s->size() > kMaxFalText) {
      // Cut before a character that the limit would split.
      size_t cut = kMaxFalText;
      while (cut > 0 && (static_cast<unsigned char>((*s)[cut]) & 0xC0) == 0x80) --cut;
      lines.push_back(s->substr(0, cut) + "\u2026");
    } else if (!is_blank(*s)) {
      lines.push_back(*s);
    }
    return;
  }
  if (value.is_array()) {
    for (const auto& element : value) collect_fal_texts(element, lines, depth + 1);
    return;
  }
  if (!value.is_object()) return;
  for (const char* key : {"text", "content", "message", "caption", "description"})
    if (const json* v = member(value, key)) collect_fal_texts(*v, lines, depth + 1);
  // These strings count only when they start with a web or data scheme; a relative path is
  // ignored. The key is put in front so that the reader can tell a video address from an image
  // address.
  for (const char* key : {"url", "uri", "href", "image_url", "video_url", "audio_url", "file_url"}) {
    const std::string* s = string_member(value, key);
    if (s && (s->starts_with("http://") || s->starts_with("https://") || s->starts_with("data:")))
      lines.push_back(std::string(key) + ": " + *s);
  }
  // Only arrays are followed under these names; a single object there is not searched.
  for (const char* key : {"files", "images", "videos", "audios", "outputs"}) {
    const json* v = member(value, key);
    if (v && v->is_array())
      for (const auto& element : *v) collect_fal_texts(element, lines, depth + 1);
  }
}

std::string fal_answer_text(const json& reply) {
  const json* start = nullptr;
  // The first of these members that is present becomes the start, even if it holds null; the other
  // two are then not looked at.
  for (const char* key : {"data", "output", "result"})
    if (!start) start = member(reply, key);
  if (!start) start = &reply;
  std::vector<std::string> lines;
  collect_fal_texts(*start, lines, 0);
  // Nothing was found, so the whole reply is shown, not just the part searched. The replace
  // handler keeps dump from throwing on bytes that are not valid UTF-8.
  if (lines.empty()) return reply.dump(2, ' ', false, json::error_handler_t::replace);
  // unique removes only neighbouring duplicates, so the sort has to come first. The answer is
  // therefore in byte order, not in the order of the reply: "b", "a", "b" gives "a\nb".
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return join_texts(lines, "\n");
}

ModelCapabilities capabilities_for_category(std::string_view category) {
  std::string c(trim_ws(category));
  for (auto& ch : c)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  struct Row {
    const char* name;
    ModelCapabilities caps;
  };
  // modality, text, image, video, audio, file input, image input, streaming
  static const Row rows[] = {
      {"", {"unknown", false, false, false, false, false, false, false}},
      {"chat", {"text", true, false, false, false, false, false, true}},
      {"text-generation", {"text", true, false, false, false, false, false, true}},
      {"multimodal", {"text", true, false, false, false, true, false, true}},
      {"text-to-image", {"image", false, true, false, false, false, false, false}},
      {"image-to-image", {"image", false, true, false, false, true, true, false}},
      {"text-to-video", {"video", false, false, true, false, true, false, false}},
      {"image-to-video", {"video", false, false, true, false, true, true, false}},
      {"video", {"video", false, false, true, false, false, false, false}},
      {"text-to-audio", {"audio", false, false, false, true, true, false, false}},
      {"audio-to-audio", {"audio", false, false, false, true, true, false, false}},
      {"audio", {"audio", false, false, false, true, false, false, false}},
  };
  // Compared after trimming and lower-casing, so " Text-To-Image " matches. A blank category gives
  // "unknown", and a name not in the table gives "other" with every flag false.
  for (const auto& row : rows)
    if (c == row.name) return row.caps;
  return {"other", false, false, false, false, false, false, false};
}

std::string model_id_of_entry(const json& entry) {
  // The first key present decides: if "endpoint_id" holds a number, the result is "" and a valid
  // "id" is not tried.
  for (const char* key : {"endpoint_id", "endpointId", "model_id", "modelId", "id"}) {
    const json* v = member(entry, key);
    if (!v) continue;
    const std::string* id = v->get_ptr<const std::string*>();
    return id ? std::string(trim_ws(*id)) : std::string();
  }
  return "";
}

FalModelsPage fal_models_page(const json& reply) {
  FalModelsPage page;
  if (const json* list = list_member(reply, "models")) {
    for (const auto& entry : *list) {
      std::string id = model_id_of_entry(entry);
      // An entry without a usable id could not be called, so it is left out of the page.
      if (id.empty()) continue;
      // The id doubles as the name until the metadata supplies a "display_name"; the category and
      // capabilities stay empty unless a string "category" is found.
      ModelInfo info{id, id, {}, {}};
      if (const json* meta = member(entry, "metadata"); meta && meta->is_object()) {
        if (const std::string* category = string_member(*meta, "category")) {
          info.category = *category;
          info.capabilities = capabilities_for_category(*category);
        }
        if (const std::string* name = string_member(*meta, "display_name")) info.name = *name;
      }
      page.models.push_back(std::move(info));
    }
  }
  const json* more = member(reply, "has_more");
  // Only a JSON boolean counts; a "has_more" of 1 or "true" reads as false and ends the walk.
  const bool* more_flag = more ? more->get_ptr<const bool*>() : nullptr;
  page.has_more = more_flag && *more_flag;
  if (const std::string* cursor = string_member(reply, "next_cursor")) page.next_cursor = *cursor;
  return page;
}

std::string fal_models_url(const std::optional<std::string>& cursor) {
  std::string url = fal_api_base_url() + "/v1/models?limit=100&status=active";
  // Encoded because a cursor may contain characters with a meaning in a query: "a+b=" becomes
  // "a%2Bb%3D".
  if (cursor) url += "&cursor=" + percent_encode(*cursor);
  return url;
}

ProviderKind fal_kind() {
  ProviderKind row;
  row.id = "fal";
  row.chat_request = fal_run_request;
  row.answer_text = fal_answer_text;
  row.read_chat = fal_result_from_response;
  // Reads the models of a single reply and ignores its cursor; following the pages is up to
  // list_models below.
  row.read_models = [](const json& reply) { return fal_models_page(reply).models; };
  row.list_models = [](net::HttpClient& client, const std::string& api_key, ModelsDone done) {
    // This local reference ends with the lambda; from then on the pending response handler keeps
    // the walk alive, and it is freed after the last page.
    auto walk = std::make_shared<FalWalk>();
    walk->client = &client;
    walk->key = api_key;
    walk->done = std::move(done);
    walk->next();
  };
  return row;
}

}  // namespace qy
