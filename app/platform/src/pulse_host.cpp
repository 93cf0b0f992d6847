// The device layer over libpulse. Every query opens a short connection of its
// own and every input stream keeps one for its lifetime, so a stream's
// callbacks run on that connection's mainloop thread and never wait for
// anybody else's queries.
#include "corvane/platform/pulse_host.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace corvane::platform {
namespace {

using namespace qarn_audio::device_layer;
using qarn_audio::Error;
using qarn_audio::Result;

constexpr const char* kClientName = "Orvek";
// Small fragments keep chunk stamps close to the audio they carry.
constexpr pa_usec_t kFragmentUs = 20'000;

std::string context_error(pa_context* ctx) { return pa_strerror(pa_context_errno(ctx)); }

// One threaded mainloop with one connected context.
class Connection {
 public:
  static Result<std::unique_ptr<Connection>> open() {
    auto conn = std::unique_ptr<Connection>(new Connection());
    conn->loop_ = pa_threaded_mainloop_new();
    if (!conn->loop_) return std::unexpected(Error::device("cannot create the sound server loop"));
    conn->ctx_ = pa_context_new(pa_threaded_mainloop_get_api(conn->loop_), kClientName);
    if (!conn->ctx_) return std::unexpected(Error::device("cannot create the sound server context"));
    pa_context_set_state_callback(conn->ctx_, &Connection::on_state, conn.get());
    if (pa_threaded_mainloop_start(conn->loop_) < 0)
      return std::unexpected(Error::device("cannot start the sound server loop"));
    Lock lock(*conn);
    if (pa_context_connect(conn->ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      conn->last_errno_ = pa_context_errno(conn->ctx_);
      return std::unexpected(Error::device(context_error(conn->ctx_)));
    }
    for (;;) {
      pa_context_state_t state = pa_context_get_state(conn->ctx_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) {
        conn->last_errno_ = pa_context_errno(conn->ctx_);
        return std::unexpected(Error::device(context_error(conn->ctx_)));
      }
      pa_threaded_mainloop_wait(conn->loop_);
    }
    return conn;
  }

  ~Connection() {
    if (loop_) {
      if (ctx_) {
        pa_threaded_mainloop_lock(loop_);
        pa_context_set_state_callback(ctx_, nullptr, nullptr);
        pa_context_disconnect(ctx_);
        pa_context_unref(ctx_);
        pa_threaded_mainloop_unlock(loop_);
      }
      pa_threaded_mainloop_stop(loop_);
      pa_threaded_mainloop_free(loop_);
    }
  }

  // Holds the mainloop lock, as every call into the context needs.
  class Lock {
   public:
    explicit Lock(Connection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // Waits, with the lock held, for an operation to end; false when it could
  // not be started.
  bool wait(pa_operation* op) {
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(op);
    return true;
  }

  void signal() { pa_threaded_mainloop_signal(loop_, 0); }
  pa_context* ctx() { return ctx_; }
  pa_threaded_mainloop* loop() { return loop_; }
  int last_errno() const { return last_errno_; }

  // Called on the mainloop thread when the context breaks after connecting.
  std::function<void()> on_broken;

 private:
  Connection() = default;

  static void on_state(pa_context* ctx, void* self_ptr) {
    auto* self = static_cast<Connection*>(self_ptr);
    pa_context_state_t state = pa_context_get_state(ctx);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
      if (self->on_broken) self->on_broken();
    }
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  int last_errno_ = 0;
};

std::optional<std::string> description_of(const pa_proplist* props, const char* description) {
  if (description && *description) return std::string(description);
  if (props) {
    if (const char* d = pa_proplist_gets(props, PA_PROP_DEVICE_DESCRIPTION)) return std::string(d);
  }
  return std::nullopt;
}

// Formats the server can deliver, and those it should convert for us.
std::optional<SampleFormat> format_of(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_U8: return SampleFormat::U8;
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE: return SampleFormat::I16;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE: return SampleFormat::I24;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE: return SampleFormat::I32;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE: return SampleFormat::F32;
    default: return std::nullopt;
  }
}

std::optional<pa_sample_format_t> pulse_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::U8: return PA_SAMPLE_U8;
    case SampleFormat::I16: return PA_SAMPLE_S16NE;
    case SampleFormat::I24: return PA_SAMPLE_S24_32NE;
    case SampleFormat::I32: return PA_SAMPLE_S32NE;
    case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
    default: return std::nullopt;
  }
}

struct SourceQuery {
  Connection* conn;
  bool inputs_only;
  std::vector<Device> devices;
  std::optional<pa_sample_spec> spec;
};

void on_source(pa_context*, const pa_source_info* info, int eol, void* query_ptr) {
  auto* q = static_cast<SourceQuery*>(query_ptr);
  if (eol || !info) {
    q->conn->signal();
    return;
  }
  q->spec = info->sample_spec;
  if (q->inputs_only && info->monitor_of_sink != PA_INVALID_INDEX) return;
  q->devices.push_back(Device{info->name, description_of(info->proplist, info->description), std::nullopt});
}

struct SinkQuery {
  Connection* conn;
  std::vector<Device> devices;
};

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* query_ptr) {
  auto* q = static_cast<SinkQuery*>(query_ptr);
  if (eol || !info) {
    q->conn->signal();
    return;
  }
  std::optional<std::string> monitor;
  if (info->monitor_source_name) monitor = info->monitor_source_name;
  q->devices.push_back(Device{info->name, description_of(info->proplist, info->description), monitor});
}

