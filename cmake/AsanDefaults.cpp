// AddressSanitizer's defaults for every program of the sanitizer builds (ASAN_OPTIONS still overrides them).
//
// intercept_tls_get_addr=0: the leak check of this toolchain guesses the bounds of a library's thread-local block
// from a header that today's C library no longer writes. A block that starts 16 bytes into a page (one in 128)
// gets the allocator's own chunk header read as its range, and the check crashes ("LeakSanitizer has encountered
// a fatal error") in any program that loads a library with thread-local state. The blocks stay roots without it:
// the loader allocates them and the leak check counts the loader's allocations as reachable.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
