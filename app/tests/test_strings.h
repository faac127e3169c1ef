// Numbers of the test-only strings, clear of the program's own.
#pragma once

#define IDS_TEST_LONG_PLAIN 900   // 70 characters
#define IDS_TEST_LONG_FORMAT 901  // 63 characters with two %d
#define IDS_TEST_MISSING 902