struct ServerQuery {
  Connection* conn;
  std::string default_sink;
  std::string default_source;
};

void on_server(pa_context*, const pa_server_info* info, void* query_ptr) {
  auto* q = static_cast<ServerQuery*>(query_ptr);
  if (info) {
    if (info->default_sink_name) q->default_sink = info->default_sink_name;
    if (info->default_source_name) q->default_source = info->default_source_name;
  }
  q->conn->signal();
}

struct PlayingQuery {
  Connection* conn;
  std::vector<PlayingClient> clients;
};

void on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* query_ptr) {
  auto* q = static_cast<PlayingQuery*>(query_ptr);
  if (eol || !info) {
    q->conn->signal();
    return;
  }
  // Streams of the server's own modules (loopbacks) have no client.
  if (info->client == PA_INVALID_INDEX || info->corked) return;
  PlayingClient client;
  if (const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID))
    client.pid = static_cast<std::uint32_t>(std::strtoul(pid, nullptr, 10));
  if (const char* bin = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY)) client.binary = bin;
  q->clients.push_back(std::move(client));
}

// Source outputs of client programs that record now; monitors of outputs
// (system sound) are not a microphone.
struct RecordingQuery {
  Connection* conn;
  std::vector<std::uint32_t> monitors;
  std::vector<RecordingClient> clients;
};

void on_monitor_source(pa_context*, const pa_source_info* info, int eol, void* query_ptr) {
  auto* q = static_cast<RecordingQuery*>(query_ptr);
  if (eol || !info) {
    q->conn->signal();
    return;
  }
  if (info->monitor_of_sink != PA_INVALID_INDEX) q->monitors.push_back(info->index);
}

void on_source_output(pa_context*, const pa_source_output_info* info, int eol, void* query_ptr) {
  auto* q = static_cast<RecordingQuery*>(query_ptr);
  if (eol || !info) {
    q->conn->signal();
    return;
  }
  if (info->client == PA_INVALID_INDEX || info->corked) return;
  if (std::find(q->monitors.begin(), q->monitors.end(), info->source) != q->monitors.end()) return;
  RecordingClient client;
  if (const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID))
    client.pid = static_cast<std::uint32_t>(std::strtoul(pid, nullptr, 10));
  if (const char* bin = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY)) client.binary = bin;
  if (const char* id = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_ID)) client.application_id = id;
  q->clients.push_back(std::move(client));
}

// A connection that hears of source outputs coming, changing and going.
class RecordingWatch final : public Subscription {
 public:
  RecordingWatch(std::unique_ptr<Connection> conn, std::function<void()> changed)
      : conn_(std::move(conn)), changed_(std::move(changed)) {}

  ~RecordingWatch() override {
    {
      Connection::Lock lock(*conn_);
      pa_context_set_subscribe_callback(conn_->ctx(), nullptr, nullptr);
    }
    conn_.reset();
  }

  bool subscribe() {
    Connection::Lock lock(*conn_);
    pa_context_set_subscribe_callback(conn_->ctx(), &RecordingWatch::on_event, this);
    return conn_->wait(
        pa_context_subscribe(conn_->ctx(), PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT, &RecordingWatch::on_subscribed, this));
  }

 private:
  static void on_subscribed(pa_context*, int, void* self_ptr) { static_cast<RecordingWatch*>(self_ptr)->conn_->signal(); }

