/* Loaded at run time by the library tests; linked by nothing. */
int lumeno_platform_test_answer(void) { return 42; }
