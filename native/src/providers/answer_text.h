// Reading the answer text out of a success reply, one rule per provider family. Pure; never fails: a
// reply without the expected shape gives "" (the fal rule: the whole reply as indented JSON).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace qy {

std::string openai_reply_text(const json& reply);
std::string anthropic_reply_text(const json& reply);
std::string gemini_reply_text(const json& reply);
std::string cohere_reply_text(const json& reply);
std::string fal_answer_text(const json& reply);

// The walk of the fal rule: texts, media addresses and output lists, at most 12 levels deep.
void collect_fal_texts(const json& value, std::vector<std::string>& lines, int depth);

// The rule of a chat kind ("openai" ... "cohere"; the seven OpenAI-compatible kinds share one).
std::string chat_reply_text(std::string_view kind, const json& reply);

}  // namespace qy
