// Built into quorlin-devsim under ThreadSanitizer only: Debian's cpp-httplib is not instrumented,
// so the memory calls made inside its pool threads look unsynchronised; our handlers it calls
// are instrumented and still checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so.0.11\n";
}
