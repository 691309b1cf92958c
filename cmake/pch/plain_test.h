// Precompiled for the local server's tests.
#include "std.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