  static void on_event(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* self_ptr) {
    static_cast<RecordingWatch*>(self_ptr)->changed_();
  }

  std::unique_ptr<Connection> conn_;
  std::function<void()> changed_;
};

class PulseInput final : public InputStream {
 public:
  PulseInput(std::unique_ptr<Connection> conn, StreamCallbacks callbacks)
      : conn_(std::move(conn)), callbacks_(std::move(callbacks)) {}

  ~PulseInput() override {
    {
      Connection::Lock lock(*conn_);
      closing_ = true;
      if (stream_) {
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
      }
      conn_->on_broken = nullptr;
    }
    conn_.reset();
  }

  Result<void> build(const std::string& input_id, const std::string& name, const StreamConfig& config) {
    auto format = pulse_format(config.format);
    if (!format) return std::unexpected(Error::device(fmt_unsupported(config.format)));
    pa_sample_spec spec{*format, config.rate, static_cast<std::uint8_t>(config.channels)};
    if (!pa_sample_spec_valid(&spec)) return std::unexpected(Error::device("invalid stream configuration"));
    Connection::Lock lock(*conn_);
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(conn_->ctx(), name.c_str(), &spec, &map);
    if (!stream_) return std::unexpected(Error::device(context_error(conn_->ctx())));
    spec_ = spec;
    input_id_ = input_id;
    pa_stream_set_read_callback(stream_, &PulseInput::on_read, this);
    pa_stream_set_state_callback(stream_, &PulseInput::on_stream_state, this);
    pa_stream_set_moved_callback(stream_, &PulseInput::on_moved, this);
    conn_->on_broken = [this] { report(StreamError::ServerGone); };
    return {};
  }

  Result<void> start() override {
    Connection::Lock lock(*conn_);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUs, &spec_));
    // The stream stays on its device: a device change is reported as lost,
    // and the writer reopens on whatever is the default then.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, input_id_.c_str(), &attr, flags) < 0)
      return std::unexpected(Error::device(context_error(conn_->ctx())));
    for (;;) {
      pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return std::unexpected(Error::device(context_error(conn_->ctx())));
      pa_threaded_mainloop_wait(conn_->loop());
    }
    ready_ = true;
    return {};
  }

 private:
  static std::string fmt_unsupported(SampleFormat f) {
    return "unsupported sample format " + std::string(short_name(f));
  }

  void report(StreamError error) {
    if (ready_ && !closing_ && callbacks_.error) callbacks_.error(error);
  }

  static void on_read(pa_stream* s, std::size_t, void* self_ptr) {
    auto* self = static_cast<PulseInput*>(self_ptr);
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t size = 0;
      if (pa_stream_peek(s, &data, &size) < 0 || size == 0) break;
      // A hole (data == nullptr) is audio the server never had; the writer
      // pads by time stamps, so it is simply skipped.
      if (data && self->callbacks_.data) {
        BufferTiming timing;
        timing.callback_us = host_now_us();
        pa_usec_t latency = 0;
        int negative = 0;
        std::int64_t delay = 0;
        if (pa_stream_get_latency(s, &latency, &negative) == 0)
          delay = negative ? -static_cast<std::int64_t>(latency) : static_cast<std::int64_t>(latency);
        timing.capture_us = timing.callback_us - delay;
        self->callbacks_.data(data, size, timing);
      }
      pa_stream_drop(s);
    }
  }

  static void on_stream_state(pa_stream* s, void* self_ptr) {
    auto* self = static_cast<PulseInput*>(self_ptr);
    pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->report(StreamError::DeviceGone);
    self->conn_->signal();
  }

  static void on_moved(pa_stream*, void* self_ptr) { static_cast<PulseInput*>(self_ptr)->report(StreamError::DeviceGone); }

  std::unique_ptr<Connection> conn_;
  StreamCallbacks callbacks_;
  pa_stream* stream_ = nullptr;
  pa_sample_spec spec_{};
  std::string input_id_;
  bool ready_ = false;
  bool closing_ = false;
};

class PulseHost final : public Host {
 public:
  Result<std::vector<Device>> inputs() override {
    auto conn = QARN_TRY(Connection::open());
    Connection::Lock lock(*conn);
    SourceQuery q{conn.get(), true, {}, {}};
    if (!conn->wait(pa_context_get_source_info_list(conn->ctx(), &on_source, &q)))
      return std::unexpected(Error::device(context_error(conn->ctx())));
    return std::move(q.devices);
  }

