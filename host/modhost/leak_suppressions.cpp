// Sanitizer builds only: what the drawing libraries keep for the life of the process (fontconfig's
// font cache, the drivers the plotting library loads) is theirs to keep, not a leak of modhost's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libltdl.so\n";
}

// Without a list of the suppressions used on every exit, which would break the one-line errors.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
