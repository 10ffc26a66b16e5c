// Fontconfig keeps a few allocations of its configuration cache until the process ends; they are
// not ours and would fail every sanitizer run that draws text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