  Result<std::vector<Device>> outputs() override {
    auto conn = QARN_TRY(Connection::open());
    Connection::Lock lock(*conn);
    SinkQuery q{conn.get(), {}};
    if (!conn->wait(pa_context_get_sink_info_list(conn->ctx(), &on_sink, &q)))
      return std::unexpected(Error::device(context_error(conn->ctx())));
    return std::move(q.devices);
  }

  std::optional<Device> default_input() override { return default_device(false); }
  std::optional<Device> default_output() override { return default_device(true); }

  Result<StreamConfig> input_config(const std::string& input_id) override {
    auto conn = QARN_TRY(Connection::open());
    Connection::Lock lock(*conn);
    SourceQuery q{conn.get(), false, {}, {}};
    if (!conn->wait(pa_context_get_source_info_by_name(conn->ctx(), input_id.c_str(), &on_source, &q)) || !q.spec)
      return std::unexpected(Error::device("no such input: " + input_id));
    auto format = format_of(q.spec->format);
    if (!format) return std::unexpected(Error::device("unsupported sample format of " + input_id));
    return StreamConfig{q.spec->rate, q.spec->channels, *format};
  }

  Result<std::unique_ptr<InputStream>> build_input(const std::string& input_id, const std::string& name,
                                                   const StreamConfig& config, StreamCallbacks callbacks) override {
    auto conn = QARN_TRY(Connection::open());
    auto stream = std::make_unique<PulseInput>(std::move(conn), std::move(callbacks));
    QARN_CHECK(stream->build(input_id, name, config));
    return std::unique_ptr<InputStream>(std::move(stream));
  }

  bool refuses_recording() override {
    auto conn = Connection::open();
    if (conn) return false;
    // Connection::open keeps the server's answer; only an explicit refusal
    // counts, an absent server is no denial.
    return conn.error().text() == pa_strerror(PA_ERR_ACCESS);
  }

  std::vector<PlayingClient> playing() override {
    auto conn = Connection::open();
    if (!conn) return {};
    Connection::Lock lock(**conn);
    PlayingQuery q{conn->get(), {}};
    if (!(*conn)->wait(pa_context_get_sink_input_info_list((*conn)->ctx(), &on_sink_input, &q))) return {};
    return std::move(q.clients);
  }

  Result<std::vector<RecordingClient>> recording() override {
    auto conn = QARN_TRY(Connection::open());
    Connection::Lock lock(*conn);
    RecordingQuery q{conn.get(), {}, {}};
    if (!conn->wait(pa_context_get_source_info_list(conn->ctx(), &on_monitor_source, &q)) ||
        !conn->wait(pa_context_get_source_output_info_list(conn->ctx(), &on_source_output, &q)))
      return std::unexpected(Error::device(context_error(conn->ctx())));
    return std::move(q.clients);
  }

  std::unique_ptr<Subscription> watch_recording(std::function<void()> changed) override {
    auto conn = Connection::open();
    if (!conn) return nullptr;
    auto watch = std::make_unique<RecordingWatch>(std::move(*conn), std::move(changed));
    if (!watch->subscribe()) return nullptr;
    return watch;
  }

 private:
  std::optional<Device> default_device(bool output) {
    auto conn = Connection::open();
    if (!conn) return std::nullopt;
    Connection& c = **conn;
    Connection::Lock lock(c);
    ServerQuery server{&c, {}, {}};
    if (!c.wait(pa_context_get_server_info(c.ctx(), &on_server, &server))) return std::nullopt;
    if (output) {
      if (server.default_sink.empty()) return std::nullopt;
      SinkQuery q{&c, {}};
      if (!c.wait(pa_context_get_sink_info_by_name(c.ctx(), server.default_sink.c_str(), &on_sink, &q)) ||
          q.devices.empty())
        return std::nullopt;
      return q.devices.front();
    }
    if (server.default_source.empty()) return std::nullopt;
    SourceQuery q{&c, false, {}, {}};
    if (!c.wait(pa_context_get_source_info_by_name(c.ctx(), server.default_source.c_str(), &on_source, &q)) ||
        q.devices.empty())
      return std::nullopt;
    return q.devices.front();
  }
};

}  // namespace

std::shared_ptr<Host> pulse_host() { return std::make_shared<PulseHost>(); }

}  // namespace corvane::platform
