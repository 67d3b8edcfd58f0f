// The font library behind the toolkit keeps caches it never frees; they are
// not leaks of ours, so leak checks in sanitizer builds skip them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
