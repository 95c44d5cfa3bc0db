// Bodies that the bridge's private world posts to the application scheme ahead of a call, so that a call's
// bytes reach the native side as one binary body instead of a long text carried by the script message. The
// message then names the upload by its id and the bridge takes the bytes back out (once). Only a POST from
// the application's own origin carrying the run's bridge token is taken; bodies nobody claims are dropped
// after a short time. The token is what proves the sender: the page's own origin is shared by its frames.
// The bytes held for bodies nobody has claimed yet, and those still arriving, stay within a cap; a body
// that would pass it is refused, unless nothing else is held or arriving (so one call's bytes, however
// many, always get through: the bridge's world posts its bodies one at a time, each once the call
// before took its bytes). Only the page the view shows counts: when another is loaded (a reload, or the page
// again after its process ended) what the one before posted is dropped, and its bodies still arriving
// are refused as they come.
// Main thread only.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qy::shell {

// The scheme path the uploads go to, and the request header that carries the token.
inline constexpr std::string_view kUploadPath = "/__quillory/upload";
inline constexpr const char* kUploadTokenHeader = "X-Quillory-Token";

enum class UploadRefusal { method, origin, token, too_large, page_gone };

// Who sent a request, as the scheme handler sees it.
struct UploadRequest {
  std::string_view method;
  std::optional<std::string_view> origin;  // the Origin header, when there is one (none from our own origin)
  std::optional<std::string_view> token;   // the token header, when there is one
};

class UploadTable {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kLifetime = std::chrono::seconds(30);
  static constexpr std::size_t kDefaultCap = std::size_t{256} << 20;

  UploadTable(std::string token, std::string origin, std::size_t cap = kDefaultCap)
      : token_(std::move(token)), origin_(std::move(origin)), cap_(cap) {}

  // Whether a request may upload at all (checked before its body is read).
  std::optional<UploadRefusal> check(const UploadRequest& request) const;
  // Keeps a body that passed the check; gives the id a call names it by.
  std::string keep(std::vector<std::uint8_t> body, Clock::time_point now);
  // The body of `id`, removed from the table; nullopt when unknown, already claimed or expired.
  std::optional<std::vector<std::uint8_t>> claim(std::string_view id, Clock::time_point now);
  // Drops every body older than the lifetime; gives how many remain.
  std::size_t sweep(Clock::time_point now);
  // The page the view showed has gone (another was loaded, or its process ended): every body held goes, and
  // those still arriving count no more.
  void new_page();
  // Which page the view shows, counted here alone (the shell's calls read it too); a body that began under
  // another is of a page that is gone.
  std::uint64_t page() const { return page_; }

  // How many more bytes a body still arriving may bring, `own` of its bytes being counted already:
  // without bound while nothing else is held or arriving, else what is left of the cap.
  std::size_t room(std::size_t own, Clock::time_point now);
  // Counts bytes of a body still arriving (`arriving`), and stops counting them once it was kept or
  // dropped (`arrived`).
  void arriving(std::size_t bytes) { arriving_ += bytes; }
  void arrived(std::size_t bytes) { arriving_ -= bytes < arriving_ ? bytes : arriving_; }

  std::size_t size() const { return held_.size(); }
  std::size_t bytes_held() const { return held_bytes_; }
  std::size_t bytes_arriving() const { return arriving_; }
  std::size_t cap() const { return cap_; }

 private:
  struct Held {
    std::vector<std::uint8_t> body;
    Clock::time_point at;
  };
  std::string token_;
  std::string origin_;
  std::size_t cap_;
  std::size_t held_bytes_ = 0;
  std::size_t arriving_ = 0;
  std::uint64_t page_ = 0;
  std::uint64_t next_ = 1;
  std::map<std::string, Held, std::less<>> held_;
};

// One posted body on its way into the table, block by block, never holding more than the table leaves
// room for. The caller reads the body's stream: each read goes to `next()`, and what came to `came()`.
class UploadIntake {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  // `declared`: the length the request gives, when it does.
  UploadIntake(UploadTable& table, std::optional<std::uint64_t> declared, UploadTable::Clock::time_point now);
  ~UploadIntake();
  UploadIntake(const UploadIntake&) = delete;
  UploadIntake& operator=(const UploadIntake&) = delete;

  // False when the declared length alone is past the room: refuse before reading anything.
  bool admitted() const { return admitted_; }
  // Where the next read goes and how much it may bring: at most the room left, or one byte to tell
  // whether a body that filled the room has more.
  std::span<std::uint8_t> next(UploadTable::Clock::time_point now);
  // The last read brought `n` bytes; false when they pass the cap, pass the declared length, or the page
  // that posted them is gone (the body is dropped: refuse it).
  bool came(std::size_t n);
  // The page that posted this body is gone (see UploadTable::new_page).
  bool stale() const { return page_ != table_.page(); }
  // The body ended: keeps it in the table, gives its id.
  std::string finish(UploadTable::Clock::time_point now);
  // The bytes this body holds now (what came, and the buffer kept for it).
  std::size_t bytes() const { return filled_; }
  std::size_t buffer_bytes() const { return buffer_.capacity(); }

 private:
  UploadTable& table_;
  std::uint64_t page_;
  std::vector<std::uint8_t> buffer_;
  std::size_t filled_ = 0;
  // The length the request declared, once it was admitted: the buffer is made that size once, and the
  // read that tells the end goes into `probe_`, so a body is never grown (copied) at its last read.
  std::optional<std::size_t> declared_;
  std::uint8_t probe_ = 0;
  bool probing_ = false;
  bool end_probe_ = false;
  bool admitted_ = true;
};

// A refusal's status and status text, for the response.
int upload_refusal_status(UploadRefusal refusal);
const char* upload_refusal_reason(UploadRefusal refusal);
// The body of the answer to a post refused for the cap.
inline constexpr std::string_view kUploadTooLargeText =
    "The shell holds too many bytes that no call has taken yet; post them again once it has taken them";

}  // namespace qy::shell
