// Results across every command boundary: the error is the exact text the page receives.
#pragma once
#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace qy {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// Generic JSON values keep their members in ascending byte order of keys.
using json = nlohmann::json;
// Result records are written with their keys in the order the record declares.
using ojson = nlohmann::ordered_json;

// The compact JSON text of a command's result, ready to hand to the page.
using JsonText = std::string;

// One-shot answer of an asynchronous command; callable from any thread, exactly once.
using Reply = std::function<void(Result<JsonText>)>;

}  // namespace qy
