// The options of the sanitizer a test program is built with, read by its runtime at start-up.
// An environment variable of the same name (ASAN_OPTIONS, UBSAN_OPTIONS, TSAN_OPTIONS) still
// overrides them. In a tree without sanitizers this file defines nothing.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QINTARO_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define QINTARO_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QINTARO_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define QINTARO_TSAN 1
#endif

#ifdef QINTARO_ASAN
// Leaks are looked for (the fuzz replay asks after every input as well as at exit).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
#endif

#ifdef QINTARO_TSAN
// FFmpeg is built without the sanitizer: what its own frame and slice threads do among
// themselves is left out (see the suppressions); every race the engine's threads take part in
// is reported, and the first one ends the program.
extern "C" const char* __tsan_default_options()
{
    return "suppressions=" QINTARO_TSAN_SUPPRESSIONS ":halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0";
}
#endif
