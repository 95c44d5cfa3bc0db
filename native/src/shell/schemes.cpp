// The two URI schemes of the web view: the application's own origin, served from the embedded asset table,
// and the local-file protocol, limited to the output folder, with byte ranges for media.
#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/setup.h"
#include "shell/core/file_scope.h"
#include "shell/core/http_range.h"
#include "shell/core/identity.h"
#include "shell/shell.h"

namespace qy::shell {
namespace {

// ---- A stream that ends after a fixed number of bytes of another (one byte range of a file). ----

struct QyLimitedStream {
  // Must stay the first member: GObject hands out pointers to the parent instance, and the methods
  // below cast them straight back to QyLimitedStream.
  GInputStream parent;
  // A reference of its own, taken in limited_stream_new and dropped in limited_finalize.
  GInputStream* base;
  // Bytes still to hand out. It only goes down, and at 0 the stream reports its end even if the
  // base has more.
  guint64 remaining;
};
struct QyLimitedStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(QyLimitedStream, qy_limited_stream, G_TYPE_INPUT_STREAM)

gssize limited_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                    GError** error) {
  // Caps each read at what is left of the range. With 100 remaining and a buffer of 8192, at most
  // 100 bytes are asked for; if the base gives 60, 40 remain for the next read, and after those
  // the stream returns 0. An error (-1) or an early end of the base (0) is passed on and leaves
  // the count as it was.
  auto* self = reinterpret_cast<QyLimitedStream*>(stream);
  if (self->remaining == 0) return 0;
  if (count > self->remaining) count = static_cast<gsize>(self->remaining);
  gssize n = g_input_stream_read(self->base, buffer, count, cancellable, error);
  if (n > 0) self->remaining -= static_cast<guint64>(n);
  return n;
}

// Closing the range closes the base too, which for serve_file's stream also closes the file's
// descriptor.
gboolean limited_close(GInputStream* stream, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<QyLimitedStream*>(stream);
  return g_input_stream_close(self->base, cancellable, error);
}

// The base is released here and not earlier, because GInputStream closes a stream that is still
// open during dispose, and that close goes through limited_close, which needs the base. The
// parent's finalize has to come last.
void limited_finalize(GObject* object) {
  auto* self = reinterpret_cast<QyLimitedStream*>(object);
  g_clear_object(&self->base);
  G_OBJECT_CLASS(qy_limited_stream_parent_class)->finalize(object);
}

// Only the blocking read and the close are supplied; GInputStream's default skip and asynchronous
// read are built on read_fn, so the byte limit holds for them as well.
void qy_limited_stream_class_init(QyLimitedStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = limited_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = limited_close;
  G_OBJECT_CLASS(klass)->finalize = limited_finalize;
}

void qy_limited_stream_init(QyLimitedStream* self) {
  self->base = nullptr;
  self->remaining = 0;
}

// Takes its own reference to base, so the caller still has to drop the one it holds. Reading
// starts wherever base stands at that moment: the caller positions it first.
GInputStream* limited_stream_new(GInputStream* base, guint64 length) {
  auto* self = static_cast<QyLimitedStream*>(g_object_new(qy_limited_stream_get_type(), nullptr));
  self->base = G_INPUT_STREAM(g_object_ref(base));
  self->remaining = length;
  return G_INPUT_STREAM(self);
}

// ---- Responses ----

void finish(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, int status,
            const char* reason, std::string_view content_type, SoupMessageHeaders* extra = nullptr) {
  // The response holds its own reference to body, so the callers drop theirs once finish returns.
  // The length is the exact number of bytes the body will give.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Headers passed as `extra` belong to this function from here on and the caller must not free
  // them. Content-Type and Cache-Control replace whatever the caller had set under those names.
  SoupMessageHeaders* headers = extra ? extra : soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Without an explicit header fetch() sees no content type.
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_text(WebKitURISchemeRequest* request, int status, const char* reason,
                 SoupMessageHeaders* extra = nullptr) {
  // The reason phrase doubles as the body. It is copied because WebKit may read the stream after
  // this call has returned; the stream frees the copy with g_free.
  GInputStream* body =
      g_memory_input_stream_new_from_data(g_strdup(reason), static_cast<gssize>(strlen(reason)), g_free);
  finish(request, body, static_cast<gint64>(strlen(reason)), status, reason, "text/plain", extra);
  g_object_unref(body);
}

// ---- Call bodies posted by the bridge's world (see core/uploads.h) ----

gboolean sweep_uploads(gpointer) {
  // Runs as a GLib timeout and repeats while sweep reports a count above zero. Otherwise the
  // stored id is cleared before the source is removed, so that the next finished upload sees 0 and
  // starts a new timer.
  Shell& s = shell();
  if (s.uploads && s.uploads->sweep(UploadTable::Clock::now()) > 0) return G_SOURCE_CONTINUE;
  s.uploads_sweep = 0;
  return G_SOURCE_REMOVE;
}

// The body is read in large blocks on the main loop: it is the page's memory, handed over by WebKit.
void finish_refused(WebKitURISchemeRequest* request, UploadRefusal refusal) {
  // Only the too_large refusal has a text of its own; for the others the reason phrase is the body
  // as well.
  if (refusal != UploadRefusal::too_large)
    return finish_text(request, upload_refusal_status(refusal), upload_refusal_reason(refusal));
  const std::string text(kUploadTooLargeText);
  GInputStream* body = g_memory_input_stream_new_from_data(g_strndup(text.data(), text.size()),
                                                           static_cast<gssize>(text.size()), g_free);
  finish(request, body, static_cast<gint64>(text.size()), upload_refusal_status(refusal),
         upload_refusal_reason(refusal), "text/plain");
  g_object_unref(body);
}

// One body on its way in (see UploadIntake), with the request it answers.
struct UploadRead {
  // Adds a reference to the request, which is answered after the scheme handler has returned, but
  // takes over the caller's reference to the body without adding one.
  UploadRead(WebKitURISchemeRequest* r, GInputStream* b, UploadTable& table, std::optional<std::uint64_t> length)
      : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))), body(b), intake(table, length, UploadTable::Clock::now()) {}
  // Runs on every way out of the upload, finished or refused, so no path has to close the body
  // itself. A failure to close is ignored.
  ~UploadRead() {
    g_input_stream_close(body, nullptr, nullptr);
    g_object_unref(body);
    g_object_unref(request);
  }
  // A copy would release the same request and body a second time.
  UploadRead(const UploadRead&) = delete;
  UploadRead& operator=(const UploadRead&) = delete;

  WebKitURISchemeRequest* request;
  GInputStream* body;
  UploadIntake intake;
};

