// Precompiled for the local server's tests.
#include "std.h"

#include <gtest/gtest.h>
