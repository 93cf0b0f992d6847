#include "corvane/platform/desktop.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "asset_scope.hpp"
#include "bridge_frame.hpp"
#include "corvane/platform/desktop_layers.hpp"
#include "corvane/platform/window_fit.hpp"
#include "corvane/updater/install_layout.hpp"
#include "floating_windows.hpp"
#include "logind_sleep.hpp"
#include "media_server.hpp"
#include "page_menu.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"
#include "qarn_support/utf8.hpp"
#include "software_rendering.hpp"
#include "start_failure.hpp"

namespace corvane::platform {
namespace {

constexpr std::string_view kTarget = "corvane::shell";
constexpr const char* kScheme = "app";
// Main-loop dispatches one report of long work on the main thread lets run.
constexpr int kMostDispatchesAtOnce = 64;
constexpr std::string_view kOrigin = "app://localhost/";
// The pages' origin, the only one allowed to fetch meeting files over the
// asset scheme, a scheme of its own.
constexpr const char* kPageOrigin = "app://localhost";
constexpr const char* kInvokeHandler = "invoke";
constexpr const char* kAssetScheme = "asset";
// Where a page finds the media server's address (lib/meeting_audio.ts).
constexpr std::string_view kMediaAddressGlobal = "window.__corvaneMediaAddress";

// Each event runs this one function body with the event's name and payload
// as its arguments: one script for the page's engine to compile and keep,
// where a script of its own per event (ten a second while recording) would
// each be compiled and cached anew.
constexpr const char* kEventReceiver = "window.__corvane && window.__corvane.event(name, JSON.parse(payload));";
// Before quitting, each page sends what it still holds; its promise settles
// once that is done.
constexpr const char* kBeforeQuit =
    "return window.__corvane && window.__corvane.beforeQuit ? window.__corvane.beforeQuit() : null;";

using nlohmann::json;

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Runs `work` on the GTK main thread: at once when called there, otherwise
// queued to the main loop.
void on_main_thread(std::function<void()> work) {
  auto* owned = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        qarn_log::catch_panic("main thread", [&] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

class Desktop final : public App {
 public:
  explicit Desktop(const DesktopConfig& config) : config_(config) {}

  qarn_support::Result<void, std::string> emit(std::string_view event, std::string_view payload_json) override {
    if (window_count_.load() == 0) return std::unexpected(std::string("no window is open"));
    on_main_thread([this, name = std::string(event), payload = std::string(payload_json)] {
      GVariant* arguments = event_arguments(name, payload);
      for (WebKitWebView* view : views_) {
        webkit_web_view_call_async_javascript_function(view, kEventReceiver, -1, arguments, nullptr, nullptr, nullptr,
                                                       on_event_delivered, g_strdup(name.c_str()));
      }
      g_variant_unref(arguments);
    });
    return {};
  }

  void show_main_window() override {
    on_main_thread([this] {
      if (main_window_ == nullptr) return;
      gtk_window_deiconify(main_window_);
      gtk_widget_show_all(GTK_WIDGET(main_window_));
      gtk_window_present(main_window_);
      keep_waiting_windows_in_front();
    });
  }

  bool main_window_in_view() const override { return main_in_view_.load(); }

  void run_on_main_thread(std::function<void()> work) override { on_main_thread(std::move(work)); }

  void let_windows_run() override {
    if (!g_main_context_is_owner(nullptr)) return;
    pages_ran_during_start_ = true;
    // Bounded: a source that is always ready (an animation) must not keep
    // the long work from going on.
    for (int dispatched = 0; dispatched < kMostDispatchesAtOnce && g_main_context_iteration(nullptr, FALSE);
         ++dispatched) {
    }
  }

  void settle_pages(std::chrono::milliseconds limit, std::function<void()> then) override {
    on_main_thread([this, limit, then = std::move(then)]() mutable {
      auto settling = std::make_shared<Settling>(std::move(then), views_.size());
      if (views_.empty()) return settling->finish();
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
          [](gpointer data) -> gboolean {
            auto& waited = *static_cast<std::shared_ptr<Settling>*>(data);
            if (!waited->done) qarn_log::warn(kTarget, "quit: a page did not settle in time");
            waited->finish();
            return G_SOURCE_REMOVE;
          },
          new std::shared_ptr<Settling>(settling),
          [](gpointer data) { delete static_cast<std::shared_ptr<Settling>*>(data); });
      for (WebKitWebView* view : views_)
        webkit_web_view_call_async_javascript_function(view, kBeforeQuit, -1, nullptr, nullptr, nullptr, nullptr,
                                                       on_page_settled, new std::shared_ptr<Settling>(settling));
    });
  }

  void exit(int code) override {
    on_main_thread([this, code] {
      exit_code_ = code;
      g_application_quit(G_APPLICATION(application_));
    });
  }

  qarn_support::Result<void, std::string> on_sigterm(std::function<void()> handler) override {
    auto* owned = new std::function<void()>(std::move(handler));
    const guint source = g_unix_signal_add_full(
        G_PRIORITY_DEFAULT, SIGTERM,
        [](gpointer data) -> gboolean {
          qarn_log::catch_panic("SIGTERM", [&] { (*static_cast<std::function<void()>*>(data))(); });
          return G_SOURCE_CONTINUE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    if (source == 0) return std::unexpected(std::string("the main loop took no signal source"));
    return {};
  }

  bool watch_sleep(std::function<void()> will_sleep, std::function<void()> woke) override {
    auto watch = LogindSleepWatch::start(std::move(will_sleep), std::move(woke));
    if (!watch) {
      qarn_log::warn(kTarget, "system sleep: {}", watch.error());
      return false;
    }
    sleep_watch_ = std::move(*watch);
    return true;
  }

  int run(int argc, char** argv) {
    // Before GTK starts: the name becomes the windows' class, which the
    // desktop matches against the launcher entry's StartupWMClass.
    g_set_prgname(config_.application_id.c_str());
    application_ = gtk_application_new(config_.application_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(application_, "command-line", G_CALLBACK(on_command_line), this);
    const int status = g_application_run(G_APPLICATION(application_), argc, argv);
    g_object_unref(application_);
    return exit_code_ != 0 ? exit_code_ : status;
  }

 private:
  // The event's name and its payload's JSON text as the receiver's two
  // arguments, strings both: the payload reaches the page as data it parses,
  // never as code. GLib's strings must be UTF-8, which the JSON text is
  // unless a byte went astray; such a byte becomes U+FFFD.
  static GVariant* event_arguments(const std::string& name, const std::string& payload) {
    auto text = [](const std::string& value) { return g_variant_new_string(qarn_support::lossy_utf8(value).c_str()); };
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "name", text(name));
    g_variant_builder_add(&builder, "{sv}", "payload", text(payload));
    return g_variant_ref_sink(g_variant_builder_end(&builder));
  }

  // The pages asked to settle before a quit, and what runs once they have.
  struct Settling {
    Settling(std::function<void()> then_, std::size_t waiting_) : then(std::move(then_)), waiting(waiting_) {}
    std::function<void()> then;
    std::size_t waiting;
    bool done = false;
    void finish() {
      if (done) return;
      done = true;
      qarn_log::catch_panic("quit", [&] { then(); });
    }
  };

  // Ends a call into a page: the engine's message when it failed.
  static std::optional<std::string> finish_page_call(GObject* source, GAsyncResult* result) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value != nullptr) g_object_unref(value);
    if (error == nullptr) return std::nullopt;
    std::string message = error->message;
    g_error_free(error);
    return message;
  }

  static void on_page_settled(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Settling>> settling(static_cast<std::shared_ptr<Settling>*>(data));
    if (const auto failed = finish_page_call(source, result))
      qarn_log::warn(kTarget, "quit: a page could not settle: {}", *failed);
    if (--(*settling)->waiting == 0) (*settling)->finish();
  }

  static void on_event_delivered(GObject* source, GAsyncResult* result, gpointer name) {
    if (const auto failed = finish_page_call(source, result))
      qarn_log::warn("corvane::events", "emit {}: {}", static_cast<const char*>(name), *failed);
    g_free(name);
  }

  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self) {
    auto* desktop = static_cast<Desktop*>(self);
    Launch launch;
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
    if (argc > 0) launch.program = argv[0];
    for (int i = 1; i < argc; ++i) launch.args.emplace_back(argv[i]);
    g_strfreev(argv);
    if (const gchar* cwd = g_application_command_line_get_cwd(command_line)) launch.cwd = cwd;

    qarn_log::catch_panic("command line", [&] {
      if (!desktop->set_up_done_) {
        desktop->set_up_done_ = true;
        desktop->set_up(launch);
      } else if (desktop->config_.second_launch) {
        desktop->config_.second_launch(*desktop, launch);
      }
    });
    return 0;
  }

  // The first launch: managed states, the main window, the back end, then
  // what this launch's command line names.
  void set_up(const Launch& launch) {
    // The app lives in the background with its window hidden; only a quit
    // ends it.
    g_application_hold(G_APPLICATION(application_));
    name_the_windows();
    install_desktop_layers(*this);
    states().manage(gtk_floating_windows(WebViews{
        .make = [this](const std::string& uri) { return new_view(uri); },
        .forget = [this](WebKitWebView* view) { forget_view(view); },
    }));
    if (config_.register_states) config_.register_states(*this);
    start_media_server();
    create_main_window();
    if (config_.start_backend && !start_backend()) {
      exit_code_ = 1;
      g_application_quit(G_APPLICATION(application_));
      return;
    }
    if (config_.first_launch) config_.first_launch(*this, launch);
  }

  // A window the program waits on (why it cannot start) stays in front of
  // the main window brought forward: without a window manager, nothing else
  // would stack it there.
  void keep_waiting_windows_in_front() {
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at != nullptr; at = at->next) {
      auto* window = GTK_WINDOW(at->data);
      if (window == main_window_ || !gtk_window_get_modal(window) || !gtk_widget_get_visible(GTK_WIDGET(window)))
        continue;
      if (gtk_window_get_transient_for(window) == nullptr) gtk_window_set_transient_for(window, main_window_);
      gtk_window_present(window);
      if (GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_raise(shown);
    }
    g_list_free(windows);
  }

  // Runs the back-end start until it succeeds or the person quits: each
  // failure is shown in front of the main window, with Try again where
  // starting again can end otherwise. After a start that failed first, the
  // page loads again, so what it asked meanwhile is asked of the services.
  bool start_backend() {
    for (int attempt = 1;; ++attempt) {
      auto started = config_.start_backend(*this);
      if (started) {
        // A page that ran during the start (an upgrade of the library that
        // showed how far it was) was told the services were not there yet.
        if (attempt == 1 && !pages_ran_during_start_) return true;
        if (attempt > 1) qarn_log::info(kTarget, "start: started on try {}", attempt);
        webkit_web_view_reload(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(main_window_))));
        return true;
      }
      const StartFailure& failure = started.error();
      qarn_log::error(kTarget, "start: {}", failure.why);
      std::fprintf(stderr, "error while running the app: %s\n", failure.why.c_str());
      GtkWindow* parent = gtk_widget_get_visible(GTK_WIDGET(main_window_)) ? main_window_ : nullptr;
      if (!show_start_failure(parent, failure.why, failure.can_retry)) return false;
    }
  }