void read_upload_block(std::unique_ptr<UploadRead> read);

void upload_read(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the ownership that read_upload_block gave to the pending read. Any return that does
  // not move `read` on therefore ends the upload and frees it.
  std::unique_ptr<UploadRead> read(static_cast<UploadRead*>(data));
  g_autoptr(GError) error = nullptr;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  Shell& s = shell();
  if (n < 0 || !s.uploads) return finish_text(read->request, 400, "Bad Request");
  // The end of the body (n == 0) is reported to the intake as well, before the upload counts as
  // finished. When the intake refuses, stale() tells a page that has gone from a body that grew
  // too large.
  if (!read->intake.came(static_cast<std::size_t>(n)))
    return finish_refused(read->request, read->intake.stale() ? UploadRefusal::page_gone : UploadRefusal::too_large);
  if (n > 0) return read_upload_block(std::move(read));
  // Reached only at the end of the body. The id goes back as the plain-text answer, by which the
  // posted body can be named afterwards.
  std::string id = read->intake.finish(UploadTable::Clock::now());
  // One timer serves all held bodies: a nonzero id means it is already running.
  if (s.uploads_sweep == 0) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(UploadTable::kLifetime).count();
    s.uploads_sweep = g_timeout_add_seconds(static_cast<guint>(seconds), sweep_uploads, nullptr);
  }
  GInputStream* answer =
      g_memory_input_stream_new_from_data(g_strdup(id.c_str()), static_cast<gssize>(id.size()), g_free);
  finish(read->request, answer, static_cast<gint64>(id.size()), 200, "OK", "text/plain");
  g_object_unref(answer);
}

