// What ThreadSanitizer leaves out of its reports in the build made with it
// (QARN_SANITIZE=thread, which links this into every program); other builds
// carry nothing of it.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
  return
      // Asio counts a shared object's owners down with a release and then
      // an acquire fence, which the sanitizer does not model: the last
      // owner's delete looks like a race with the count before it.
      "race:boost::asio::detail::ref_count_down\n"
      // The test servers' HTTP library is built without the sanitizer: its
      // locks and atomics are invisible to it, only its memcpy and memcmp
      // are seen. (Its calls are still watched, not left out by library:
      // a socket it closes unseen looks reused by the next file opened.)
      "race:libcpp-httplib.so\n"
      // The same holds for the speech toolkit's runtime, whose thread pool
      // hands work over with spinning atomics.
      "race:libonnxruntime.so\n"
      "race:onnxruntime::concurrency::ThreadPool\n"
      // GLib's slice allocator and GObject's reference counts, and the
      // sound server's client library, likewise.
      "race:libglib-2.0.so\n"
      "race:libgobject-2.0.so\n"
      "race:libgio-2.0.so\n"
      "race:libpulse.so\n"
      "race:libpulsecommon\n"
      // Its pool waits on a condition with a lock of its own that the
      // sanitizer never saw taken (the program's own locks it always sees).
      "mutex:std::condition_variable::wait\n";
}
#endif
