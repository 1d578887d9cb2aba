// Opens the real window (the program's shell, page and dispatcher) and reports what the page and
// the window show as one JSON line on standard output, for the smoke test under Xvfb.

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "commands/invoke.h"
#include "shell/app_context.h"
#include "shell/window.h"

namespace {

// Filled in step by step by the callbacks below and printed once by finish(). A key missing from
// the output means its step never ran, for example when give_up fired first.
nlohmann::json report = nlohmann::json::object();

// Runs in the page once it has loaded: what it shows, and two calls through the channel. Its
// argument `exportIds` is a JSON list of book ids, each exported after the new book.
constexpr char page_probe[] = R"js(
  const channel = window.webkit.messageHandlers.zvt;
  for (let i = 0; i < 100 && document.getElementById("mver").textContent === ""; i++) {
    await new Promise((done) => setTimeout(done, 100));
  }
  const state = await channel.postMessage({ cmd: "get_state", args: "{}" });
  const unknown = await channel.postMessage({ cmd: "no_such_command", args: "{}" });
  const forbidden = await channel.postMessage({ cmd: "events.emit", args: "{}" });
  const opened = window.open("zvt://localhost/");
  // The policy allows no script but the page's own file.
  let violations = 0;
  document.addEventListener("securitypolicyviolation", () => violations++);
  const inline = document.createElement("script");
  inline.textContent = "window.inlineRan = true;";
  document.head.append(inline);
  await new Promise((done) => setTimeout(done, 300));
  const seen = {
    title: document.title,
    href: location.href,
    tabs: document.querySelectorAll("#tabs button").length,
    shown: document.querySelector("section.tab.on")?.id ?? null,
    mver: document.getElementById("mver").textContent,
    background: getComputedStyle(document.body).backgroundColor,
    state,
    unknown,
    forbidden,
    opened: opened !== null,
    inlineRan: window.inlineRan === true,
    violations,
    blob: URL.createObjectURL(new Blob(["x"])),
  };
  // The new book's export: checked by the backend, then saved by the window.
  document.querySelector('#tabs button[data-tab="zozir"]').click();
  document.getElementById("book-export").click();
  const out = document.getElementById("book-out");
  for (let i = 0; i < 100 && !out.textContent.includes("Exported"); i++) {
    await new Promise((done) => setTimeout(done, 100));
  }
  seen.exported = out.textContent;
  // The same book under other ids: what the window saves each under.
  seen.exports = [];
  for (const id of JSON.parse(exportIds)) {
    const editor = document.getElementById("book");
    editor.value = JSON.stringify({ ...JSON.parse(editor.value), id });
    document.getElementById("book-export").click();
    for (let i = 0; i < 100 && !out.textContent.includes("Exported"); i++) {
      await new Promise((done) => setTimeout(done, 100));
    }
    seen.exports.push(out.textContent);
  }
  // The harvest folder asked for at start, the settings overview asked for on the tab's press,
  // and a harvest's answer in its box.
  seen.harvestFolder = document.getElementById("harvest-folder").textContent;
  document.querySelector('#tabs button[data-tab="settings"]').click();
  for (let i = 0; i < 100 && document.getElementById("sb-folder").textContent === ""; i++) {
    await new Promise((done) => setTimeout(done, 100));
  }
  seen.settingsFolder = document.getElementById("sb-folder").textContent;
  document.querySelector('#tabs button[data-tab="harvest"]').click();
  document.getElementById("harvest-go").click();
  const harvest = document.getElementById("harvest-out");
  for (let i = 0; i < 100 && harvest.textContent === "Harvesting…"; i++) {
    await new Promise((done) => setTimeout(done, 100));
  }
  seen.harvested = harvest.textContent;
  return JSON.stringify(seen);
)js";

// Gives an empty string when the view has no address, so the report always holds a string.
std::string current_uri() {
  const char* uri = webkit_web_view_get_uri(shell::app_web_view());
  return uri == nullptr ? "" : uri;
}

// Returns [width, height] as a two-element JSON array.
nlohmann::json window_size() {
  int width = 0;
  int height = 0;
  gtk_window_get_size(shell::app_window(), &width, &height);
  return {width, height};
}

// Both the normal end and give_up go through here. Quitting the main loop makes run_app return, so
// whichever comes first is the only report.
void finish() {
  std::cout << report.dump() << std::endl;
  gtk_main_quit();
}

// Runs 700 ms after the resize to 400×300 and records whatever size the window then has.
gboolean after_shrinking(gpointer) {
  report["shrunk"] = window_size();
  finish();
  return G_SOURCE_REMOVE;
}

