// WebKit's script heap in this process, where every page call's message and reply become values. Its
// collector runs only once enough has been allocated, so between collections the process grows by each
// call's garbage, about a megabyte's worth at a time. The bridge collects it once the calls have gone
// quiet. JavaScriptCore offers no collection to a JSCContext in its public API (JSGarbageCollect only
// hints, and nothing public leads from a JSCContext to its JSContextRef), so both entry points are looked
// up at run time in the library; a build that lacks either collects nothing here, as before.
#include <dlfcn.h>

#include <utility>

#include "shell/shell.h"

namespace qy::shell {
namespace {

using ContextRefOf = JSGlobalContextRef (*)(JSCContext*);
using Collect = void (*)(JSContextRef);

struct Entry {
  ContextRefOf context_ref = nullptr;
  Collect collect = nullptr;
};

const Entry& entry() {
  static const Entry e = [] {
    Entry found;
    // jscContextGetJSContext(JSCContext*), exported by the GLib binding for WebKit's own use.
    found.context_ref =
        reinterpret_cast<ContextRefOf>(dlsym(RTLD_DEFAULT, "_Z22jscContextGetJSContextP11_JSCContext"));
    found.collect = reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
    return found;
  }();
  return e;
}

// The context of the last answered call, held from the last answer of a burst until the collection and no
// longer, so that WebKit stays free to let it go while the page is idle.
JSCContext* held_context = nullptr;

}  // namespace

void hold_script_context(JSCContext* context) {
  if (context == held_context) return;
  if (context) g_object_ref(context);
  if (held_context) g_object_unref(held_context);
  held_context = context;
}

void collect_script_heap() {
  JSCContext* context = std::exchange(held_context, nullptr);
  if (!context) return;
  const Entry& e = entry();
  if (e.context_ref && e.collect) {
    if (JSGlobalContextRef ref = e.context_ref(context)) e.collect(ref);
  }
  g_object_unref(context);
}

}  // namespace qy::shell
