#include "shell/core/uploads.h"

#include <algorithm>
#include <cstdint>

namespace qy::shell {
namespace {

// Compares without stopping at the first difference, so the time taken says nothing of the token.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::optional<UploadRefusal> UploadTable::check(const UploadRequest& request) const {
  if (request.method != "POST") return UploadRefusal::method;
  // WebKit names the origin of a request from another origin (a frame of its own, a local file), and none
  // for one from the page's own origin.
  if (request.origin && *request.origin != origin_) return UploadRefusal::origin;
  if (token_.empty() || !request.token || !same_secret(*request.token, token_)) return UploadRefusal::token;
  return std::nullopt;
}

std::string UploadTable::keep(std::vector<std::uint8_t> body, Clock::time_point now) {
  sweep(now);
  // Ids need not be secret: only the bridge's world, which holds the token, can name one in a call.
  std::string id = "u" + std::to_string(next_++);
  held_bytes_ += body.size();
  held_.emplace(id, Held{std::move(body), now});
  return id;
}

std::optional<std::vector<std::uint8_t>> UploadTable::claim(std::string_view id, Clock::time_point now) {
  sweep(now);
  auto it = held_.find(id);
  if (it == held_.end()) return std::nullopt;
  auto body = std::move(it->second.body);
  held_bytes_ -= body.size();
  held_.erase(it);
  return body;
}

std::size_t UploadTable::sweep(Clock::time_point now) {
  for (auto it = held_.begin(); it != held_.end();) {
    if (now - it->second.at >= kLifetime) {
      held_bytes_ -= it->second.body.size();
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
  return held_.size();
}

void UploadTable::new_page() {
  ++page_;
  held_.clear();
  held_bytes_ = 0;
  arriving_ = 0;
}

std::size_t UploadTable::room(std::size_t own, Clock::time_point now) {
  sweep(now);
  const std::size_t counted = held_bytes_ + arriving_;
  const std::size_t others = counted > own ? counted - own : 0;
  if (others == 0) return SIZE_MAX;
  const std::size_t used = others + own;
  return used < cap_ ? cap_ - used : 0;
}

UploadIntake::UploadIntake(UploadTable& table, std::optional<std::uint64_t> declared,
                           UploadTable::Clock::time_point now)
    : table_(table), page_(table.page()) {
  if (!declared) return;
  const std::size_t room = table_.room(0, now);
  admitted_ = *declared <= room;
  // The whole body at once when its length is known (and not absurd).
  if (admitted_ && *declared <= std::uint64_t{1} << 32) {
    declared_ = static_cast<std::size_t>(*declared);
    buffer_.reserve(*declared_);
  }
}

UploadIntake::~UploadIntake() {
  if (!stale()) table_.arrived(filled_);
}

std::span<std::uint8_t> UploadIntake::next(UploadTable::Clock::time_point now) {
  // A gone page's body is not read on: the next read only tells came() to drop it.
  const std::size_t room = stale() ? 0 : table_.room(filled_, now);
  end_probe_ = declared_ && filled_ >= *declared_ && room > 0;
  if (end_probe_) {
    // All it declared is in: this read only tells the end.
    probing_ = false;
    return {&probe_, 1};
  }
  std::size_t want = room < kBlock ? room : kBlock;
  if (declared_ && *declared_ - filled_ < want) want = *declared_ - filled_;
  probing_ = want == 0;
  if (probing_) return {&probe_, 1};
  const std::size_t needed = filled_ + want;
  if (buffer_.capacity() < needed) {
    // Grows as a vector does, but never past the room the table leaves.
    std::size_t grown = std::max(needed, buffer_.capacity() * 2);
    if (room != SIZE_MAX) grown = std::min(grown, filled_ + room);
    buffer_.reserve(grown);
  }
  buffer_.resize(needed);
  return {buffer_.data() + filled_, want};
}

bool UploadIntake::came(std::size_t n) {
  if (stale()) {
    // The table stopped counting this body's bytes when the page went.
    filled_ = 0;
    std::vector<std::uint8_t>().swap(buffer_);
    return false;
  }
  if (n == 0) return true;
  if (probing_ || end_probe_) {
    // Past the cap, or past the length it declared: what came of the body goes now.
    table_.arrived(filled_);
    filled_ = 0;
    std::vector<std::uint8_t>().swap(buffer_);
    return false;
  }
  filled_ += n;
  table_.arriving(n);
  return true;
}

std::string UploadIntake::finish(UploadTable::Clock::time_point now) {
  // Nothing of a gone page is kept: an id no call can claim.
  if (stale()) return {};
  buffer_.resize(filled_);
  table_.arrived(filled_);
  filled_ = 0;
  return table_.keep(std::move(buffer_), now);
}

int upload_refusal_status(UploadRefusal refusal) {
  switch (refusal) {
    case UploadRefusal::method:
      return 405;
    case UploadRefusal::too_large:
      return 413;
    case UploadRefusal::page_gone:
      return 410;
    case UploadRefusal::origin:
    case UploadRefusal::token:
      return 403;
  }
  return 403;
}

const char* upload_refusal_reason(UploadRefusal refusal) {
  switch (refusal) {
    case UploadRefusal::method:
      return "Method Not Allowed";
    case UploadRefusal::too_large:
      return "Payload Too Large";
    case UploadRefusal::page_gone:
      return "Gone";
    case UploadRefusal::origin:
    case UploadRefusal::token:
      return "Forbidden";
  }
  return "Forbidden";
}

}  // namespace qy::shell