// Runs 1.5 s after the file: load was asked for, so the address recorded shows whether that load
// replaced the page. It then records title, size and icon before shrinking the window.
gboolean after_refused_loads(gpointer) {
  report["after_file_load"] = current_uri();
  GtkWindow* window = shell::app_window();
  report["window"] = {{"title", gtk_window_get_title(window)},
                      {"size", window_size()},
                      {"icon", gtk_window_get_icon(window) != nullptr}};
  gtk_window_resize(window, 400, 300);
  g_timeout_add(700, after_shrinking, nullptr);
  return G_SOURCE_REMOVE;
}

// Every export lands as one download; the report names where each was saved, in the order they
// settled. The new book's export comes first, then one for each of ZVT_SMOKE_EXPORT_IDS.
std::string export_ids = "[]";
// Starts at 1 for the new book's export and grows by the length of ZVT_SMOKE_EXPORT_IDS in main.
// For example, ["a","b"] gives 3.
std::size_t exports_expected = 1;
// Counts failed and finished downloads alike, so a failed export cannot stall load_dropped_file.
std::size_t downloads_settled = 0;

// Each download gets its own pair of handlers. A failure keeps only the latest message in
// download_error, while each finished download appends its destination (empty if none) to
// "downloads".
void download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer) {
                     report["download_error"] = error != nullptr ? error->message : "unknown";
                     ++downloads_settled;
                   }),
                   nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* done, gpointer) {
                     const char* destination = webkit_download_get_destination(done);
                     report["downloads"].push_back(destination != nullptr ? destination : "");
                     ++downloads_settled;
                   }),
                   nullptr);
}

// Polled every 100 ms through G_SOURCE_CONTINUE until every expected download has settled.
gboolean load_dropped_file(gpointer view) {
  // Waits for the exports' downloads first (the overall time limit ends a download that never comes).
  if (downloads_settled < exports_expected) return G_SOURCE_CONTINUE;
  // A dropped file arrives as a load of its file: address; it must not replace the page.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "file:///tmp/zvt-dropped.html");
  g_timeout_add(1500, after_refused_loads, nullptr);
  return G_SOURCE_REMOVE;
}

// Whether the probe succeeded or failed, the run goes on to the drop step, so a broken probe still
// reports the window.
void probed(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    report["probe_error"] = error != nullptr ? error->message : "unknown";
    if (error != nullptr) g_error_free(error);
  } else {
    char* text = jsc_value_to_string(value);
    // With exceptions off, text that is not JSON yields a discarded value instead of throwing.
    report["page"] = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    g_object_unref(value);
  }
  g_timeout_add(100, load_dropped_file, view);
}

// The static flag lets only the first finished load start the probe. The later file: load, or any
// reload, does not run it again.
void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  static bool probing = false;
  if (event != WEBKIT_LOAD_FINISHED || probing) return;
  probing = true;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  // The id list is handed over as a JSON string that the probe parses itself. main has already
  // re-serialized it, so it is always a valid list.
  g_variant_builder_add(&arguments, "{sv}", "exportIds", g_variant_new_string(export_ids.c_str()));
  webkit_web_view_call_async_javascript_function(view, page_probe, -1, g_variant_builder_end(&arguments), nullptr,
                                                  nullptr, nullptr, probed, nullptr);
}

gboolean give_up(gpointer) {
  report["timed_out"] = true;
  finish();
  return G_SOURCE_REMOVE;
}

}  // namespace

// The flow is: first load → probe → probed → wait for downloads → file: load → after_refused_loads
// → resize → after_shrinking → finish. give_up ends the run after 40 s if any step stalls. Bad
// JSON parses to a discarded value, which is not an array, so it also exits with 2.
int main() {
  if (const char* ids = std::getenv("ZVT_SMOKE_EXPORT_IDS"); ids != nullptr) {
    const auto list = nlohmann::json::parse(ids, nullptr, false);
    if (!list.is_array()) {
      std::cerr << "ZVT_SMOKE_EXPORT_IDS must be a JSON list of book ids\n";
      return 2;
    }
    export_ids = list.dump();
    exports_expected += list.size();
  }
  const auto context = shell::build_app_context(shell::embedded_assets());
  auto built = shell::build_app(context, shell::Backend{commands::invoke_handler, commands::not_found_text});
  if (!built) {
    std::cerr << built.error().text << "\n";
    return 2;
  }
  g_signal_connect(shell::app_web_view(), "load-changed", G_CALLBACK(load_changed), nullptr);
  // Downloads are watched on the default web context. This relies on the window's view using that
  // context.
  g_signal_connect(webkit_web_context_get_default(), "download-started", G_CALLBACK(download_started), nullptr);
  g_timeout_add_seconds(40, give_up, nullptr);
  return shell::run_app();
}