  // Every window (the main one, the toast, the capsule) carries the class
  // and the icon of the launcher entry, both named by the application id.
  // The icon is also looked for in the share folder beside the program, for
  // an install whose prefix the desktop does not search.
  void name_the_windows() {
    gdk_set_program_class(config_.application_id.c_str());
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
      const auto icons = updater::install_layout::share_folder(program) / "icons";
      gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icons.c_str());
    }
    gtk_window_set_default_icon_name(config_.application_id.c_str());
  }

  // The pages' player reads meeting files from the media server, whose
  // address each page is given before its scripts run. Without it the
  // program goes on, and the player says it could not open a recording.
  void start_media_server() {
    auto started = MediaServer::start([this]() -> std::filesystem::path {
      return config_.media_folder ? config_.media_folder(*this) : std::filesystem::path();
    });
    if (!started) {
      qarn_log::warn(kTarget, "media: {}", started.error());
      return;
    }
    media_server_ = std::move(*started);
  }

  void create_main_window() {
    WebKitWebView* view = new_view(std::string(kOrigin) + config_.entry_page);
    GtkWidget* window = gtk_application_window_new(application_);
    gtk_window_set_title(GTK_WINDOW(window), config_.title.c_str());
    size_main_window(GTK_WINDOW(window));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Closing only hides the window; the app and its services keep running.
    g_signal_connect(window, "delete-event", G_CALLBACK(on_main_window_delete), this);
    g_signal_connect_after(window, "map", G_CALLBACK(on_main_window_mapping), this);
    g_signal_connect_after(window, "unmap", G_CALLBACK(on_main_window_mapping), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_main_window_state), this);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(on_main_window_active), this);

    main_window_ = GTK_WINDOW(window);
    if (!config_.hidden) {
      gtk_widget_show_all(window);
      gtk_window_present(GTK_WINDOW(window));
    } else {
      gtk_widget_show(GTK_WIDGET(view));
    }
  }

  // The configured size and minimum where the monitor's work area holds
  // them, else that area, the window at its corner: on a small screen the
  // whole window, its bottom edge too, opens in reach.
  void size_main_window(GtkWindow* window) {
    const WindowSize wanted{.width = config_.width,
                            .height = config_.height,
                            .min_width = config_.min_width,
                            .min_height = config_.min_height};
    // Realized, the window has a monitor to ask about before it is shown.
    gtk_widget_realize(GTK_WIDGET(window));
    GdkRectangle area{};
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(window))))
      gdk_monitor_get_workarea(monitor, &area);
    const WindowSize fitted = fit_in_work_area(wanted, area.width, area.height);
    gtk_window_set_default_size(window, fitted.width, fitted.height);
    GdkGeometry geometry{};
    geometry.min_width = fitted.min_width;
    geometry.min_height = fitted.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    if (fitted != wanted) {
      qarn_log::info(kTarget, "main window: {}x{} in a work area of {}x{}", fitted.width, fitted.height, area.width,
                     area.height);
      gtk_window_move(window, area.x, area.y);
    }
  }

  static gboolean on_main_window_delete(GtkWidget* window, GdkEvent*, gpointer self) {
    auto* desktop = static_cast<Desktop*>(self);
    gtk_widget_hide(window);
    if (desktop->config_.main_window_closed)
      qarn_log::catch_panic("main window close", [&] { desktop->config_.main_window_closed(*desktop); });
    return TRUE;
  }

  // Hiding unmaps the main window and minimizing iconifies it; the answer
  // is kept for the threads that cannot ask GTK.
  void note_main_window_view(GtkWidget* window) {
    GdkWindow* shown = gtk_widget_get_window(window);
    const bool iconified = shown != nullptr && (gdk_window_get_state(shown) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    main_in_view_.store(gtk_widget_get_mapped(window) && !iconified);
  }

  static void on_main_window_mapping(GtkWidget* window, gpointer self) {
    static_cast<Desktop*>(self)->note_main_window_view(window);
  }

  static void on_main_window_active(GObject* window, GParamSpec*, gpointer self) {
    auto* desktop = static_cast<Desktop*>(self);
    if (!desktop->config_.main_window_active) return;
    const bool active = gtk_window_is_active(GTK_WINDOW(window));
    qarn_log::catch_panic("main window focus", [&] { desktop->config_.main_window_active(*desktop, active); });
  }

  static gboolean on_main_window_state(GtkWidget* window, GdkEventWindowState*, gpointer self) {
    static_cast<Desktop*>(self)->note_main_window_view(window);
    return FALSE;
  }

  // A web view of one of the program's pages, loading `uri`, whose page
  // calls commands and hears events; the main window's view is the first.
  WebKitWebView* new_view(const std::string& uri) {
    WebKitWebContext* context = webkit_web_context_get_default();
    if (!scheme_registered_) {
      webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, this, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                            kScheme);
      webkit_web_context_register_uri_scheme(context, kAssetScheme, on_asset_request, this, nullptr);
      WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
      webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
      // A page may fetch a meeting file across origins; its player reads
      // them from the media server instead, as it cannot read this scheme.
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
      if (config_.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
      }
      scheme_registered_ = true;
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The toast and the capsule are related to the main window's view, so
    // they run in its web process rather than each starting one of its own
    // (a web process costs a couple of hundred megabytes before its page);
    // a related view takes its context and automation from the main one.
    WebKitWebView* related = views_.empty() ? nullptr : views_.front();
    WebKitSettings* settings = related != nullptr ? WEBKIT_SETTINGS(g_object_ref(webkit_web_view_get_settings(related)))
                                                  : page_settings();
    auto* view = WEBKIT_WEB_VIEW(
        related != nullptr
            ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content,
                           "settings", settings, nullptr)
            : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                           "settings", settings, "is-controlled-by-automation",
                           static_cast<gboolean>(config_.automation), nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    if (media_server_) {
      const std::string script = std::string(kMediaAddressGlobal) + " = " + dump(json(media_server_->address())) + ";";
      add_top_frame_script(content, script.c_str(), nullptr);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kInvokeHandler,
                                                                           bridge_frame::kWorld);
    add_top_frame_script(content, bridge_frame::kPageSide, nullptr);
    add_top_frame_script(content, bridge_frame::kRelay, bridge_frame::kWorld);
    g_signal_connect(content, "script-message-with-reply-received::invoke", G_CALLBACK(on_invoke), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    keep_only_editing_menus(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    views_.push_back(view);
    window_count_.fetch_add(1);
    webkit_web_view_load_uri(view, uri.c_str());
    return view;
  }

  // The settings every page shares (a related view takes its first one's).
  // Without a GPU, WebKit's compositing would run on Mesa's software
  // renderer: the pages are then painted without it, which draws the same
  // pixels for a fraction of the memory and CPU.
  static WebKitSettings* page_settings() {
    WebKitSettings* settings = webkit_settings_new();
    if (renders_in_software("/dev/dri", g_getenv("LIBGL_ALWAYS_SOFTWARE"))) {
      qarn_log::info(kTarget, "window: no GPU to draw on; pages are painted without compositing");
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    return settings;
  }

  static void add_top_frame_script(WebKitUserContentManager* content, const char* source, const char* world) {
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  // A WebDriver session began: it knows the program as "corvane", and its
  // request for a browsing context is answered with the main window's view
  // (the toast and the capsule appear to it as further windows).
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "corvane");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
    qarn_log::info(kTarget, "automation: a session started");
  }

  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self) {
    auto* desktop = static_cast<Desktop*>(self);
    if (desktop->main_window_ != nullptr) {
      gtk_widget_show_all(GTK_WIDGET(desktop->main_window_));
      gtk_window_present(desktop->main_window_);
    }
    return desktop->views_.empty() ? nullptr : desktop->views_.front();
  }

  void forget_view(WebKitWebView* view) {
    if (std::erase(views_, view) > 0) window_count_.fetch_sub(1);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* desktop = static_cast<Desktop*>(self);
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    while (path.starts_with('/')) path.remove_prefix(1);
    if (path.empty()) path = desktop->config_.entry_page;
    const Asset* asset = desktop->config_.assets ? desktop->config_.assets(path) : nullptr;
    if (asset == nullptr) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %.*s", static_cast<int>(path.size()),
                                  path.data());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(asset->bytes.data(),
                                                               static_cast<gssize>(asset->bytes.size()), nullptr);
    gint64 length = static_cast<gint64>(asset->bytes.size());
    if (asset->gzipped) {
      GZlibDecompressor* decompressor = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
      GInputStream* plain = g_converter_input_stream_new(stream, G_CONVERTER(decompressor));
      g_object_unref(decompressor);
      g_object_unref(stream);
      stream = plain;
      length = -1;  // known only once read
    }
    const std::string mime(asset->mime);
    webkit_uri_scheme_request_finish(request, stream, length, mime.c_str());
    g_object_unref(stream);
  }

  // A meeting file, read-only, readable by the app's own pages only;
  // anything that resolves outside the media folder is refused with an
  // error, never a file.
  static void on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* desktop = static_cast<Desktop*>(self);
    const std::filesystem::path folder =
        desktop->config_.media_folder ? desktop->config_.media_folder(*desktop) : std::filesystem::path();
    const gchar* asked = webkit_uri_scheme_request_get_path(request);
    const auto file = folder.empty() ? std::nullopt : asset_scope::resolve(folder, asked ? asked : "");
    GFileInputStream* stream = nullptr;
    goffset size = 0;
    if (file) {
      GFile* handle = g_file_new_for_path(file->c_str());
      stream = g_file_read(handle, nullptr, nullptr);
      GFileInfo* info = g_file_query_info(handle, G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE, nullptr,
                                          nullptr);
      if (info != nullptr) {
        size = g_file_info_get_size(info);
        g_object_unref(info);
      }
      g_object_unref(handle);
    }
    if (stream == nullptr) {
      qarn_log::warn(kTarget, "asset: refused {}", asked ? asked : "");
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const std::string mime(asset_scope::mime_type(*file));
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), size);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // The page may only move within the app's own files; anything else (a
  // link, a redirect, a script) is refused, so no outside page ever reaches
  // the command bridge.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
        std::string_view(uri).starts_with(kOrigin)) {
      webkit_policy_decision_use(decision);
    } else {
      qarn_log::warn(kTarget, "window: refused to open {}", uri ? uri : "(none)");
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED)
      qarn_log::info(kTarget, "window: loaded {}", webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "");
  }

  static gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            gpointer) {
    qarn_log::error(kTarget, "window: the page's process ended ({}); reloading", static_cast<int>(reason));
    webkit_web_view_reload(view);
    return TRUE;
  }

  // One request from the page: {"cmd": name, "args": {...}}. The answer is a
  // JSON text {"ok": true, "value": ...} or {"ok": false, "error": "..."}.
  // Only the top frame of a page of the app's origin reaches the handler
  // (see bridge_frame.hpp); the view that sent the request must show one.
  static gboolean on_invoke(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
    auto* desktop = static_cast<Desktop*>(self);
    JSCContext* context = jsc_value_get_context(value);
    auto answer_now = [&](const commands::Answer& answer) { send_reply(reply, context, answer); };

    auto sender = std::ranges::find(desktop->views_, content, webkit_web_view_get_user_content_manager);
    WebKitWebView* view = sender == desktop->views_.end() ? nullptr : *sender;
    const gchar* page = view ? webkit_web_view_get_uri(view) : nullptr;
    if (page == nullptr || !std::string_view(page).starts_with(kOrigin) || !jsc_value_is_string(value)) {
      answer_now({.ok = false, .json = dump(json("This request was refused."))});
      return TRUE;
    }
    gchar* text = jsc_value_to_string(value);
    json request = json::parse(text, nullptr, /*allow_exceptions=*/false);
    g_free(text);
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      answer_now({.ok = false, .json = dump(json("That request could not be understood."))});
      return TRUE;
    }
    const std::string name = request["cmd"].get<std::string>();
    const std::string args = request.contains("args") ? dump(request["args"]) : std::string("{}");

    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    auto resolve = [reply, context](commands::Answer answer) {
      on_main_thread([reply, context, answer = std::move(answer)] {
        send_reply(reply, context, answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      });
    };
    if (desktop->config_.dispatcher == nullptr ||
        !desktop->config_.dispatcher->dispatch(*desktop, name, args, resolve)) {
      resolve({.ok = false, .json = dump(json("command " + name + " not found"))});
    }
    return TRUE;
  }

  static void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const commands::Answer& answer) {
    const std::string text =
        answer.ok ? "{\"ok\":true,\"value\":" + answer.json + "}" : "{\"ok\":false,\"error\":" + answer.json + "}";
    // From bytes with their length: an answer of plain ASCII (the usual
    // case) becomes a string at once, where a C string is first converted
    // to UTF-16 in a buffer twice its size (a three-hour meeting's record:
    // about 15 ms of the window's thread, against 3).
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* result = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
  }

  const DesktopConfig& config_;
  GtkApplication* application_ = nullptr;
  GtkWindow* main_window_ = nullptr;
  std::vector<WebKitWebView*> views_;  // main thread only
  std::atomic<int> window_count_{0};
  bool pages_ran_during_start_ = false;
  std::atomic<bool> main_in_view_{false};
  std::unique_ptr<LogindSleepWatch> sleep_watch_;
  std::unique_ptr<MediaServer> media_server_;
  bool set_up_done_ = false;
  bool scheme_registered_ = false;
  int exit_code_ = 0;
};

}  // namespace

int run_desktop(int argc, char** argv, const DesktopConfig& config) {
  // The desktop object lives until the process ends: services and threads
  // keep a reference to it as their application handle.
  auto* desktop = new Desktop(config);
  return desktop->run(argc, argv);
}

}  // namespace corvane::platform
