/* A shared library with one function of its own and none of the ones the module looks
   for: put in the place of libcups (or libcurl), it is a library that cannot be used. */
__attribute__((visibility("default"))) int inkpopup_test_library_answer(void) { return 42; }
