// A stand-in for a maker's library: entry points by ordinal (the ordinal_N convention)
// and by name.
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int ordinal_2(int x) { return x * 2; }
EXPORT int ordinal_12(int x) { return x + 12; }
EXPORT int NamedEntry() { return 77; }
EXPORT const void* AddressInside() { return reinterpret_cast<const void*>(&NamedEntry); }
