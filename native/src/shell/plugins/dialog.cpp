// The open-file dialog: GtkFileChooser with the page's options. In automated runs the environment
// variable QUILLORY_TEST_DIALOG_RESPONSE answers it instead (a JSON array of paths, or null for
// cancel), since WebDriver cannot drive a native dialog.
#include <cstdlib>
#include <memory>
#include <vector>

#include "shell/core/dialog_options.h"
#include "shell/shell.h"
#include "util/json_util.h"

namespace qy::shell {
namespace {

struct DialogCall {
  Answer reply;
  bool multiple;
};

// A list of file names as GTK hands it over: the list and every name are ours.
struct FreeNames {
  void operator()(GSList* names) const { g_slist_free_full(names, g_free); }
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::unique_ptr<GSList, FreeNames> files(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)));
    for (GSList* f = files.get(); f; f = f->next) paths.emplace_back(static_cast<char*>(f->data));
  }
  call->reply.ok(dialog_answer(paths, call->multiple));
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `call` with the handler
}

bool answer_from_test_seam(const DialogOptions& options, const Answer& reply) {
  const char* seam = std::getenv("QUILLORY_TEST_DIALOG_RESPONSE");
  if (!seam || !*seam) return false;
  std::vector<std::string> paths;
  auto parsed = parse_json(seam);
  if (parsed && parsed->is_array())
    for (const auto& p : *parsed)
      if (p.is_string()) paths.push_back(p.get<std::string>());
  reply.ok(dialog_answer(paths, options.multiple));
  return true;
}

}  // namespace

void open_file_dialog(Shell& s, const json& args, const Answer& reply) {
  auto options = parse_dialog_options(args);
  if (!options) return reply.error(options.error());
  if (answer_from_test_seam(*options, reply)) return;

  const bool dir = options->directory;
  std::string title = options->title.value_or(dir                 ? "Select Folder"
                                              : options->multiple ? "Open Files"
                                                                  : "Open File");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), s.window, dir ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Cancel", GTK_RESPONSE_CANCEL, dir ? "_Select" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options->multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (options->default_path) {
    if (g_file_test(options->default_path->c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(chooser, options->default_path->c_str());
    else
      gtk_file_chooser_set_filename(chooser, options->default_path->c_str());
  }
  if (!dir) {
    for (const auto& f : options->filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_glob(ext).c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
    }
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The handler owns the call: a dialog destroyed without a response still lets its answer go.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), new DialogCall{reply, options->multiple},
      [](gpointer data, GClosure*) { delete static_cast<DialogCall*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace qy::shell
