/*
 * Builds the program's single GTK window around a WebKit view and connects it to the rest of the
 * program. Page assets come through the custom scheme handler; navigations, new windows and
 * downloads pass the page guard; script messages go to the shell's event commands or to the
 * Backend. Every callback reaches the window's state through the_shell, which build_app sets, so
 * build_app must run before run_app and before the accessors return anything. Replies and events
 * may come from other threads and are handed to the main loop with g_idle_add before touching
 * WebKit.
 */
#include "shell/window.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "shell/download_name.h"
#include "shell/messages.h"
#include "shell/page_guard.h"
#include "util/utf8.h"

namespace shell {
namespace {

// The handler's name as the page sees it: window.webkit.messageHandlers.zvt.
constexpr char handler_name[] = "zvt";

// The state every callback shares. context is not owned and must outlive the window. subscribed
// holds the event names the page listens to, and it is read and written only in main-loop
// callbacks.
struct Shell {
  const AppContext* context = nullptr;
  Backend backend;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::set<std::string, std::less<>> subscribed;
};

// One window per process; reached from main-loop callbacks.
Shell* the_shell = nullptr;

std::string current_uri() {
  const char* uri = webkit_web_view_get_uri(the_shell->view);
  // Before anything has loaded there is no URI, and the empty string then fails every own-page
  // test.
  return uri == nullptr ? std::string() : std::string(uri);
}

// ---- assets ---------------------------------------------------------------------------------

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  // The request's path and the configured policy go to resolve_asset; any failure reaches the page
  // as a not-found error carrying the failure's text.
  auto response = resolve_asset(*the_shell->context->assets, uri_path(uri), the_shell->context->config.security_policy);
  if (!response) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, response.error().text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body moves to the heap so GBytes can point at it without a copy; the free function deletes
  // it once the last reference to the bytes goes.
  auto* body = new std::string(std::move(response->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(reply, response->mime.c_str());
  webkit_uri_scheme_response_set_status(reply, 200, nullptr);
  if (response->csp) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", response->csp->c_str());
    webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, reply);
  // These unrefs drop only this function's references; the response and the stream keep what
  // WebKit still reads.
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- navigation -----------------------------------------------------------------------------

NavigationKind navigation_kind(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationKind::link;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationKind::form;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationKind::back_forward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationKind::reload;
    default:
      return NavigationKind::other;
  }
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Returning TRUE means the decision is taken here, while FALSE leaves WebKit's default handling.
  // Requests to open a new window are always refused.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A file the page made (the book export) is saved, never shown in place of the page.
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    const char* uri = webkit_uri_response_get_uri(response);
    // Responses other than the page's own blobs keep the default handling.
    if (uri == nullptr || !is_own_blob(uri)) return FALSE;
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto kind = navigation_kind(webkit_navigation_action_get_navigation_type(action));
  if (uri != nullptr && navigation_allowed(uri, kind)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// ---- downloads ------------------------------------------------------------------------------

// The user's download folder: the XDG one, else ~/Downloads; made when it is missing.
std::filesystem::path download_folder() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::filesystem::path folder = xdg != nullptr ? std::filesystem::path(xdg) : std::filesystem::path(g_get_home_dir()) / "Downloads";
  std::error_code ignored;
  // A failure to create the folder is ignored here; the download then fails at its destination.
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer) {
  const auto path = free_download_path(download_folder(), suggested_name == nullptr ? "" : suggested_name,
                                       [](const std::filesystem::path& p) {
                                         std::error_code error;
                                         // symlink_status looks at the entry itself, so a dangling
                                         // symlink counts as in use. A null suggestion becomes "",
                                         // which safe_download_name turns into "_".
                                         return std::filesystem::symlink_status(p, error).type() !=
                                                std::filesystem::file_type::not_found;
                                       });
  // Should a file appear there meanwhile, the download fails rather than replace it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path.c_str());
  return TRUE;
}

// Only files the page made itself are saved; any other download is cancelled.
void download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  // The check uses the download's request URI and cancels before any destination is asked for.
  if (uri == nullptr || !is_own_blob(uri)) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
}

// ---- command calls --------------------------------------------------------------------------

// The page's reply object and its script context, held until the call is settled. Released on
// the main loop: the last holder may be a worker thread.
struct HeldReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  HeldReply(WebKitScriptMessageReply* r, JSCContext* j) : reply(r), js(j) {}
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;
  // Copying is deleted so the two references are released once. The release is posted to the main
  // loop as a heap pair, which the idle callback frees after the unrefs.
  ~HeldReply() {
    g_idle_add(
        [](gpointer data) {
          std::unique_ptr<std::pair<WebKitScriptMessageReply*, JSCContext*>> held(
              static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(data));
          webkit_script_message_reply_unref(held->first);
          g_object_unref(held->second);
          return G_SOURCE_REMOVE;
        },
        new std::pair<WebKitScriptMessageReply*, JSCContext*>(reply, js));
  }
};

// Takes a new reference on the reply and on the message's script context; HeldReply owns both from
// here.
std::shared_ptr<HeldReply> hold(WebKitScriptMessageReply* reply, JSCValue* message) {
  return std::shared_ptr<HeldReply>(
      new HeldReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))});
}

