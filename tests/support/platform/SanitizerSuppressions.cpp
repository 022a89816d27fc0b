// The sanitizers' suppressions for the test programs of the window: each names the code outside
// ours that it covers. Our own code is instrumented and always reported.

// LeakSanitizer: fontconfig keeps its configuration and font cache for the process's life.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// ThreadSanitizer: Qt's libraries are not instrumented, so ThreadSanitizer sees only some of
// the accesses and none of the locks inside them.
extern "C" const char* __tsan_default_suppressions() {
    return
        // QThreadPool's workers and QObject's connection lists, locked by Qt's own mutexes.
        "called_from_lib:libQt6Core.so.6\n"
        // Image scaling and glyph caching that QtGui hands to its pool threads (QImage's
        // multi-threaded smooth scale of the icons, QFontEngine's glyph cache).
        "called_from_lib:libQt6Gui.so.6\n";
}