void read_upload_block(std::unique_ptr<UploadRead> read) {
  // The buffer is fetched while `read` still owns the upload; release() then leaves the object to
  // the pending operation until upload_read wraps it again. One block is in flight at a time, as
  // the next is asked for only from that callback.
  const auto into = read->intake.next(UploadTable::Clock::now());
  UploadRead* r = read.release();
  g_input_stream_read_async(r->body, into.data(), into.size(), G_PRIORITY_DEFAULT, nullptr, upload_read, r);
}

// The length the request declares, when it does.
std::optional<std::uint64_t> declared_length(SoupMessageHeaders* headers) {
  // A chunked body or one without a stated length gives nullopt, so the intake learns its size
  // only as the blocks arrive.
  if (!headers || soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return std::nullopt;
  return static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
}

// A refused request is answered before its body is read; the body goes with the request.
void take_upload(WebKitURISchemeRequest* request) {
  Shell& s = shell();
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const char* token = headers ? soup_message_headers_get_one(headers, kUploadTokenHeader) : nullptr;
  UploadRequest who{method ? method : "GET", origin ? std::optional<std::string_view>(origin) : std::nullopt,
                    token ? std::optional<std::string_view>(token) : std::nullopt};
  // Requests from any view other than the main one are turned away before the origin and token are
  // looked at.
  if (!s.uploads || webkit_uri_scheme_request_get_web_view(request) != s.view)
    return finish_text(request, 403, "Forbidden");
  if (auto refused = s.uploads->check(who)) return finish_refused(request, *refused);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // A request without a body gets an empty stream, which ends at its first read and so takes the
  // ordinary path through upload_read.
  auto read = std::make_unique<UploadRead>(request, body ? body : g_memory_input_stream_new(), *s.uploads,
                                           declared_length(headers));
  // A declared length can be refused here before a byte is read; `read` then closes the body as it
  // goes out of scope.
  if (!read->intake.admitted()) return finish_refused(read->request, UploadRefusal::too_large);
  read_upload_block(std::move(read));
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  Shell& s = shell();
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // Uploads share the application's scheme, so their path is picked out before the asset lookup,
  // which would treat it as a file name.
  if (raw_path && std::string_view(raw_path) == kUploadPath) return take_upload(request);
  std::string path = asset_path_for_request(raw_path ? raw_path : "/");
  const EmbeddedAsset* asset = s.context.assets ? find_asset(*s.context.assets, path) : nullptr;
  if (!asset) return finish_text(request, 404, "Not Found");
  // take() may hand over a copy already decoded during start-up; without one the asset is
  // decompressed now.
  std::optional<std::string> ready = s.prefetch ? s.prefetch->take(path) : std::nullopt;
  auto plain = ready ? Result<std::string>(std::move(*ready)) : decompress_asset(*asset);
  if (!plain) return finish_text(request, 500, "Internal Server Error");
  // The stream reads straight from this string without copying it. Tying the string to the stream
  // object as data frees it when the stream goes, however late WebKit finishes reading.
  auto* bytes = new std::string(std::move(*plain));
  const gint64 length = static_cast<gint64>(bytes->size());
  GInputStream* body = g_memory_input_stream_new_from_data(bytes->data(), length, nullptr);
  g_object_set_data_full(G_OBJECT(body), "qy-bytes", bytes,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  finish(request, body, length, 200, "OK", mime_type_for_path(path));
  g_object_unref(body);
}

void serve_file(WebKitURISchemeRequest* request, gpointer) {
  // Only the output folder: never the master key, the database or anything beside it.
  auto data_dir = app_data_dir();
  if (!data_dir) return finish_text(request, 404, "Not Found");
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  auto requested = file_path_from_url_path(raw_path ? raw_path : "");
  if (!requested) return finish_text(request, 400, "Bad Request");
  auto opened = open_scoped_file(*data_dir + "/downloads", *requested);
  if (!opened) {
    if (opened.error() == FileRefusal::forbidden) return finish_text(request, 403, "Forbidden");
    return finish_text(request, 404, "Not Found");
  }
  // From here to g_unix_input_stream_new the descriptor is a bare number that nothing closes by
  // itself, so each early return in between closes it. `file` points into `opened`, which has to
  // outlive its uses.
  const int fd = opened->first;
  const ScopedFile* file = &opened->second;

  SoupMessageHeaders* req_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* range_header = req_headers ? soup_message_headers_get_one(req_headers, "Range") : nullptr;
  const std::uint64_t size = file->size;
  RangeAnswer range = range_header ? answer_range(range_header, size) : RangeAnswer{};
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
  // The file scheme is a different origin from the page's, so without this header the page's
  // fetch() could not read the answer; the header after it lets scripts see the range and length
  // headers.
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
  soup_message_headers_replace(headers, "Access-Control-Expose-Headers",
                               "Content-Range, Accept-Ranges, Content-Length");
  if (range.kind == RangeAnswer::unsatisfiable) {
    close(fd);
    soup_message_headers_replace(headers, "Content-Range", content_range_value(range, size).c_str());
    // finish_text passes the headers on to finish, which takes them, so they are not released
    // here, unlike on the lseek failure below.
    return finish_text(request, 416, "Range Not Satisfiable", headers);
  }

  const std::string type(mime_type_for_path(file->canonical.string()));
  // The seek comes before the descriptor is wrapped, since the stream reads from the current
  // offset. For "bytes=100-199" of a 1000-byte file it moves to 100, and the limited stream then
  // ends the body after 100 bytes.
  if (range.kind == RangeAnswer::partial && lseek(fd, static_cast<off_t>(range.first), SEEK_SET) < 0) {
    close(fd);
    soup_message_headers_unref(headers);
    return finish_text(request, 500, "Internal Server Error");
  }
  GInputStream* in = g_unix_input_stream_new(fd, TRUE);  // owns the descriptor now
  if (range.kind == RangeAnswer::whole) {
    finish(request, in, static_cast<gint64>(size), 200, "OK", type, headers);
    g_object_unref(in);
    return;
  }
  soup_message_headers_replace(headers, "Content-Range", content_range_value(range, size).c_str());
  GInputStream* part = limited_stream_new(in, range.length());
  // The limited stream holds its own reference, so the file stays open until `part` is done with
  // it.
  g_object_unref(in);
  finish(request, part, static_cast<gint64>(range.length()), 206, "Partial Content", type, headers);
  g_object_unref(part);
}

}  // namespace

// Called both when a document is committed and when the web process ends, so a crash followed by a
// reload comes through here twice.
void page_ended(Shell& s) {
  // A page that is gone claims nothing more: a real save of the next must not find its bytes in the way.
  if (s.uploads) s.uploads->new_page();
  input_page_changed(s);
}

void register_schemes(Shell& s) {
  const std::string app(kAppScheme), file(kFileScheme);
  // Called before the view is created on this context. The handlers get no user data and reach
  // their state through shell().
  webkit_web_context_register_uri_scheme(s.web_context, app.c_str(), serve_asset, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(s.web_context, file.c_str(), serve_file, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.web_context);
  // A secure origin: crypto.randomUUID and the clipboard need it.
  webkit_security_manager_register_uri_scheme_as_secure(security, app.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, file.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, file.c_str());
}

}  // namespace qy::shell