struct PendingReply {
  std::shared_ptr<HeldReply> held;
  bool ok = false;
  std::string text;
};

// Builds the page's result object {ok, value}, where value is the text as a string: JSON text on
// success, an error message otherwise. pending is freed only after the reply has returned, so a
// last HeldReply reference dropped there posts its release after the value is sent.
gboolean settle_on_main(gpointer data) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  JSCContext* js = pending->held->js;
  JSCValue* result = jsc_value_new_object(js, nullptr, nullptr);
  JSCValue* ok = jsc_value_new_boolean(js, pending->ok);
  JSCValue* value = jsc_value_new_string(js, pending->text.c_str());
  jsc_value_object_set_property(result, "ok", ok);
  jsc_value_object_set_property(result, "value", value);
  webkit_script_message_reply_return_value(pending->held->reply, result);
  g_object_unref(value);
  g_object_unref(ok);
  g_object_unref(result);
  return G_SOURCE_REMOVE;
}

// Settles a call from any thread. The texts go through the lossy conversion: the page's strings
// must be valid UTF-8.
void post_reply(std::shared_ptr<HeldReply> held, bool ok, std::string_view text) {
  g_idle_add(settle_on_main, new PendingReply{std::move(held), ok, utf8::lossy(text)});
}

struct PendingEvent {
  std::string name;
  std::string payload;
};

gboolean deliver_on_main(gpointer data) {
  std::unique_ptr<PendingEvent> event(static_cast<PendingEvent*>(data));
  // Events are dropped unless the page subscribed to the name and the view still shows the page's
  // own origin.
  if (the_shell == nullptr || !the_shell->subscribed.contains(event->name) || !is_own_page(current_uri())) {
    return G_SOURCE_REMOVE;
  }
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(event->name.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(event->payload.c_str()));
  // Name and payload arrive as the function's arguments rather than being spliced into the script
  // text, and the payload stays a JSON string. ?. makes the call do nothing when the page has
  // defined no receiver, and the result is not awaited.
  webkit_web_view_call_async_javascript_function(the_shell->view, "window.__zvtDeliver?.(name, payload);", -1,
                                                  g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                  nullptr);
  return G_SOURCE_REMOVE;
}

void post_event(std::string_view name, std::string payload_json) {
  // May be called from any thread; the subscription check waits until deliver_on_main, so
  // subscribed is only read on the main loop.
  g_idle_add(deliver_on_main, new PendingEvent{std::string(name), utf8::lossy(payload_json)});
}

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> out;
  // A missing property, or one that is not a string, gives nothing; numbers are not converted.
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    out = text;
    g_free(text);
  }
  g_object_unref(value);
  return out;
}

// The shell's own commands: subscribing to events, under the permission tables.
void run_builtin(const std::string& cmd, const std::string& args, const std::string& uri,
                 const std::shared_ptr<HeldReply>& reply) {
  const auto& context = *the_shell->context;
  // The grant is checked against the configured window label, with local_page taken from whether
  // the current address is the page's own origin.
  if (!builtin_call_allowed(context.allowed_commands, cmd, context.config.window.label, is_own_page(uri))) {
    post_reply(reply, false, fmt::format(msg::not_permitted, cmd));
    return;
  }
  // Parsing without exceptions yields a discarded value on bad JSON, which is no object and so
  // gets the malformed reply. Args of {"event":"tick"} subscribe or unsubscribe "tick".
  const auto parsed = nlohmann::json::parse(args, nullptr, false);
  const auto event = parsed.is_object() ? parsed.find("event") : parsed.end();
  if (event == parsed.end() || !event->is_string()) {
    post_reply(reply, false, msg::ipc_malformed);
    return;
  }
  if (cmd == "events.listen") {
    the_shell->subscribed.insert(event->get<std::string>());
  } else {
    // Erasing a name that is not subscribed changes nothing and still replies with the JSON text
    // null.
    the_shell->subscribed.erase(event->get<std::string>());
  }
  post_reply(reply, true, "null");
}

