// Every input's allocations are freed by the end of its run, so a quarantine of 64 MB still holds freed memory back
// for hundreds of inputs; the default 256 MB only spreads each input over fresh, uncached pages and slows the
// targets by about a third. Options set in ASAN_OPTIONS still take precedence.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=64";
}
