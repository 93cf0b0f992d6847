// A bare WebKitGTK window that plays one FLAC as the meeting page's player
// does (a media element of its own, loaded when the page opens, played a
// moment later) and times each Play until the media's time moves: what the
// web engine's media pipeline costs before any page of ours, for the play
// benchmark to measure the program beside. The file is read from a loopback
// server of its own (cpp-httplib, answering byte ranges), with "--file" from
// its file: address, or given an http: address, from that server (the
// program's own).
//
//   bench-bare-player FLAC|ADDRESS [--file|--loopback] [TRIES] [WAIT_MS]
//
// Each try is a new media element, as each opened meeting page makes: it
// loads the file, waits WAIT_MS (a second unless told), plays until the
// time moves steadily, plays a second time after a pause until the time
// moves, and the window prints one line per try, {"first":ms,"second":ms},
// then "done" and ends.
#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// The page's steps; ADDRESS, TRIES and WAIT are put in before it loads.
constexpr const char* kPage = R"(<!doctype html><title>bare player</title><body><script>
const address = ADDRESS, tries = TRIES, wait = WAIT;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const tell = (text) => window.webkit.messageHandlers.bench.postMessage(text);
window.onerror = (message) => tell(`error: ${message}`);
window.onunhandledrejection = (event) => tell(`error: ${event.reason}`);
const once = (media, name) => new Promise((done) => media.addEventListener(name, done, { once: true }));
// From play() to the first frame whose media time differs from where it
// stood, or, `steady`, to when the time began to move steadily: the frame
// that shows a whole second played, less that second. (The engine's time
// may move by a millisecond or two and stand again before the sound begins.)
async function playUntilMoving(media, steady) {
  const from = media.currentTime;
  const start = performance.now();
  // A pause before the time moved rejects it: no failure of the start.
  media.play().catch(() => {});
  const reached = () => (steady ? media.currentTime >= from + 1 : media.currentTime !== from);
  await new Promise((done) => {
    const look = () => (reached() ? done() : requestAnimationFrame(look));
    requestAnimationFrame(look);
  });
  return performance.now() - start - (steady ? 1000 * (media.currentTime - from) : 0);
}
(async () => {
  for (let i = 0; i < tries; i++) {
    const media = new Audio();
    const loaded = once(media, 'loadedmetadata');
    media.src = address;
    media.addEventListener('error', () => tell(`error: the media element could not read ${address}`));
    media.load();
    await loaded;
    await sleep(wait);
    const first = await playUntilMoving(media, true);
    await sleep(500);
    media.pause();
    await sleep(500);
    const second = await playUntilMoving(media, false);
    media.pause();
    media.removeAttribute('src');
    media.load();
    tell(JSON.stringify({ first, second }));
    await sleep(500);
  }
  tell('done');
})();
</script></body>)";

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::puts(text);
  std::fflush(stdout);
  if (std::strcmp(text, "done") == 0 || std::strncmp(text, "error", 5) == 0) gtk_main_quit();
  g_free(text);
}

std::string replaced(std::string text, const std::string& name, const std::string& value) {
  text.replace(text.find(name), name.size(), value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fputs("usage: bench-bare-player FLAC|ADDRESS [--file|--loopback] [TRIES] [WAIT_MS]\n", stderr);
    return 2;
  }
  const std::filesystem::path flac = std::filesystem::absolute(argv[1]);
  const bool from_file = argc > 2 && std::strcmp(argv[2], "--file") == 0;
  const int tries = argc > 3 ? std::atoi(argv[3]) : 1;
  const int wait_ms = argc > 4 ? std::atoi(argv[4]) : 1000;

  httplib::Server server;
  std::string address;
  std::thread serving;
  if (std::strncmp(argv[1], "http:", 5) == 0) {
    address = argv[1];
  } else if (from_file) {
    address = "file://" + flac.string();
  } else {
    server.set_mount_point("/", flac.parent_path().string());
    const int port = server.bind_to_any_port("127.0.0.1");
    address = "http://127.0.0.1:" + std::to_string(port) + "/" + flac.filename().string();
    serving = std::thread([&] { server.listen_after_bind(); });
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), nullptr);
  // Playing needs no click here: the page plays without a person, and
  // what a click costs is no part of the media pipeline.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "website-policies", policies, nullptr));
  g_object_unref(policies);
  // As the program paints where there is no GPU.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  const std::string page =
      replaced(replaced(replaced(kPage, "ADDRESS", "'" + address + "'"), "TRIES", std::to_string(tries)), "WAIT",
               std::to_string(wait_ms));
  // A file: page may read a file: address; an address on the loopback is
  // another origin either way, as the program's pages see it.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "file:///");
  gtk_widget_show_all(window);
  gtk_main();
  if (serving.joinable()) {
    server.stop();
    serving.join();
  }
  return 0;
}
