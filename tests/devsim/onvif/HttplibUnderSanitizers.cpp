// Under ThreadSanitizer: Debian's cpp-httplib is a library built without instrumentation, so the
// memory calls it makes inside its own pool threads look unsynchronised (its locks and atomics
// are invisible). Calls made from it are not checked; our handlers, which it calls, are
// instrumented and still are.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so.0.11\n";
}