gboolean on_command(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* page_reply, gpointer) {
  // The reply is held first so every path below, the refusals included, can settle the call.
  // Returning TRUE marks the message as handled.
  auto reply = hold(page_reply, message);
  const std::string uri = current_uri();
  // Only the program's own page, in the main window, may reach the backend.
  if (!ipc_call_allowed(the_shell->context->config.window.label, uri)) {
    post_reply(reply, false, msg::ipc_refused);
    return TRUE;
  }
  // The message must be an object whose cmd and args are both strings; args is passed on as JSON
  // text, unparsed here.
  const auto cmd = jsc_value_is_object(message) ? string_property(message, "cmd") : std::nullopt;
  const auto args = jsc_value_is_object(message) ? string_property(message, "args") : std::nullopt;
  if (!cmd || !args) {
    post_reply(reply, false, msg::ipc_malformed);
    return TRUE;
  }
  if (cmd->starts_with("events.")) {
    run_builtin(*cmd, *args, uri, reply);
    return TRUE;
  }
  // Each callback captures the held reply by shared pointer, so the reply lives until one of them
  // runs, on whatever thread the backend uses.
  commands::Responder responder{
      [reply](std::string json) { post_reply(reply, true, json); },
      [reply](std::string error) { post_reply(reply, false, error); },
  };
  // A false return from invoke means the command is unknown, and the backend's not_found text is
  // the answer.
  if (!the_shell->backend.invoke(*cmd, *args, std::move(responder), post_event)) {
    post_reply(reply, false, the_shell->backend.not_found(*cmd));
  }
  return TRUE;
}

// ---- window ---------------------------------------------------------------------------------

void set_icon(GtkWindow* window, const std::optional<WindowIcon>& icon) {
  if (!icon) return;
  GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  // The pixels are read as 8-bit RGBA with alpha, each row being width × 4 bytes. The pixbuf keeps
  // its own reference to the bytes, so they can be released right after.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height,
                                                icon->width * 4);
  g_bytes_unref(bytes);
  if (pixbuf == nullptr) return;
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

}  // namespace

std::expected<void, Error> build_app(const AppContext& context, Backend backend) {
  // The program takes no command-line options, so the toolkit sees none either.
  int argc = 1;
  // gtk_init_with_args takes a writable argc and argv, so the program name lives in local arrays
  // for this call.
  char name[] = "revodiz-urive-zizivar";
  char* args[] = {name, nullptr};
  char** argv = args;
  GError* error = nullptr;
  if (!gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "cannot open display";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(Error{std::move(text)});
  }

  // The shell is created once and kept for the rest of the process; every callback connected below
  // reads it.
  the_shell = new Shell{&context, std::move(backend)};
  const auto& config = context.config.window;

  WebKitWebContext* web = webkit_web_context_get_default();
  // The scheme handler and its secure registration must be in place before the view loads
  // page_address.
  webkit_web_context_register_uri_scheme(web, page_scheme, serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
  g_signal_connect(web, "download-started", G_CALLBACK(download_started), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The signal detail is the handler's name, so only messages for that handler reach on_command.
  // The signal is connected before the handler is registered.
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + handler_name).c_str(),
                   G_CALLBACK(on_command), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name, nullptr);

  the_shell->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_signal_connect(the_shell->view, "decide-policy", G_CALLBACK(decide_policy), nullptr);

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  the_shell->window = GTK_WIDGET(window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_role(window, config.label.c_str());
  gtk_window_set_default_size(window, static_cast<int>(config.width), static_cast<int>(config.height));
  GdkGeometry limits{};
  limits.min_width = static_cast<int>(config.min_width);
  limits.min_height = static_cast<int>(config.min_height);
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  set_icon(window, context.icon);
  // Closing the window quits gtk_main, which is what makes run_app return.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(the_shell->view));
  // decide-policy is already connected at this point. page_address passes is_own_page, so this
  // load is allowed.
  webkit_web_view_load_uri(the_shell->view, page_address);
  gtk_widget_show_all(GTK_WIDGET(window));
  return {};
}

// Both accessors give null before build_app has succeeded.
GtkWindow* app_window() { return the_shell == nullptr ? nullptr : GTK_WINDOW(the_shell->window); }

WebKitWebView* app_web_view() { return the_shell == nullptr ? nullptr : the_shell->view; }

int run_app() {
  // Blocks, running the main loop, until the window is destroyed.
  gtk_main();
  return 0;
}

}  // namespace shell
