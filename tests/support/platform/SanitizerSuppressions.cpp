// The sanitizers' suppressions for the test programs of the window: each names the code outside
// ours that it covers. Our own code is instrumented and always reported.

// LeakSanitizer: fontconfig keeps its configuration and font cache for the process's life, and
// libdbus the message buffers of the session-bus connection Qt's X11 platform opens (for its
// theme and accessibility) until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}

// ThreadSanitizer: Qt's libraries are not instrumented, so it sees only the memory calls they
// make (intercepted) and none of the locks around them. Reports raised from inside them are not
// ours. A race with one side in our code is still reported; the drain event the layer hands to
// the GUI thread through Qt's queue is read only under the layer's own lock, for that reason.
extern "C" const char* __tsan_default_suppressions() {
    return
        // QtCore: QObject's connection lists, posted-event queues and QThreadPool's workers.
        "called_from_lib:libQt6Core.so.6\n"
        // QtGui: image conversion and scaling in its pool threads (the icons), and the font
        // and glyph caches.
        "called_from_lib:libQt6Gui.so.6\n";
}
